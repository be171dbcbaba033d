// Reading and checking the firmware package appended to an executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/resources.h"

// A resource handle: where the resource's bytes are and how many.
struct ResourceInfo {
    WORD id;
    const void* data;
    DWORD size;
};

struct LoadedPackage {
    PackageInfo info{PACKAGE_NONE, 1, ""};
    std::string problem;                  // info.problem points here
    std::vector<ResourceInfo> firmware;   // the images of type TELOQ_FIRMWARE, pointing into the bytes
};

// Checks the executable bytes for an appended package: trailer, directory and each image's SHA-256.
// The result points into 'bytes', which must outlive it.
void ReadPackage(const std::uint8_t* bytes, std::size_t size, LoadedPackage* out);

// The package of this executable (/proc/self/exe, mapped read-only), read once at first use.
const LoadedPackage& ThisPackage();
