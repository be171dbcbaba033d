// Reading a package file on Linux: mapped read-only and privately, never unmapped.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/package_reader.h"

const char* ThisExecutableFile()
{
    // Linux resolves this link to the running program's file, whatever the working directory or
    // argv[0].
    return "/proc/self/exe";
}

bool ReadPackageFile(const char* path, const std::vector<PublicKey>& trusted, LoadedPackage* out)
{
    *out = LoadedPackage{};
    int file = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // An empty file is refused here because mmap fails on a length of zero.
    if (file < 0 || fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        out->problem = std::string("cannot read ") + path + ": " + (file < 0 ? std::strerror(errno) : "not a file");
        // Set after the text is assigned, since assigning can move the string's buffer.
        out->info.problem = out->problem.c_str();
        if (file >= 0) {
            close(file);
        }
        return false;
    }
    void* mapping = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, file, 0);
    // The mapping stays valid after its descriptor is closed.
    close(file);
    if (mapping == MAP_FAILED) {
        out->problem = std::string("cannot map ") + path + ": " + std::strerror(errno);
        out->info.problem = out->problem.c_str();
        return false;
    }
    ReadTrustedPackage(static_cast<const std::uint8_t*>(mapping), static_cast<std::size_t>(status.st_size), trusted,
                       out);
    // True means only that the file was read; whether the package is present, damaged or untrusted
    // is in out->info.state.
    return true;
}
