// --info on both platforms: a package's product, each image's version, size and SHA-256, and its
// signature's key with what this tool's trusted keys make of it.
#pragma once

#include <cstddef>
#include <string>

// What the system reads from an image's header.
struct ImageFacts {
    std::string displayName;  // "Teloq-4400", or "ODM-Product"
    std::string family;       // "adapter" or "phone"
    std::string version;      // the version text of the header
};
using ImageDescriber = ImageFacts (*)(const unsigned char* bytes, std::size_t size);

// Prints what the package file at readPath carries on standard output, named packagePath; the
// trust as ThisPackage() sees it. 0, or 1 with the reason on standard error (as "program: ...") for
// a damaged package or one without a target image. Opens no socket.
int PrintPackageInfo(const char* program, ImageDescriber describe, const std::string& readPath,
                     const std::string& packagePath);
