// Shared by the fuzzers of text parsers: the fuzz input as a NUL-terminated text in a buffer of
// exactly its size, so that AddressSanitizer sees any read past the NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace fuzz_text {

inline std::unique_ptr<char[]> Text(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    return text;
}

// A field that must hold a NUL within its capacity.
template <std::size_t N>
bool Terminated(const char (&field)[N])
{
    return std::memchr(field, '\0', N) != nullptr;
}

}  // namespace fuzz_text
