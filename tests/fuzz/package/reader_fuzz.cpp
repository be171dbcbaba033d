// Fuzzes the package reader as a whole: the ELF and PE walks, the trailer, the directory, the signature
// block and the images, on the bytes of a file. No read outside the bytes and no undefined
// arithmetic (the sanitizers watch); the same verdict from the bytes in memory and from a file that
// holds them; a package that is not intact offers no image, and an intact one each image with the
// SHA-256 its directory gives.
//
// Input: the file's bytes. The seeds are small ELF and PE files with a package appended, one PE
// file with a certificate table after its package.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "package/executable.h"
#include "package/format.h"
#include "package/reader.h"

namespace {

// The key the seeds' signatures name (id 01..08), so that a signature reaches the verification.
const std::vector<PublicKey> trusted = {PublicKey{{1, 2, 3, 4, 5, 6, 7, 8}, {}}};

void Fail(const char* what)
{
    std::fprintf(stderr, "package reader: %s\n", what);
    std::abort();
}

bool SameImages(const LoadedPackage& a, const LoadedPackage& b)
{
    if (a.images.size() != b.images.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.images.size(); ++i) {
        const ResourceInfo& x = a.images[i];
        const ResourceInfo& y = b.images[i];
        if (x.id != y.id || x.size != y.size || std::memcmp(x.data, y.data, x.size) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A buffer of exactly the input's size, so that AddressSanitizer sees any read past it.
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
    if (size != 0) {
        std::memcpy(bytes.get(), data, size);
    }
    LoadedPackage loaded;
    ReadTrustedPackage(bytes.get(), size, trusted, &loaded);
    const bool intact = loaded.info.state != PACKAGE_NONE && loaded.info.state != PACKAGE_DAMAGED;
    if (!intact && !loaded.images.empty()) {
        Fail("images offered from a package that is not intact");
    }
    if (loaded.info.state != PACKAGE_PRESENT && !loaded.firmware.empty()) {
        Fail("images served from a refused package");
    }
    if (intact) {
        // The trailer ends the file, or a signed PE file's bytes before its certificate table.
        package::Directory directory;
        if (!package::DecodeDirectory(loaded.directory.data(), loaded.directory.size(), &directory)) {
            Fail("an intact package without its directory");
        }
        std::size_t firmware = 0;
        for (const package::Entry& e : directory.entries) {
            if (e.type != package::firmwareType) {
                continue;
            }
            const ResourceInfo& image = loaded.images.at(firmware++);
            if (image.id != e.id || image.size != e.size || Sha256(image.data, image.size) != e.sha256) {
                Fail("an image that is not the one its directory describes");
            }
        }
        if (firmware != loaded.images.size()) {
            Fail("more images than the directory holds");
        }
    }
    HasDebugSections(bytes.get(), size);

    // The same bytes in a file: read through the file's descriptor, the same verdict and images.
    int file = memfd_create("package", MFD_CLOEXEC);
    if (file < 0 || write(file, bytes.get(), size) != static_cast<ssize_t>(size)) {
        Fail("cannot make the file");
    }
    std::string path = "/proc/self/fd/" + std::to_string(file);
    LoadedPackage fromFile;
    bool opened = ReadPackageFile(path.c_str(), trusted, &fromFile);
    close(file);
    if (size != 0 && (!opened || fromFile.info.state != loaded.info.state || fromFile.problem != loaded.problem ||
                      !SameImages(fromFile, loaded))) {
        Fail("the file and the bytes read differently");
    }
    return 0;
}
