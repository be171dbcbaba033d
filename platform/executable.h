// The two kinds of executable a package can carry, read from their headers: a 64-bit ELF file (the
// Linux tool) and a PE file (the Windows tool, 32 or 64 bits). Where the executable ends, whether it
// carries debug sections, and where a PE file's Authenticode certificate table is (signing appends
// it at the very end, aligned to 8 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

enum class ExecutableKind { unknown, elf64, pe32, pe64 };

struct ExecutableLayout {
    ExecutableKind kind = ExecutableKind::unknown;
    bool isLibrary = false;          // a PE DLL
    std::uint64_t extent = 0;        // the end of the executable's own bytes; anything after it was appended
    std::uint64_t certificates = 0;  // a PE file's certificate table: its offset (0 when there is none)
    std::uint64_t certificatesSize = 0;
};

// Reads the headers; kind unknown (and extent 0) for bytes that are neither kind.
ExecutableLayout ReadExecutableLayout(const std::uint8_t* bytes, std::size_t size);

// True when the executable carries debug sections (.debug_*, .zdebug_*).
bool HasDebugSections(const std::uint8_t* bytes, std::size_t size);

// "Linux x86-64", "Windows x86-64", "Windows i686", or "" for bytes of neither kind.
const char* ExecutablePlatform(const std::uint8_t* bytes, std::size_t size);
