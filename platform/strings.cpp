// ASCII case-insensitive comparisons: stricmp and strnicmp.
#include "platform/system.h"

namespace {

int LowerAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

}  // namespace

int strnicmp(const char* a, const char* b, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        int left = LowerAscii(static_cast<unsigned char>(a[i]));
        int right = LowerAscii(static_cast<unsigned char>(b[i]));
        if (left != right || left == 0) {
            return left - right;
        }
    }
    return 0;
}

int stricmp(const char* a, const char* b)
{
    return strnicmp(a, b, static_cast<std::size_t>(-1));
}
