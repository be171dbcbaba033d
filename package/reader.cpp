// The firmware package reader: finds the package appended to an executable, reads each part of it
// once into memory of this process (the images into private read-only memory), checks it there and
// serves it from there; and checks the package's signature against the trusted keys. The same on
// both platforms: the file's own calls are in file.h.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "package/executable.h"
#include "package/file.h"
#include "package/format.h"
#include "package/reader.h"

namespace {

// Where the reader takes a package's bytes: a file, read at the offsets it asks for, or bytes in
// memory. 'size' is the file's size when it was opened.
struct Source {
    PackageFile* file = nullptr;  // read with ReadPackageFilePiece when not null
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
    if (source.file == nullptr) {
        std::memcpy(into, source.bytes + offset, count);
        return true;
    }
    auto* at = static_cast<std::uint8_t*>(into);
    while (count > 0) {
        std::int64_t n = ReadPackageFilePiece(source.file, offset, std::min<std::uint64_t>(count, 1u << 30), at);
        if (n <= 0) {
            return false;
        }
        at += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// Where the package's bytes end: the source's end, or for a PE file signed with Authenticode, where
// its certificate table starts (signing appends it at the very end) less the zero bytes (at most 7)
// that align the table, when a package trailer ends there. The layout's extent lies inside the
// source.
std::uint64_t PackageEnd(const Source& source, const ExecutableLayout& layout)
{
    if (layout.certificates == 0 || layout.certificates > source.size ||
        layout.certificatesSize != source.size - layout.certificates) {
        return source.size;
    }
    const std::uint64_t end = layout.certificates;
    constexpr std::size_t most = 7;
    std::uint8_t tail[sizeof package::magic + most];
    for (std::size_t padding = 0; padding <= most && padding <= end; ++padding) {
        std::uint64_t at = end - padding;
        if (at < layout.extent + package::trailerSize ||
            !ReadAt(source, at - sizeof package::magic, sizeof package::magic + padding, tail)) {
            break;
        }
        if (std::memcmp(tail, package::magic, sizeof package::magic) == 0 &&
            std::all_of(tail + sizeof package::magic, tail + sizeof package::magic + padding,
                        [](std::uint8_t b) { return b == 0; })) {
            return at;
        }
    }
    return end;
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
    ReadBytes read = [&source](std::uint64_t offset, std::uint64_t count, void* into) {
        return ReadAt(source, offset, count, into);
    };
    ExecutableLayout layout = ReadExecutableLayout(read, source.size);
    std::uint64_t extent = layout.extent;
    if (extent > source.size) {
        return Damaged(out, "executable headers point outside the file");
    }
    // The package ends where the file does, or before a signed PE file's certificate table.
    const std::uint64_t size = PackageEnd(source, layout);
    std::uint8_t end[package::trailerSize];
    package::Trailer trailer;
    if (size >= package::trailerSize && !ReadAt(source, size - package::trailerSize, sizeof end, end)) {
        return Damaged(out, cutShort);
    }
    if (size < package::trailerSize || !package::DecodeTrailer(end, &trailer)) {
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
        if (source.file != nullptr) {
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
        MakeReadOnly(memory.get(), imagesSize);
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
    ReadFrom({nullptr, bytes, size}, out);
}

void ReadTrustedPackage(const std::uint8_t* bytes, std::size_t size, const std::vector<PublicKey>& trusted,
                        LoadedPackage* out)
{
    ReadFrom({nullptr, bytes, size}, out);
    CheckTrust(trusted, out);
}

bool ReadPackageFile(const char* path, const std::vector<PublicKey>& trusted, LoadedPackage* out)
{
    *out = LoadedPackage{};
    std::uint64_t size = 0;
    PackageFile* file = OpenPackageFile(path, &size, &out->problem);
    if (file == nullptr) {
        out->info.problem = out->problem.c_str();
        return false;
    }
    ReadFrom({file, nullptr, size}, out);
    ClosePackageFile(file);
    CheckTrust(trusted, out);
    return true;
}

namespace {

// The package file to read: written by UsePackageFile before the first use, read once by ThisPackage;
// the first use closes it.
std::mutex packageFileLock;
std::string packageFile = ThisExecutableFile();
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
