// IPv4 addresses: dotted text ("10.1.0.123", or "10*1*0*123" with stars) and socket addresses.
#include "state/address.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace {

bool IsSeparator(char c)
{
    return c == '.' || c == '*';
}

}  // namespace

// Statuses, in the order they are checked: 4 length outside 7..15, 5 a character other than a digit,
// '.' or '*', then per token 2 a fifth component and 1 a value outside 0..255, and 3 fewer than four
// components. Runs of separators count as one, and leading or trailing ones make no empty component.
int ParseDottedAddress(const char* text, std::uint32_t* out)
{
    if (out != nullptr) *out = 0;

    // Counting stops at 16: anything longer fails the same way, and the text is never read further.
    std::size_t length = 0;
    while (length < 16 && text[length] != '\0') ++length;
    if (length < 7 || length > 15) return 4;

    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!(c >= '0' && c <= '9') && !IsSeparator(c)) return 5;
    }

    // The tokens are split in a work copy, as strtok with the delimiters "*." would split them.
    char work[16];
    std::memcpy(work, text, length);
    work[length] = '\0';

    std::uint32_t octets[4] = {0, 0, 0, 0};
    int count = 0;
    std::size_t position = 0;
    while (true) {
        while (IsSeparator(work[position])) ++position;
        if (work[position] == '\0') break;
        const char* token = work + position;
        while (work[position] != '\0' && !IsSeparator(work[position])) ++position;
        if (work[position] != '\0') work[position++] = '\0';

        if (count == 4) return 2;
        // atoi saturates, so a token too large for an int can never wrap back into 0..255.
        const std::int32_t value = crt::atoi(token);
        if (value < 0 || value > 255) return 1;
        octets[count++] = static_cast<std::uint32_t>(value);
    }
    if (count < 4) return 3;

    if (out != nullptr) *out = octets[0] << 24 | octets[1] << 16 | octets[2] << 8 | octets[3];
    return 0;
}

void FillSocketAddress(std::uint32_t address, std::uint16_t port, sockaddr_in* sockAddr)
{
    sockAddr->sin_family = AF_INET;
    sockAddr->sin_port = htons(port);
    sockAddr->sin_addr.s_addr = htonl(address);
}

void ReadSocketAddress(const sockaddr_in* sockAddr, std::uint32_t* address, std::uint16_t* port)
{
    *address = ntohl(sockAddr->sin_addr.s_addr);
    *port = ntohs(sockAddr->sin_port);
}
