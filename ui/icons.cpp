// The two group icons, 106 and 286: the same 32 x 32 picture of a desk telephone, 16 colours and a mask.
#include <array>

#include "ui/resource_ids.h"
#include "ui/resource_script.h"

namespace {

// The picture, top row first: a hexadecimal digit is a palette index, '.' is transparent.
// Handset on its cradle, the body with a green display and a keypad of twelve keys.
constexpr const char* PhonePicture[32] = {
    "................................", "...00000000000000000000000000...", "..0777777777777777777777777770..",
    "..0888888888888888888888888880..", "..0888888000000000000008888880..", "..0888880..............0888880..",
    "..0888880..............0888880..", "...00000................00000...", "......00000000000000000000......",
    ".....0880088888888888800880.....", "....088888888888888888888880....", "...08888888888888888888888880...",
    "..0888000000000000000000008880..", "..0888022222222222222222208880..", "..088802AAAAAAAAAAAAA222208880..",
    "..088802AAAAAAAAA2222222208880..", "..0888022222222222222222208880..", "..0888000000000000000000008880..",
    "..0888888888888888888888888880..", "..088888FFFF88FFFF88FFFF888880..", "..0888887777887777887777888880..",
    "..0888888888888888888888888880..", "..088888FFFF88FFFF88FFFF888880..", "..0888887777887777887777888880..",
    "..0888888888888888888888888880..", "..088888FFFF88FFFF88FFFF888880..", "..0888887777887777887777888880..",
    "..0888888888888888888888888880..", "..088888FFFF88FFFF88FFFF888880..", "..0888887777887777887777888880..",
    "..0000000000000000000000000000..", "................................",
};

// The standard 16-colour palette, 0x00RRGGBB.
constexpr DWORD Palette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

constexpr int Side = 32;

constexpr bool IsPictureWellFormed()
{
    for (const char* row : PhonePicture) {
        int length = 0;
        for (; row[length] != '\0'; ++length) {
            char c = row[length];
            bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
            if (!digit && c != '.') return false;
        }
        if (length != Side) return false;
    }
    return true;
}
static_assert(IsPictureWellFormed(), "the picture is 32 rows of 32 palette digits or '.'");

constexpr int PaletteIndex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // transparent pixels are black under a set mask bit
}

// Two pixels a byte, high half first.
constexpr std::array<BYTE, Side * Side / 2> PackPixels()
{
    std::array<BYTE, Side * Side / 2> out{};
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; x += 2)
            out[y * Side / 2 + x / 2] =
                static_cast<BYTE>(PaletteIndex(PhonePicture[y][x]) << 4 | PaletteIndex(PhonePicture[y][x + 1]));
    return out;
}

// One bit a pixel, most significant first; 1 where the picture is transparent.
constexpr std::array<BYTE, Side * Side / 8> PackMask()
{
    std::array<BYTE, Side * Side / 8> out{};
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            if (PhonePicture[y][x] == '.') out[y * Side / 8 + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    return out;
}

constexpr std::array<BYTE, Side* Side / 2> PhonePixels = PackPixels();
constexpr std::array<BYTE, Side* Side / 8> PhoneMask = PackMask();

}  // namespace

// Both families show the same telephone.
extern const IconTemplate TeloqIcons[2] = {
    {IDI_ADAPTER, IDI_ADAPTER_IMAGE, RESOURCE_LANGUAGE, Side, Side, 4, Palette, PhonePixels.data(), PhoneMask.data()},
    {IDI_PHONE, IDI_PHONE_IMAGE, RESOURCE_LANGUAGE, Side, Side, 4, Palette, PhonePixels.data(), PhoneMask.data()},
};
