// Test hooks: the swappable clock, the swappable address list and the trace sink. Never used by the
// shipped tool's own code.
#pragma once

#include <cstdint>

// Shifts timeGetTime() by delta milliseconds from now on (negative values go back).
void ShiftClock(std::int64_t deltaMilliseconds);
// Makes timeGetTime() read value now; the clock goes on running from there.
void SetClock(std::uint32_t value);

// Replaces this PC's address list (host order) that the host lookup reports; count 0 means none.
void SetLocalAddressList(const std::uint32_t* addresses, int count);
// Back to the real interfaces.
void UseRealLocalAddressList();

// Makes WSAStartup return this error code (0, the default, lets it succeed).
void SetSocketStartupResult(int result);

// Receives every trace line, formatted, from any thread. Null (the default) makes Trace a no-op.
// Besides the tests, the unattended mode's answerer installs one: it reads who is served from it.
using TraceSink = void (*)(const char* text);
void SetTraceSink(TraceSink sink);
