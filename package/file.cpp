// Reading a package file on Linux: pread at the offsets asked for; the images into anonymous
// private memory.
#include "package/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "package/reader.h"

struct PackageFile {
    int descriptor;
};

const char* ThisExecutableFile()
{
    return "/proc/self/exe";
}

PackageFile* OpenPackageFile(const char* path, std::uint64_t* size, std::string* problem)
{
    int file = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        *problem = std::string("cannot read ") + path + ": " + (file < 0 ? std::strerror(errno) : "not a file");
        if (file >= 0) {
            close(file);
        }
        return nullptr;
    }
    *size = static_cast<std::uint64_t>(status.st_size);
    return new PackageFile{file};
}

void ClosePackageFile(PackageFile* file)
{
    close(file->descriptor);
    delete file;
}

std::int64_t ReadPackageFilePiece(PackageFile* file, std::uint64_t offset, std::uint32_t count, void* into)
{
    ssize_t n;
    do {
        n = pread(file->descriptor, into, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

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

void MakeReadOnly(std::uint8_t* memory, std::size_t size)
{
    mprotect(memory, size, PROT_READ);
}
