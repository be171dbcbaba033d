// Reading and checking the firmware package appended to an executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/signature.h"

// A resource handle: where the resource's bytes are and how many.
struct ResourceInfo {
    WORD id;
    const void* data;
    DWORD size;
};

struct LoadedPackage {
    PackageInfo info{PACKAGE_NONE, 1, ""};
    std::string problem;                 // info.problem points here
    std::vector<ResourceInfo> firmware;  // the images of type TELOQ_FIRMWARE, pointing into the bytes
    bool isSigned = false;               // a signature follows the directory
    Signature signature;                 // that signature, when isSigned
    bool verified = false;               // the signature verified with a trusted key
};

// Checks the executable bytes for an appended package: trailer, directory, signature format and each
// image's SHA-256. The result points into 'bytes', which must outlive it.
void ReadPackage(const std::uint8_t* bytes, std::size_t size, LoadedPackage* out);

// ReadPackage, then the trust: with no trusted keys any intact package is accepted; with some, only
// one signed by one of them (else the state says why, and no image is offered).
void ReadTrustedPackage(const std::uint8_t* bytes, std::size_t size, const std::vector<PublicKey>& trusted,
                        LoadedPackage* out);

// The package file at 'path' (a package, or this executable), mapped read-only and never unmapped
// (platform/package_file.cpp on Linux, windows/package_file.cpp on Windows), read and checked as ReadTrustedPackage
// does. False when the file cannot be read; 'out' then says PACKAGE_NONE with the reason in 'problem'.
bool ReadPackageFile(const char* path, const std::vector<PublicKey>& trusted, LoadedPackage* out);

// The path that names this executable's own file (read with ReadPackageFile).
const char* ThisExecutableFile();

// The package of this executable (ThisExecutableFile()), or the file UsePackageFile named, against this
// build's TrustedKeys(), read once at first use.
const LoadedPackage& ThisPackage();

// Makes the package file at 'path' the one whose images FindResourceA serves, in place of this
// executable's (the installed tool running a package it is given). Only before the first use of
// the package; false after it.
bool UsePackageFile(const char* path);
