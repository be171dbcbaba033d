// The firmware package appended to the generic executable, shared by the reader and tools/package.
//
//   [generic executable][image][image]...[directory][signature][trailer]
//
//   directory:  u32 entryCount, u32 stageIsTarget (start value), then entryCount entries of 72 bytes:
//               u16 id, u16 reserved 0, char type[20] (NUL-padded), u64 offset, u64 size, u8 sha256[32]
//               (offsets count from the start of the file)
//   trailer:    u64 executableSize, u64 directoryOffset, u32 directorySize, u32 formatVersion,
//               u8 directorySha256[32], char magic[8] = "TLQPKG\x01\x00", 64 bytes at the very end
//   signature:  empty in an unsigned package; else the text of a minisign signature file (see
//               package/signature.h) over the directory's bytes, at most 4,096 bytes: the bytes from
//               the directory's end to the trailer. The directory holds each image's SHA-256, so the
//               signature vouches for the images through it.
//
// All integers are little-endian. Format version 2 added the signature; version 1 had none.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "package/sha256.h"

namespace package {

constexpr char magic[8] = {'T', 'L', 'Q', 'P', 'K', 'G', '\x01', '\0'};
constexpr std::uint32_t formatVersion = 2;
constexpr std::size_t largestSignature = 4096;
constexpr std::size_t trailerSize = 64;
constexpr std::size_t directoryHeaderSize = 8;
constexpr std::size_t entrySize = 72;
constexpr std::size_t typeCapacity = 20;
constexpr const char* firmwareType = "TELOQ_FIRMWARE";

struct Entry {
    std::uint16_t id = 0;
    std::string type;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    Sha256Digest sha256{};
};

struct Directory {
    std::uint32_t stageIsTarget = 1;
    std::vector<Entry> entries;
};

struct Trailer {
    std::uint64_t executableSize = 0;
    std::uint64_t directoryOffset = 0;
    std::uint32_t directorySize = 0;
    std::uint32_t formatVersion = 0;
    Sha256Digest directorySha256{};
};

inline void PutLE(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline std::uint64_t GetLE(const std::uint8_t* in, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | in[i];
    }
    return value;
}

inline std::vector<std::uint8_t> EncodeDirectory(const Directory& directory)
{
    std::vector<std::uint8_t> out;
    PutLE(out, directory.entries.size(), 4);
    PutLE(out, directory.stageIsTarget, 4);
    for (const Entry& e : directory.entries) {
        PutLE(out, e.id, 2);
        PutLE(out, 0, 2);
        for (std::size_t i = 0; i < typeCapacity; ++i) {
            out.push_back(i < e.type.size() ? static_cast<std::uint8_t>(e.type[i]) : 0);
        }
        PutLE(out, e.offset, 8);
        PutLE(out, e.size, 8);
        out.insert(out.end(), e.sha256.begin(), e.sha256.end());
    }
    return out;
}

// False when the bytes are not a whole directory.
inline bool DecodeDirectory(const std::uint8_t* in, std::size_t size, Directory* directory)
{
    if (size < directoryHeaderSize) {
        return false;
    }
    std::uint64_t count = GetLE(in, 4);
    if ((size - directoryHeaderSize) / entrySize < count || directoryHeaderSize + count * entrySize != size) {
        return false;
    }
    directory->stageIsTarget = static_cast<std::uint32_t>(GetLE(in + 4, 4));
    directory->entries.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* at = in + directoryHeaderSize + i * entrySize;
        Entry e;
        e.id = static_cast<std::uint16_t>(GetLE(at, 2));
        const char* type = reinterpret_cast<const char*>(at + 4);
        e.type.assign(type, strnlen(type, typeCapacity));
        e.offset = GetLE(at + 24, 8);
        e.size = GetLE(at + 32, 8);
        std::memcpy(e.sha256.data(), at + 40, e.sha256.size());
        directory->entries.push_back(e);
    }
    return true;
}

inline std::vector<std::uint8_t> EncodeTrailer(const Trailer& trailer)
{
    std::vector<std::uint8_t> out;
    PutLE(out, trailer.executableSize, 8);
    PutLE(out, trailer.directoryOffset, 8);
    PutLE(out, trailer.directorySize, 4);
    PutLE(out, trailer.formatVersion, 4);
    out.insert(out.end(), trailer.directorySha256.begin(), trailer.directorySha256.end());
    out.insert(out.end(), magic, magic + sizeof magic);
    return out;
}

// False when the last trailerSize bytes do not end with the magic.
inline bool DecodeTrailer(const std::uint8_t* in, Trailer* trailer)
{
    if (std::memcmp(in + trailerSize - sizeof magic, magic, sizeof magic) != 0) {
        return false;
    }
    trailer->executableSize = GetLE(in, 8);
    trailer->directoryOffset = GetLE(in + 8, 8);
    trailer->directorySize = static_cast<std::uint32_t>(GetLE(in + 16, 4));
    trailer->formatVersion = static_cast<std::uint32_t>(GetLE(in + 20, 4));
    std::memcpy(trailer->directorySha256.data(), in + 24, trailer->directorySha256.size());
    return true;
}

}  // namespace package

namespace package {

struct Image {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> bytes;
};

// Makes the signature text for the directory's bytes; "" for an unsigned package.
using DirectorySigner = std::function<std::string(const std::vector<std::uint8_t>& directory)>;

// Appends the images, their directory, the signature ('sign' may be empty) and the trailer to the
// executable's bytes in 'file'.
inline void AppendPackage(std::vector<std::uint8_t>& file, const std::vector<Image>& images,
                          std::uint32_t stageIsTarget, const DirectorySigner& sign = {})
{
    Trailer trailer;
    trailer.executableSize = file.size();
    Directory directory;
    directory.stageIsTarget = stageIsTarget;
    for (const Image& image : images) {
        Entry e;
        e.id = image.id;
        e.type = firmwareType;
        e.offset = file.size();
        e.size = image.bytes.size();
        e.sha256 = Sha256(image.bytes.data(), image.bytes.size());
        directory.entries.push_back(e);
        file.insert(file.end(), image.bytes.begin(), image.bytes.end());
    }
    std::vector<std::uint8_t> encoded = EncodeDirectory(directory);
    trailer.directoryOffset = file.size();
    trailer.directorySize = static_cast<std::uint32_t>(encoded.size());
    trailer.formatVersion = formatVersion;
    trailer.directorySha256 = Sha256(encoded.data(), encoded.size());
    file.insert(file.end(), encoded.begin(), encoded.end());
    if (sign) {
        std::string signature = sign(encoded);
        file.insert(file.end(), signature.begin(), signature.end());
    }
    std::vector<std::uint8_t> end = EncodeTrailer(trailer);
    file.insert(file.end(), end.begin(), end.end());
}

}  // namespace package
