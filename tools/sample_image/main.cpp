// teloq-sample-image: writes a firmware image for tests and the demo, a header that names the
// product and version, then deterministic pseudo-random bytes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t headerSize = 128;
constexpr std::size_t versionOffset = 92;
constexpr std::size_t versionCapacity = headerSize - versionOffset;  // the text and its NUL

const char* const usage =
    "Usage: teloq-sample-image [--product TAG] [--version TEXT] [--size N] [--seed N] --output FILE\n"
    "\n"
    "Writes a firmware image as the upgrade tool reads it: the product tag at offset 0, the version\n"
    "text with its NUL at offset 92 of the 128-byte header, then pseudo-random bytes that depend\n"
    "only on the seed. A size below 128 cuts the header short.\n"
    "\n"
    "  --product TAG   product tag (default tlq4400), at most 91 characters\n"
    "  --version TEXT  version text (default 4.1.15), at most 35 characters\n"
    "  --size N        image size in bytes (default 753558)\n"
    "  --seed N        seed of the bytes after the header (default 1)\n"
    "  --output FILE   where to write the image\n";

// splitmix64: a small generator whose output depends only on the seed.
std::uint64_t NextRandom(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

bool ParseNumber(const char* text, std::uint64_t* value)
{
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    *value = parsed;
    return true;
}

int Refuse(const std::string& message)
{
    std::fprintf(stderr, "teloq-sample-image: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string product = "tlq4400";
    std::string version = "4.1.15";
    std::uint64_t size = 753558;
    std::uint64_t seed = 1;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "teloq-sample-image: %s needs a value\n%s", option.c_str(), usage);
            return 2;
        }
        const char* value = argv[++i];
        if (option == "--product") {
            product = value;
        } else if (option == "--version") {
            version = value;
        } else if (option == "--output") {
            output = value;
        } else if (option == "--size" || option == "--seed") {
            if (!ParseNumber(value, option == "--size" ? &size : &seed)) {
                return Refuse(option + ": not a number: " + value);
            }
        } else {
            std::fprintf(stderr, "teloq-sample-image: unknown option %s\n%s", option.c_str(), usage);
            return 2;
        }
    }
    if (output.empty()) {
        std::fprintf(stderr, "teloq-sample-image: --output is required\n%s", usage);
        return 2;
    }
    if (product.size() >= versionOffset) {
        return Refuse("--product: the tag must be shorter than 92 characters");
    }
    if (version.size() >= versionCapacity) {
        return Refuse("--version: the text must be at most 35 characters");
    }
    if (size > (std::uint64_t{1} << 32)) {
        return Refuse("--size: at most 4 GiB");
    }

    std::vector<unsigned char> image(size);
    unsigned char header[headerSize] = {};
    std::memcpy(header, product.data(), product.size());
    std::memcpy(header + versionOffset, version.data(), version.size());
    std::memcpy(image.data(), header, size < headerSize ? size : headerSize);
    std::uint64_t state = seed;
    for (std::uint64_t at = headerSize; at < size; at += 8) {
        std::uint64_t bits = NextRandom(state);
        for (std::uint64_t k = 0; k < 8 && at + k < size; ++k) {
            image[at + k] = static_cast<unsigned char>(bits >> (8 * k));
        }
    }

    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
        return Refuse(output + ": cannot write: " + std::strerror(errno));
    }
    bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::remove(output.c_str());
        return Refuse(output + ": cannot write: " + std::strerror(errno));
    }
    std::printf("%s: %s version %s, %llu bytes\n", output.c_str(), product.c_str(), version.c_str(),
                static_cast<unsigned long long>(size));
    return 0;
}
