// The trace hook: formats each trace point for the installed sink, a no-op without one.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/system.h"
#include "platform/testing.h"

namespace {

// Written by SetTraceSink (tests), read by Trace on every thread.
std::atomic<TraceSink> traceSink{nullptr};

}  // namespace

void SetTraceSink(TraceSink sink)
{
    traceSink.store(sink);
}

void Trace(const char* format, ...)
{
    TraceSink sink = traceSink.load();
    if (sink == nullptr) {
        return;
    }
    char text[1024];
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length >= static_cast<int>(sizeof text)) {
        std::vector<char> longer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(longer.data(), longer.size(), format, again);
        va_end(again);
        sink(longer.data());
        return;
    }
    va_end(again);
    sink(length < 0 ? "" : text);
}
