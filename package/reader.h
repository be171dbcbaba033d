// Reading and checking the firmware package appended to an executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "package/info.h"
#include "package/signature.h"

// A resource handle: where the resource's bytes are and how many.
struct ResourceInfo {
    std::uint16_t id;
    const void* data;
    std::uint32_t size;
};

// One reading of a package: every byte it checked was read once into memory of this process alone,
// and what it offers points there, so that a later change to the file changes nothing it offers.
struct LoadedPackage {
    PackageInfo info{PACKAGE_NONE, 1, ""};  // what a run makes of the package, the trust included
    std::string problem;                    // info.problem points here
    std::vector<ResourceInfo> images;       // the images of type TELOQ_FIRMWARE of an intact package
    std::vector<ResourceInfo> firmware;     // the images served: 'images' when info.state is PACKAGE_PRESENT
    std::vector<std::uint8_t> directory;    // the directory's bytes, which the signature covers
    bool isSigned = false;                  // a signature follows the directory
    Signature signature;                    // that signature, when isSigned
    bool keysGiven = false;                 // the trust was checked against at least one key
    bool verified = false;                  // the signature verified with a trusted key
    // Holds the images: private, read-only memory.
    std::shared_ptr<const std::uint8_t> imageMemory;
};

// Checks bytes in memory for an appended package: trailer, directory, signature format and each
// image's SHA-256. The images are copied: 'bytes' may change or go once this returns.
void ReadPackage(const std::uint8_t* bytes, std::size_t size, LoadedPackage* out);

// ReadPackage, then the trust: with no trusted keys any intact package is accepted; with some, only
// one signed by one of them (else the state says why, and no image is served).
void ReadTrustedPackage(const std::uint8_t* bytes, std::size_t size, const std::vector<PublicKey>& trusted,
                        LoadedPackage* out);

// The package file at 'path' (a package, or this executable), opened once and read as
// ReadTrustedPackage reads bytes (the file's own calls in package/file.cpp on Linux,
// windows/package_file.cpp on Windows). False when the file cannot be opened; 'out' then says
// PACKAGE_NONE with the reason in 'problem'.
bool ReadPackageFile(const char* path, const std::vector<PublicKey>& trusted, LoadedPackage* out);

// The path that names this executable's own file (read with ReadPackageFile).
const char* ThisExecutableFile();

// The package of this executable (ThisExecutableFile()), or the file UsePackageFile named, against
// this build's TrustedKeys(), read once at first use. Everything a run serves and --info prints.
const LoadedPackage& ThisPackage();

// Makes the package file at 'path' the one whose images FindResourceA serves, in place of this
// executable's (the installed tool running a package it is given). Only before the first use of
// the package; false after it.
bool UsePackageFile(const char* path);
