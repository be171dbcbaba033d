// The firmware package reader: finds the package appended to an executable, reads each part of it
// once into memory of this process (the images into private read-only memory), checks it there and
// serves it from there; and checks the package's signature against the trusted keys.
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "package/format.h"
#include "package/reader.h"

namespace {

// Where the reader takes a package's bytes: a file, read at the offsets it asks for, or bytes in
// memory. 'size' is the file's size when it was opened.
struct Source {
    int file = -1;  // read with pread when not -1
    const std::uint8_t* bytes = nullptr;
    std::uint64_t size = 0;
};

// Copies the 'count' bytes at 'offset' to 'into'; false unless they lie inside the source and were
// all read (a file cut short since it was opened reads short).
bool ReadAt(const Source& source, std::uint64_t offset, std::uint64_t count, void* into)
{
    if (offset > source.size || count > source.size - offset) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    if (source.file < 0) {
        std::memcpy(into, source.bytes + offset, count);
        return true;
    }
    auto* at = static_cast<std::uint8_t*>(into);
    while (count > 0) {
        ssize_t n = pread(source.file, at, std::min<std::uint64_t>(count, 1u << 30), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// Where 'size' bytes from 'offset' end; past every file when the sum overflows.
std::uint64_t End(std::uint64_t offset, std::uint64_t size)
{
    return size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
}

// The header and tables of a 64-bit ELF file, each table read whole or not at all.
struct ElfFile {
    Elf64_Ehdr header;
    std::vector<Elf64_Phdr> segments;
    std::vector<Elf64_Shdr> sections;
};

// The 'count' records of 'recordSize' bytes at 'offset', copied out; none when the table does not
// lie whole in the source or its records are smaller than Record.
template <typename Record>
std::vector<Record> ReadTable(const Source& source, std::uint64_t offset, std::uint64_t count, std::uint64_t recordSize)
{
    std::vector<Record> records;
    std::uint64_t tableSize = count * recordSize;  // both at most 65,535
    if (recordSize < sizeof(Record) || End(offset, tableSize) > source.size) {
        return records;
    }
    std::vector<std::uint8_t> table(tableSize);
    if (!ReadAt(source, offset, tableSize, table.data())) {
        return records;
    }
    records.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::memcpy(&records[i], table.data() + i * recordSize, sizeof(Record));
    }
    return records;
}

// False for bytes that are not a 64-bit ELF file.
bool ReadElf(const Source& source, ElfFile* elf)
{
    Elf64_Ehdr& header = elf->header;
    if (!ReadAt(source, 0, sizeof header, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        return false;
    }
    elf->segments = ReadTable<Elf64_Phdr>(source, header.e_phoff, header.e_phnum, header.e_phentsize);
    elf->sections = ReadTable<Elf64_Shdr>(source, header.e_shoff, header.e_shnum, header.e_shentsize);
    return true;
}

// Where the ELF file ends: the furthest of its program segments, sections and header tables.
// Anything after that was appended.
std::uint64_t ElfExtent(const ElfFile& elf)
{
    const Elf64_Ehdr& header = elf.header;
    std::uint64_t extent =
        std::max<std::uint64_t>({sizeof header, End(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize),
                                 End(header.e_phoff, std::uint64_t{header.e_phnum} * header.e_phentsize)});
    for (const Elf64_Phdr& segment : elf.segments) {
        extent = std::max(extent, End(segment.p_offset, segment.p_filesz));
    }
    for (const Elf64_Shdr& section : elf.sections) {
        if (section.sh_type != SHT_NOBITS) {
            extent = std::max(extent, End(section.sh_offset, section.sh_size));
        }
    }
    return extent;
}

// Memory of this process alone, unmapped when its last holder lets it go; null when there is none.
std::shared_ptr<std::uint8_t> PrivateMemory(std::size_t size)
{
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
        return nullptr;
    }
    // In 2 MB pages where the system has them: 33.5 MB in small pages take 24 ms here to be zeroed
    // and faulted in, longer than their hashing, in 2 MB pages about 7 ms.
    madvise(at, size, MADV_HUGEPAGE);
    return {static_cast<std::uint8_t*>(at), [size](std::uint8_t* memory) { munmap(memory, size); }};
}

// The images' bytes as they arrive in private memory, read a piece at a time by ReadImages.
struct Arrival {
    std::mutex lock;
    std::condition_variable more;
    std::uint64_t done = 0;  // bytes that have arrived
    bool failed = false;     // a piece could not be read, and no more will come
    bool stop = false;       // no more are needed
};

// Reads 'count' bytes at 'offset' of the source into 'into', a piece at a time, saying so after each.
void ReadImages(const Source& source, std::uint64_t offset, std::uint64_t count, std::uint8_t* into, Arrival* arrival)
{
    constexpr std::uint64_t piece = 1 << 20;
    for (std::uint64_t at = 0; at < count;) {
        std::uint64_t n = std::min(piece, count - at);
        bool read = ReadAt(source, offset + at, n, into + at);
        std::lock_guard<std::mutex> guard(arrival->lock);
        at += n;
        arrival->done = read ? at : arrival->done;
        arrival->failed = !read;
        arrival->more.notify_all();
        if (!read || arrival->stop) {
            return;
        }
    }
}

// Waits until the first 'count' bytes have arrived; false when they never will.
bool Arrived(Arrival* arrival, std::uint64_t count)
{
    std::unique_lock<std::mutex> guard(arrival->lock);
    arrival->more.wait(guard, [&] { return arrival->done >= count || arrival->failed; });
    return arrival->done >= count;
}

void Damaged(LoadedPackage* out, const char* why)
{
    out->images.clear();
    out->firmware.clear();
    out->imageMemory.reset();
    out->problem = why;
    out->info = {PACKAGE_DAMAGED, 1, out->problem.c_str()};
}

constexpr const char* cutShort = "package cut short or unreadable while it was read";

// Reads and checks the package in the source: trailer, directory, signature format, then the images
// into private memory, each checked against its SHA-256 there.
void ReadFrom(const Source& source, LoadedPackage* out)
{
    *out = LoadedPackage{};
    ElfFile elf;
    std::uint64_t extent = ReadElf(source, &elf) ? ElfExtent(elf) : 0;
    if (extent > source.size) {
        return Damaged(out, "executable headers point outside the file");
    }
    std::uint8_t end[package::trailerSize];
    package::Trailer trailer;
    if (source.size >= package::trailerSize && !ReadAt(source, source.size - package::trailerSize, sizeof end, end)) {
        return Damaged(out, cutShort);
    }
    if (source.size < package::trailerSize || !package::DecodeTrailer(end, &trailer)) {
        // Without a trailer, bytes beyond the executable are a package that was cut short.
        if (extent != 0 && source.size > extent) {
            Damaged(out, "no package trailer after the executable (cut short?)");
        }
        return;
    }
    if (trailer.formatVersion != package::formatVersion) {
        return Damaged(out, "unknown package format version");
    }
    // The signature lies between the directory and the trailer.
    const std::uint64_t size = source.size;
    if (trailer.executableSize > trailer.directoryOffset || trailer.directoryOffset > size ||
        trailer.directorySize > size - trailer.directoryOffset ||
        size - trailer.directoryOffset - trailer.directorySize < package::trailerSize ||
        (extent != 0 && trailer.executableSize != extent)) {
        return Damaged(out, "package size does not match its trailer");
    }
    std::uint64_t signatureSize = size - package::trailerSize - trailer.directoryOffset - trailer.directorySize;
    if (signatureSize > package::largestSignature) {
        return Damaged(out, "package size does not match its trailer");
    }
    std::vector<std::uint8_t> tail(trailer.directorySize + signatureSize);
    if (!ReadAt(source, trailer.directoryOffset, tail.size(), tail.data())) {
        return Damaged(out, cutShort);
    }
    out->directory.assign(tail.begin(), tail.begin() + trailer.directorySize);
    if (signatureSize != 0) {
        std::string text(tail.begin() + trailer.directorySize, tail.end());
        if (!ParseSignature(text, &out->signature)) {
            return Damaged(out, "malformed package signature");
        }
        out->isSigned = true;
    }
    if (Sha256(out->directory.data(), out->directory.size()) != trailer.directorySha256) {
        return Damaged(out, "package directory digest mismatch");
    }
    package::Directory directory;
    if (!package::DecodeDirectory(out->directory.data(), out->directory.size(), &directory) ||
        directory.stageIsTarget > 1) {
        return Damaged(out, "malformed package directory");
    }
    std::vector<bool> seen(0x10000);
    for (const package::Entry& e : directory.entries) {
        if (e.offset < trailer.executableSize || e.offset > trailer.directoryOffset ||
            e.size > trailer.directoryOffset - e.offset || e.size > 0xFFFFFFFFu) {
            return Damaged(out, "image outside the package");
        }
        if (seen[e.id]) {
            return Damaged(out, "two images with the same id");
        }
        seen[e.id] = true;
    }
    // The images lie between the executable and the directory: read once into private memory,
    // checked and served there. From a file they are read on a thread of their own while this one
    // hashes what has arrived, so that the copy costs hardly more time than the hashing.
    std::uint64_t imagesSize = trailer.directoryOffset - trailer.executableSize;
    std::shared_ptr<std::uint8_t> memory;
    Arrival arrival;
    std::thread reader;
    if (imagesSize != 0) {
        memory = PrivateMemory(imagesSize);
        if (memory == nullptr) {
            return Damaged(out, "no memory for the package's images");
        }
        if (source.file >= 0) {
            reader =
                std::thread(ReadImages, std::cref(source), trailer.executableSize, imagesSize, memory.get(), &arrival);
        } else {
            ReadImages(source, trailer.executableSize, imagesSize, memory.get(), &arrival);
        }
    }
    const char* problem = nullptr;
    for (const package::Entry& e : directory.entries) {
        std::uint64_t from = e.offset - trailer.executableSize;
        const std::uint8_t* image = memory.get() + from;
        auto arrived = [&](std::size_t count) { return Arrived(&arrival, from + count); };
        if (Sha256Arriving(image, e.size, arrived) != e.sha256) {
            problem = arrived(e.size) ? "image digest mismatch" : cutShort;
            break;
        }
        if (e.type == package::firmwareType) {
            out->images.push_back({e.id, image, static_cast<std::uint32_t>(e.size)});
        }
    }
    if (reader.joinable()) {
        {
            std::lock_guard<std::mutex> guard(arrival.lock);
            arrival.stop = true;
        }
        reader.join();
    }
    if (problem != nullptr) {
        return Damaged(out, problem);
    }
    if (memory != nullptr) {
        mprotect(memory.get(), imagesSize, PROT_READ);
    }
    out->imageMemory = memory;
    out->firmware = out->images;
    out->info = {PACKAGE_PRESENT, static_cast<int>(directory.stageIsTarget), out->problem.c_str()};
}

// The trust, judged on what ReadFrom read: with no trusted keys any intact package is served; with
// some, only one whose directory one of them signed.
void CheckTrust(const std::vector<PublicKey>& trusted, LoadedPackage* out)
{
    out->keysGiven = !trusted.empty();
    if (out->info.state != PACKAGE_PRESENT || trusted.empty()) {
        return;
    }
    int state = PACKAGE_UNSIGNED;
    const char* why = "the package is not signed, and this tool trusts only signed packages";
    if (out->isSigned) {
        int verdict = VerifySignature(out->signature, trusted, out->directory.data(), out->directory.size());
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
        // The start value stays, for --info; a refused package runs no stage.
        out->info = {state, out->info.stageIsTarget, out->problem.c_str()};
    }
}

}  // namespace

void ReadPackage(const std::uint8_t* bytes, std::size_t size, LoadedPackage* out)
{
    ReadFrom({-1, bytes, size}, out);
}

void ReadTrustedPackage(const std::uint8_t* bytes, std::size_t size, const std::vector<PublicKey>& trusted,
                        LoadedPackage* out)
{
    ReadFrom({-1, bytes, size}, out);
    CheckTrust(trusted, out);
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
    ReadFrom({file, nullptr, static_cast<std::uint64_t>(status.st_size)}, out);
    close(file);
    CheckTrust(trusted, out);
    return true;
}

bool HasDebugSections(const std::uint8_t* bytes, std::size_t size)
{
    Source source{-1, bytes, size};
    ElfFile elf;
    if (!ReadElf(source, &elf) || elf.header.e_shstrndx == SHN_UNDEF || elf.header.e_shstrndx >= elf.sections.size()) {
        return false;
    }
    const Elf64_Shdr& names = elf.sections[elf.header.e_shstrndx];
    if (End(names.sh_offset, names.sh_size) > size) {
        return false;
    }
    for (const Elf64_Shdr& section : elf.sections) {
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
    // Read on first use from whichever thread; never freed, the images stay where they are.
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
