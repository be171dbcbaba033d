// Firmware images embedded in the executable and the product table that identifies them.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

enum class ProductFamily { adapter, phone };

constexpr int ImageHeaderSize = 128;
constexpr int ImageVersionOffset = 92;

struct ImageHeader {
    unsigned char bytes[ImageHeaderSize];
};

struct FirmwareImage {
    const unsigned char* bytes;  // mapped read-only from the executable, never copied or freed
    std::uint32_t size;
    ImageHeader header;          // copy of the first 128 bytes
};

struct ProductEntry {
    const char* tag;
    int compareLength;
    const char* displayName;
    ProductFamily family;
};

constexpr WORD TargetImageId = 112;
constexpr WORD TransitionImageId = 319;

// Set once on the main thread at start-up; read-only afterwards, from every thread.
extern FirmwareImage TargetImage;
extern FirmwareImage TransitionImage;
extern char ProductDisplayName[32];
// The variable shares the type's name; ProductFamily::phone still names the enumerator.
extern enum ProductFamily ProductFamily;
extern const ProductEntry ProductTable[8];

// 1 while the image offered or served is the target image, 0 while it is the transition image. Set
// from the package at start-up; changes once from 0 to 1 (stage decision on the main thread, or the
// listener thread between the stages); polled by the main thread.
extern std::atomic<int> stageIsTarget;

// The version text at offset 92 of a header copy (NUL-terminated inside the header).
const char* ImageVersion(const FirmwareImage& image);

// Loads image 112 (and 319 in a two-stage package) and identifies the product. A package that is
// missing, damaged or holds an unusable image is reported with ReportFailure and ends the process.
void LoadFirmwareImages();
// The first matching row of the product table, or null for "ODM-Product".
const ProductEntry* IdentifyProduct(const unsigned char* header);
