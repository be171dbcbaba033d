// wsprintfA: printf-style formatting into a buffer of at most 1024 bytes.
#include <cstdarg>
#include <cstdio>

#include "platform/system.h"

int wsprintfA(LPSTR out, LPCSTR format, ...)
{
    // The platform writes at most 1024 bytes, the terminating NUL included, and cuts the rest.
    constexpr int limit = 1024;
    std::va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(out, limit, format, arguments);
    va_end(arguments);
    if (length < 0) {
        out[0] = '\0';
        return 0;
    }
    return length < limit ? length : limit - 1;
}
