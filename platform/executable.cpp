// ELF and PE headers, read field by field at their published offsets (all little-endian), so that
// the same code runs on both platforms and never reads past the bytes it is given.
#include "platform/executable.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The little-endian value of 'width' bytes at 'at', or 0 when they lie outside the bytes.
std::uint64_t Field(const std::uint8_t* bytes, std::size_t size, std::uint64_t at, int width)
{
    if (at > size || size - at < static_cast<std::uint64_t>(width)) {
        return 0;
    }
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | bytes[at + i];
    }
    return value;
}

struct Section {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // the bytes the section takes in the file (0 for ELF's SHT_NOBITS)
};

struct Parsed {
    ExecutableLayout layout;
    unsigned machine = 0;
    std::vector<Section> sections;
};

bool IsElf64(const std::uint8_t* bytes, std::size_t size)
{
    return size >= 64 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F' && bytes[4] == 2;
}

// A name from a string table: at most up to its end, up to the first NUL.
std::string TableName(const std::uint8_t* bytes, std::size_t size, std::uint64_t table, std::uint64_t tableSize,
                      std::uint64_t at)
{
    if (table > size || tableSize > size - table || at >= tableSize) {
        return "";
    }
    const char* name = reinterpret_cast<const char*>(bytes + table + at);
    std::size_t room = static_cast<std::size_t>(tableSize - at);
    return std::string(name, std::find(name, name + room, '\0'));
}

// The furthest of the ELF file's header, program segments, sections and section header table.
void ParseElf(const std::uint8_t* bytes, std::size_t size, Parsed* out)
{
    constexpr int sectionTypeNoBits = 8;
    out->machine = static_cast<unsigned>(Field(bytes, size, 18, 2));
    std::uint64_t programs = Field(bytes, size, 32, 8), sections = Field(bytes, size, 40, 8);
    std::uint64_t programSize = Field(bytes, size, 54, 2), programCount = Field(bytes, size, 56, 2);
    std::uint64_t sectionSize = Field(bytes, size, 58, 2), sectionCount = Field(bytes, size, 60, 2);
    std::uint64_t namesIndex = Field(bytes, size, 62, 2);
    ExecutableLayout& layout = out->layout;
    layout.kind = ExecutableKind::elf64;
    layout.extent =
        std::max<std::uint64_t>({64, programs + programCount * programSize, sections + sectionCount * sectionSize});
    for (std::uint64_t i = 0; programSize >= 56 && i < programCount; ++i) {
        std::uint64_t at = programs + i * programSize;
        if (at + 56 > size) break;
        layout.extent = std::max(layout.extent, Field(bytes, size, at + 8, 8) + Field(bytes, size, at + 32, 8));
    }
    std::vector<std::uint64_t> nameAt;
    for (std::uint64_t i = 0; sectionSize >= 64 && i < sectionCount; ++i) {
        std::uint64_t at = sections + i * sectionSize;
        if (at + 64 > size) break;
        Section section;
        section.offset = Field(bytes, size, at + 24, 8);
        section.size = Field(bytes, size, at + 4, 4) == sectionTypeNoBits ? 0 : Field(bytes, size, at + 32, 8);
        layout.extent = std::max(layout.extent, section.offset + section.size);
        nameAt.push_back(Field(bytes, size, at, 4));
        out->sections.push_back(section);
    }
    if (namesIndex < out->sections.size()) {
        const Section& names = out->sections[namesIndex];
        for (std::size_t i = 0; i < out->sections.size(); ++i) {
            out->sections[i].name = TableName(bytes, size, names.offset, names.size, nameAt[i]);
        }
    }
}

// The furthest of the PE file's headers, sections and COFF symbol and string tables (which an
// unstripped build carries), and the certificate table of the security data directory.
void ParsePe(const std::uint8_t* bytes, std::size_t size, std::uint64_t header, Parsed* out)
{
    constexpr std::uint64_t coffSize = 20, sectionEntry = 40, symbolEntry = 18;
    constexpr unsigned characteristicDll = 0x2000;
    out->machine = static_cast<unsigned>(Field(bytes, size, header + 4, 2));
    std::uint64_t sectionCount = Field(bytes, size, header + 6, 2);
    std::uint64_t symbols = Field(bytes, size, header + 12, 4), symbolCount = Field(bytes, size, header + 16, 4);
    std::uint64_t optionalSize = Field(bytes, size, header + 20, 2);
    std::uint64_t optional = header + 4 + coffSize;
    std::uint64_t magic = Field(bytes, size, optional, 2);
    ExecutableLayout& layout = out->layout;
    layout.kind = magic == 0x20b ? ExecutableKind::pe64 : ExecutableKind::pe32;
    layout.isLibrary = (Field(bytes, size, header + 22, 2) & characteristicDll) != 0;
    std::uint64_t directories = optional + (magic == 0x20b ? 112 : 96);
    std::uint64_t directoryCount = Field(bytes, size, directories - 4, 4);
    constexpr std::uint64_t securityDirectory = 4;
    if (directoryCount > securityDirectory) {
        layout.certificates = Field(bytes, size, directories + securityDirectory * 8, 4);
        layout.certificatesSize = Field(bytes, size, directories + securityDirectory * 8 + 4, 4);
        if (layout.certificatesSize == 0) layout.certificates = 0;
    }
    layout.extent = std::max(Field(bytes, size, optional + 60, 4), optional + optionalSize);
    std::uint64_t table = optional + optionalSize;
    std::uint64_t strings = symbols + symbolCount * symbolEntry;
    std::uint64_t stringsSize = symbols != 0 ? Field(bytes, size, strings, 4) : 0;
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        std::uint64_t at = table + i * sectionEntry;
        if (at + sectionEntry > size) break;
        Section section;
        section.size = Field(bytes, size, at + 16, 4);
        section.offset = Field(bytes, size, at + 20, 4);
        std::string name = TableName(bytes, size, at, 8, 0);
        // A name longer than eight characters is "/" and its offset in the string table.
        if (name.size() > 1 && name[0] == '/') {
            name = TableName(bytes, size, strings, stringsSize, std::strtoull(name.c_str() + 1, nullptr, 10));
        }
        section.name = name;
        if (section.offset != 0) layout.extent = std::max(layout.extent, section.offset + section.size);
        out->sections.push_back(section);
    }
    layout.extent = std::max(layout.extent, table + sectionCount * sectionEntry);
    if (symbols != 0) {
        layout.extent = std::max(layout.extent, strings + std::max<std::uint64_t>(stringsSize, 4));
    }
}

Parsed Parse(const std::uint8_t* bytes, std::size_t size)
{
    Parsed parsed;
    if (IsElf64(bytes, size)) {
        ParseElf(bytes, size, &parsed);
    } else if (size >= 64 && bytes[0] == 'M' && bytes[1] == 'Z') {
        std::uint64_t header = Field(bytes, size, 0x3c, 4);
        if (Field(bytes, size, header, 4) == 0x4550) {  // "PE\0\0"
            ParsePe(bytes, size, header, &parsed);
        }
    }
    return parsed;
}

}  // namespace

ExecutableLayout ReadExecutableLayout(const std::uint8_t* bytes, std::size_t size)
{
    return Parse(bytes, size).layout;
}

bool HasDebugSections(const std::uint8_t* bytes, std::size_t size)
{
    for (const Section& section : Parse(bytes, size).sections) {
        if (section.name.rfind(".debug_", 0) == 0 || section.name.rfind(".zdebug_", 0) == 0) {
            return true;
        }
    }
    return false;
}

const char* ExecutablePlatform(const std::uint8_t* bytes, std::size_t size)
{
    Parsed parsed = Parse(bytes, size);
    switch (parsed.layout.kind) {
    case ExecutableKind::elf64:
        return parsed.machine == 62 ? "Linux x86-64" : parsed.machine == 183 ? "Linux arm64" : "Linux";
    case ExecutableKind::pe64:
        return parsed.machine == 0x8664 ? "Windows x86-64" : "Windows 64-bit";
    case ExecutableKind::pe32:
        return parsed.machine == 0x14c ? "Windows i686" : "Windows 32-bit";
    default:
        return "";
    }
}
