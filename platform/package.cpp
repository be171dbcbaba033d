// The firmware package reader: finds, checks and maps the images appended to an executable, and
// checks the package's signature against the trusted keys.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/executable.h"
#include "platform/package_format.h"
#include "platform/package_reader.h"

namespace {

// The end of what a package appended: the file's end, or for a PE file signed with Authenticode,
// the start of its certificate table, less the zero bytes (at most 7) that align the table, when a
// package trailer ends there.
std::size_t PackageEnd(const std::uint8_t* bytes, std::size_t size, const ExecutableLayout& layout)
{
    if (layout.certificates == 0 || layout.certificates > size ||
        layout.certificatesSize != size - layout.certificates) {
        return size;
    }
    std::size_t end = static_cast<std::size_t>(layout.certificates);
    for (std::size_t padding = 0; padding < 8 && end - padding >= layout.extent + package::trailerSize; ++padding) {
        const std::uint8_t* tail = bytes + end - padding;
        if (std::memcmp(tail - sizeof package::magic, package::magic, sizeof package::magic) == 0 &&
            std::all_of(tail, bytes + end, [](std::uint8_t b) { return b == 0; })) {
            return end - padding;
        }
    }
    return end;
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
    ExecutableLayout layout = ReadExecutableLayout(bytes, size);
    std::uint64_t extent = layout.extent;
    size = PackageEnd(bytes, size, layout);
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
        package::DecodeTrailer(
            bytes + PackageEnd(bytes, size, ReadExecutableLayout(bytes, size)) - package::trailerSize, &trailer);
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
