// The two kinds of executable a package can carry, read from their headers: a 64-bit ELF file (the
// Linux tool) and a PE file (the Windows tool, 32 or 64 bits). Where the executable ends, whether it
// carries debug sections, and where a PE file's Authenticode certificate table is (signing appends
// it at the very end, aligned to 8 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

enum class ExecutableKind { unknown, elf64, pe32, pe64 };

struct ExecutableLayout {
    ExecutableKind kind = ExecutableKind::unknown;
    bool isLibrary = false;  // a PE DLL
    // The end of the executable's own bytes; anything after it was appended. Past the file (up to
    // UINT64_MAX, never wrapped round) when its headers point outside it.
    std::uint64_t extent = 0;
    std::uint64_t certificates = 0;  // a PE file's certificate table: its offset (0 when there is none)
    std::uint64_t certificatesSize = 0;
};

// Copies the 'count' bytes at 'offset' of a file of the size given with it to 'into'; false unless
// they lie inside it and were all read.
using ReadBytes = std::function<bool(std::uint64_t offset, std::uint64_t count, void* into)>;

// Reads the headers, each table once; kind unknown (and extent 0) for bytes that are neither kind.
ExecutableLayout ReadExecutableLayout(const ReadBytes& read, std::uint64_t size);
ExecutableLayout ReadExecutableLayout(const std::uint8_t* bytes, std::size_t size);

// True when the executable carries debug sections (.debug_*, .zdebug_*).
bool HasDebugSections(const std::uint8_t* bytes, std::size_t size);

// "Linux x86-64", "Windows x86-64", "Windows i686", or "" for bytes of neither kind.
const char* ExecutablePlatform(const std::uint8_t* bytes, std::size_t size);
