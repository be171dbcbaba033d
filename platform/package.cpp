// The firmware package reader: finds, checks and maps the images appended to this executable.
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/package_format.h"
#include "platform/package_reader.h"
#include "platform/system.h"

namespace {

// Where the ELF file ends: the furthest of its program segments, sections and section header
// table. Anything after that was appended. 0 when the bytes are not a 64-bit ELF file.
std::uint64_t ElfExtent(const std::uint8_t* bytes, std::size_t size)
{
    Elf64_Ehdr header;
    if (size < sizeof header) {
        return 0;
    }
    std::memcpy(&header, bytes, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        return 0;
    }
    std::uint64_t extent = std::max<std::uint64_t>(sizeof header, header.e_shoff + std::uint64_t{header.e_shnum} * header.e_shentsize);
    extent = std::max<std::uint64_t>(extent, header.e_phoff + std::uint64_t{header.e_phnum} * header.e_phentsize);
    // Copies out each record of a table in turn, stopping at one that lies outside the bytes.
    auto eachRecord = [&](auto record, std::uint64_t tableOffset, int count, int recordSize, auto use) {
        for (int i = 0; i < count; ++i) {
            std::uint64_t at = tableOffset + std::uint64_t(i) * recordSize;
            if (static_cast<std::size_t>(recordSize) < sizeof record || at + sizeof record > size) {
                return;
            }
            std::memcpy(&record, bytes + at, sizeof record);
            use(record);
        }
    };
    eachRecord(Elf64_Phdr{}, header.e_phoff, header.e_phnum, header.e_phentsize, [&](const Elf64_Phdr& segment) {
        extent = std::max<std::uint64_t>(extent, segment.p_offset + segment.p_filesz);
    });
    eachRecord(Elf64_Shdr{}, header.e_shoff, header.e_shnum, header.e_shentsize, [&](const Elf64_Shdr& section) {
        if (section.sh_type != SHT_NOBITS) {
            extent = std::max<std::uint64_t>(extent, section.sh_offset + section.sh_size);
        }
    });
    return extent;
}

void Damaged(LoadedPackage* out, const char* why)
{
    out->firmware.clear();
    out->problem = why;
    out->info = {PACKAGE_DAMAGED, 1, out->problem.c_str()};
}

}  // namespace

void ReadPackage(const std::uint8_t* bytes, std::size_t size, LoadedPackage* out)
{
    out->firmware.clear();
    out->problem.clear();
    out->info = {PACKAGE_NONE, 1, out->problem.c_str()};
    std::uint64_t extent = ElfExtent(bytes, size);
    package::Trailer trailer;
    if (size < package::trailerSize || !package::DecodeTrailer(bytes + size - package::trailerSize, &trailer)) {
        // Without a trailer, bytes beyond the executable are a package that was cut short.
        if (extent != 0 && size > extent) {
            Damaged(out, "no package trailer after the executable (cut short?)");
        }
        return;
    }
    if (trailer.formatVersion != package::formatVersion) {
        return Damaged(out, "unknown package format version");
    }
    if (trailer.executableSize > trailer.directoryOffset ||
        trailer.directoryOffset + trailer.directorySize + package::trailerSize != size ||
        (extent != 0 && trailer.executableSize != extent)) {
        return Damaged(out, "package size does not match its trailer");
    }
    const std::uint8_t* directoryBytes = bytes + trailer.directoryOffset;
    if (Sha256(directoryBytes, trailer.directorySize) != trailer.directorySha256) {
        return Damaged(out, "package directory digest mismatch");
    }
    package::Directory directory;
    if (!package::DecodeDirectory(directoryBytes, trailer.directorySize, &directory) || directory.stageIsTarget > 1) {
        return Damaged(out, "malformed package directory");
    }
    for (const package::Entry& e : directory.entries) {
        if (e.offset < trailer.executableSize || e.offset > trailer.directoryOffset ||
            e.size > trailer.directoryOffset - e.offset || e.size > 0xFFFFFFFFu) {
            return Damaged(out, "image outside the package");
        }
        if (Sha256(bytes + e.offset, e.size) != e.sha256) {
            return Damaged(out, "image digest mismatch");
        }
        if (e.type == package::firmwareType) {
            out->firmware.push_back({e.id, bytes + e.offset, static_cast<DWORD>(e.size)});
        }
    }
    out->info = {PACKAGE_PRESENT, static_cast<int>(directory.stageIsTarget), out->problem.c_str()};
}

const LoadedPackage& ThisPackage()
{
    // Read on first use from whichever thread; never unmapped, the images stay where they are.
    static const LoadedPackage* loaded = [] {
        auto* result = new LoadedPackage;
        int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (file < 0 || fstat(file, &status) != 0 || status.st_size <= 0) {
            if (file >= 0) {
                close(file);
            }
            return result;
        }
        void* mapping = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, file, 0);
        close(file);
        if (mapping == MAP_FAILED) {
            return result;
        }
        ReadPackage(static_cast<const std::uint8_t*>(mapping), static_cast<std::size_t>(status.st_size), result);
        return result;
    }();
    return *loaded;
}

const PackageInfo* GetPackageInfo()
{
    return &ThisPackage().info;
}
