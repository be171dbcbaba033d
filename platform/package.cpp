// The firmware package reader: finds, checks and maps the images appended to an executable, and
// checks the package's signature against the trusted keys.
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/package_format.h"
#include "platform/package_reader.h"
#include "platform/system.h"

namespace {

// The ELF header of a 64-bit ELF file; false for other bytes.
bool ReadElfHeader(const std::uint8_t* bytes, std::size_t size, Elf64_Ehdr* header)
{
    if (size < sizeof *header) {
        return false;
    }
    std::memcpy(header, bytes, sizeof *header);
    return std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 && header->e_ident[EI_CLASS] == ELFCLASS64;
}

// Copies out each record of a table in turn, stopping at one that lies outside the bytes.
template <typename Record, typename Use>
void EachRecord(const std::uint8_t* bytes, std::size_t size, std::uint64_t tableOffset, int count, int recordSize,
                Use use)
{
    for (int i = 0; i < count; ++i) {
        std::uint64_t at = tableOffset + std::uint64_t(i) * recordSize;
        Record record;
        if (static_cast<std::size_t>(recordSize) < sizeof record || at + sizeof record > size) {
            return;
        }
        std::memcpy(&record, bytes + at, sizeof record);
        use(record);
    }
}

// Where the ELF file ends: the furthest of its program segments, sections and section header
// table. Anything after that was appended. 0 when the bytes are not a 64-bit ELF file.
std::uint64_t ElfExtent(const std::uint8_t* bytes, std::size_t size)
{
    Elf64_Ehdr header;
    if (!ReadElfHeader(bytes, size, &header)) {
        return 0;
    }
    std::uint64_t extent =
        std::max<std::uint64_t>(sizeof header, header.e_shoff + std::uint64_t{header.e_shnum} * header.e_shentsize);
    extent = std::max<std::uint64_t>(extent, header.e_phoff + std::uint64_t{header.e_phnum} * header.e_phentsize);
    EachRecord<Elf64_Phdr>(bytes, size, header.e_phoff, header.e_phnum, header.e_phentsize,
                           [&](const Elf64_Phdr& segment) {
                               extent = std::max<std::uint64_t>(extent, segment.p_offset + segment.p_filesz);
                           });
    EachRecord<Elf64_Shdr>(bytes, size, header.e_shoff, header.e_shnum, header.e_shentsize,
                           [&](const Elf64_Shdr& section) {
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
    out->isSigned = false;
    out->verified = false;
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
    // The signature lies between the directory and the trailer.
    if (trailer.executableSize > trailer.directoryOffset || trailer.directoryOffset > size ||
        trailer.directorySize > size - trailer.directoryOffset ||
        size - trailer.directoryOffset - trailer.directorySize < package::trailerSize ||
        (extent != 0 && trailer.executableSize != extent)) {
        return Damaged(out, "package size does not match its trailer");
    }
    std::size_t signatureOffset = trailer.directoryOffset + trailer.directorySize;
    std::size_t signatureSize = size - package::trailerSize - signatureOffset;
    if (signatureSize > package::largestSignature) {
        return Damaged(out, "package size does not match its trailer");
    }
    if (signatureSize != 0) {
        std::string text(reinterpret_cast<const char*>(bytes + signatureOffset), signatureSize);
        if (!ParseSignature(text, &out->signature)) {
            return Damaged(out, "malformed package signature");
        }
        out->isSigned = true;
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

void ReadTrustedPackage(const std::uint8_t* bytes, std::size_t size, const std::vector<PublicKey>& trusted,
                        LoadedPackage* out)
{
    ReadPackage(bytes, size, out);
    if (out->info.state != PACKAGE_PRESENT || trusted.empty()) {
        return;
    }
    int state = PACKAGE_UNSIGNED;
    const char* why = "the package is not signed, and this tool trusts only signed packages";
    if (out->isSigned) {
        // The trailer gives where the directory is; ReadPackage has checked that it lies inside.
        package::Trailer trailer;
        package::DecodeTrailer(bytes + size - package::trailerSize, &trailer);
        int verdict = VerifySignature(out->signature, trusted, bytes + trailer.directoryOffset, trailer.directorySize);
        out->verified = verdict == SIGNATURE_VERIFIED;
        state = verdict == SIGNATURE_VERIFIED      ? PACKAGE_PRESENT
                : verdict == SIGNATURE_UNKNOWN_KEY ? PACKAGE_UNTRUSTED_KEY
                                                   : PACKAGE_BAD_SIGNATURE;
        why = verdict == SIGNATURE_UNKNOWN_KEY ? "signed by a key this tool does not trust"
                                               : "the signature does not verify with the trusted key";
    }
    if (state != PACKAGE_PRESENT) {
        out->firmware.clear();
        out->problem = why;
        out->info = {state, 1, out->problem.c_str()};
    }
}

bool ReadPackageFile(const char* path, const std::vector<PublicKey>& trusted, LoadedPackage* out)
{
    *out = LoadedPackage{};
    int file = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        out->problem = std::string("cannot read ") + path + ": " + (file < 0 ? std::strerror(errno) : "not a file");
        out->info.problem = out->problem.c_str();
        if (file >= 0) {
            close(file);
        }
        return false;
    }
    void* mapping = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, file, 0);
    close(file);
    if (mapping == MAP_FAILED) {
        out->problem = std::string("cannot map ") + path + ": " + std::strerror(errno);
        out->info.problem = out->problem.c_str();
        return false;
    }
    ReadTrustedPackage(static_cast<const std::uint8_t*>(mapping), static_cast<std::size_t>(status.st_size), trusted,
                       out);
    return true;
}

bool HasDebugSections(const std::uint8_t* bytes, std::size_t size)
{
    Elf64_Ehdr header;
    if (!ReadElfHeader(bytes, size, &header) || header.e_shstrndx == SHN_UNDEF) {
        return false;
    }
    std::vector<Elf64_Shdr> sections;
    EachRecord<Elf64_Shdr>(bytes, size, header.e_shoff, header.e_shnum, header.e_shentsize,
                           [&](const Elf64_Shdr& section) { sections.push_back(section); });
    if (header.e_shstrndx >= sections.size()) {
        return false;
    }
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (names.sh_offset > size || names.sh_size > size - names.sh_offset) {
        return false;
    }
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= names.sh_size) {
            continue;
        }
        const char* name = reinterpret_cast<const char*>(bytes + names.sh_offset + section.sh_name);
        std::size_t room = names.sh_size - section.sh_name;
        std::string text(name, strnlen(name, room));
        if (text.rfind(".debug_", 0) == 0 || text.rfind(".zdebug_", 0) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

// The package file to read: written by UsePackageFile before the first use, read once by ThisPackage;
// the first use closes it.
std::mutex packageFileLock;
std::string packageFile = "/proc/self/exe";
bool packageRead = false;

}  // namespace

bool UsePackageFile(const char* path)
{
    std::lock_guard<std::mutex> guard(packageFileLock);
    if (packageRead) {
        return false;
    }
    packageFile = path;
    return true;
}

const LoadedPackage& ThisPackage()
{
    // Read on first use from whichever thread; never unmapped, the images stay where they are.
    static const LoadedPackage* loaded = [] {
        std::string path;
        {
            std::lock_guard<std::mutex> guard(packageFileLock);
            packageRead = true;
            path = packageFile;
        }
        auto* result = new LoadedPackage;
        ReadPackageFile(path.c_str(), TrustedKeys(), result);
        return result;
    }();
    return *loaded;
}

const PackageInfo* GetPackageInfo()
{
    return &ThisPackage().info;
}
