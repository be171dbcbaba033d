// Dotted address parsing: "10.1.0.123" or "10*1*0*123" to a host-order IPv4 address.
#pragma once

#include <cstdint>

int ParseDottedAddress(const char* text, std::uint32_t* out);
