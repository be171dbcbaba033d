// ELF and PE headers, read field by field at their published offsets (all little-endian), so that
// the same code runs on both platforms. Each header and table is read whole, once, or not at all;
// offsets and sizes from the file are added so that a sum past 2^64 stays past every file.
#include "package/executable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Where 'size' bytes from 'offset' end; past every file when the sum overflows.
std::uint64_t End(std::uint64_t offset, std::uint64_t size)
{
    return size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
}

// The bytes of a file, read through 'read' at the offsets asked for.
struct File {
    const ReadBytes& read;
    std::uint64_t size;

    // The 'count' bytes at 'offset'; none when they do not lie whole in the file or cannot be read.
    std::vector<std::uint8_t> Bytes(std::uint64_t offset, std::uint64_t count) const
    {
        std::vector<std::uint8_t> bytes;
        if (count == 0 || End(offset, count) > size) {
            return bytes;
        }
        bytes.resize(count);
        if (!read(offset, count, bytes.data())) {
            bytes.clear();
        }
        return bytes;
    }
};

// The little-endian value of 'width' bytes at 'at' of 'bytes', or 0 when they lie outside them.
std::uint64_t Field(const std::vector<std::uint8_t>& bytes, std::uint64_t at, int width)
{
    if (at > bytes.size() || bytes.size() - at < static_cast<std::uint64_t>(width)) {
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

// A name from a string table: at most up to its end, up to the first NUL.
std::string TableName(const std::vector<std::uint8_t>& table, std::uint64_t at)
{
    if (at >= table.size()) {
        return "";
    }
    const char* name = reinterpret_cast<const char*>(table.data() + at);
    std::size_t room = static_cast<std::size_t>(table.size() - at);
    return std::string(name, std::find(name, name + room, '\0'));
}

// The furthest of the ELF file's header, program segments, sections and header tables; the
// sections' names when 'names'.
void ParseElf(const File& file, const std::vector<std::uint8_t>& header, bool names, Parsed* out)
{
    constexpr int sectionTypeNoBits = 8;
    constexpr std::uint64_t programEntry = 56, sectionEntry = 64;
    out->machine = static_cast<unsigned>(Field(header, 18, 2));
    std::uint64_t programs = Field(header, 32, 8), sections = Field(header, 40, 8);
    std::uint64_t programSize = Field(header, 54, 2), programCount = Field(header, 56, 2);
    std::uint64_t sectionSize = Field(header, 58, 2), sectionCount = Field(header, 60, 2);
    std::uint64_t namesIndex = Field(header, 62, 2);
    ExecutableLayout& layout = out->layout;
    layout.kind = ExecutableKind::elf64;
    // Both counts and entry sizes are 16-bit: the tables' sizes cannot overflow.
    layout.extent = std::max<std::uint64_t>(
        {header.size(), End(programs, programCount * programSize), End(sections, sectionCount * sectionSize)});
    if (programSize >= programEntry) {
        std::vector<std::uint8_t> table = file.Bytes(programs, programCount * programSize);
        for (std::uint64_t at = 0; at < table.size(); at += programSize) {
            layout.extent = std::max(layout.extent, End(Field(table, at + 8, 8), Field(table, at + 32, 8)));
        }
    }
    if (sectionSize < sectionEntry) {
        return;
    }
    std::vector<std::uint8_t> table = file.Bytes(sections, sectionCount * sectionSize);
    std::vector<std::uint64_t> nameAt;
    for (std::uint64_t at = 0; at < table.size(); at += sectionSize) {
        Section section;
        section.offset = Field(table, at + 24, 8);
        section.size = Field(table, at + 4, 4) == sectionTypeNoBits ? 0 : Field(table, at + 32, 8);
        layout.extent = std::max(layout.extent, End(section.offset, section.size));
        nameAt.push_back(Field(table, at, 4));
        out->sections.push_back(section);
    }
    if (names && namesIndex < out->sections.size()) {
        const Section& table = out->sections[namesIndex];
        std::vector<std::uint8_t> text = file.Bytes(table.offset, table.size);
        for (std::size_t i = 0; i < out->sections.size(); ++i) {
            out->sections[i].name = TableName(text, nameAt[i]);
        }
    }
}

// The furthest of the PE file's headers, sections and COFF symbol and string tables (which an
// unstripped build carries), and the certificate table of the security data directory; the
// sections' names when 'names'. 'header' is the offset of the "PE\0\0" signature.
void ParsePe(const File& file, std::uint64_t header, bool names, Parsed* out)
{
    constexpr std::uint64_t coffSize = 20, sectionEntry = 40, symbolEntry = 18;
    constexpr unsigned characteristicDll = 0x2000;
    // The signature and the COFF header, then the optional header of the size the COFF header gives
    // (at most 65,535 bytes): a field beyond it is not there.
    std::vector<std::uint8_t> coff = file.Bytes(header, 4 + coffSize);
    out->machine = static_cast<unsigned>(Field(coff, 4, 2));
    std::uint64_t sectionCount = Field(coff, 6, 2);
    std::uint64_t symbols = Field(coff, 12, 4), symbolCount = Field(coff, 16, 4);
    std::uint64_t optionalSize = Field(coff, 20, 2);
    std::uint64_t optionalAt = header + 4 + coffSize;  // header < 2^32
    std::vector<std::uint8_t> optional = file.Bytes(optionalAt, optionalSize);
    std::uint64_t magic = Field(optional, 0, 2);
    ExecutableLayout& layout = out->layout;
    layout.kind = magic == 0x20b ? ExecutableKind::pe64 : ExecutableKind::pe32;
    layout.isLibrary = (Field(coff, 22, 2) & characteristicDll) != 0;
    std::uint64_t directories = magic == 0x20b ? 112 : 96;
    std::uint64_t directoryCount = Field(optional, directories - 4, 4);
    constexpr std::uint64_t securityDirectory = 4;
    if (directoryCount > securityDirectory) {
        layout.certificates = Field(optional, directories + securityDirectory * 8, 4);
        layout.certificatesSize = Field(optional, directories + securityDirectory * 8 + 4, 4);
        if (layout.certificatesSize == 0) layout.certificates = 0;
    }
    // Every sum below is of 32-bit values and small multiples of them: none overflows.
    std::uint64_t tableAt = optionalAt + optionalSize;
    layout.extent = std::max({Field(optional, 60, 4), tableAt, tableAt + sectionCount * sectionEntry});
    std::uint64_t strings = symbols + symbolCount * symbolEntry;
    std::uint64_t stringsSize = symbols != 0 ? Field(file.Bytes(strings, 4), 0, 4) : 0;
    if (symbols != 0) {
        layout.extent = std::max(layout.extent, strings + std::max<std::uint64_t>(stringsSize, 4));
    }
    std::vector<std::uint8_t> table = file.Bytes(tableAt, sectionCount * sectionEntry);
    std::vector<std::uint8_t> text;
    if (names && stringsSize != 0) {
        text = file.Bytes(strings, stringsSize);
    }
    for (std::uint64_t at = 0; at < table.size(); at += sectionEntry) {
        Section section;
        section.size = Field(table, at + 16, 4);
        section.offset = Field(table, at + 20, 4);
        if (names) {
            std::vector<std::uint8_t> shortName(table.begin() + at, table.begin() + at + 8);
            section.name = TableName(shortName, 0);
            // A name longer than eight characters is "/" and its offset in the string table.
            if (section.name.size() > 1 && section.name[0] == '/') {
                section.name = TableName(text, std::strtoull(section.name.c_str() + 1, nullptr, 10));
            }
        }
        if (section.offset != 0) layout.extent = std::max(layout.extent, section.offset + section.size);
        out->sections.push_back(section);
    }
}

Parsed Parse(const ReadBytes& read, std::uint64_t size, bool names)
{
    Parsed parsed;
    File file{read, size};
    std::vector<std::uint8_t> start = file.Bytes(0, 64);
    const std::uint8_t elf64[] = {0x7f, 'E', 'L', 'F', 2};
    if (start.size() == 64 && std::equal(elf64, elf64 + sizeof elf64, start.begin())) {
        ParseElf(file, start, names, &parsed);
    } else if (start.size() == 64 && start[0] == 'M' && start[1] == 'Z') {
        std::uint64_t header = Field(start, 0x3c, 4);
        if (Field(file.Bytes(header, 4), 0, 4) == 0x4550) {  // "PE\0\0"
            ParsePe(file, header, names, &parsed);
        }
    }
    return parsed;
}

Parsed Parse(const std::uint8_t* bytes, std::size_t size, bool names)
{
    ReadBytes read = [bytes](std::uint64_t offset, std::uint64_t count, void* into) {
        std::memcpy(into, bytes + offset, count);
        return true;
    };
    return Parse(read, size, names);
}

}  // namespace

ExecutableLayout ReadExecutableLayout(const ReadBytes& read, std::uint64_t size)
{
    return Parse(read, size, false).layout;
}

ExecutableLayout ReadExecutableLayout(const std::uint8_t* bytes, std::size_t size)
{
    return Parse(bytes, size, false).layout;
}

bool HasDebugSections(const std::uint8_t* bytes, std::size_t size)
{
    for (const Section& section : Parse(bytes, size, true).sections) {
        if (section.name.rfind(".debug_", 0) == 0 || section.name.rfind(".zdebug_", 0) == 0) {
            return true;
        }
    }
    return false;
}

const char* ExecutablePlatform(const std::uint8_t* bytes, std::size_t size)
{
    Parsed parsed = Parse(bytes, size, false);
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
