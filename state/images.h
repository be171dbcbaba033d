// The firmware images the executable carries, the product they are for, and which one is served.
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
    ImageHeader header;  // copy of the first 128 bytes
};

// Set once on the main thread at start-up; read-only afterwards, from every thread.
extern FirmwareImage TargetImage;
extern FirmwareImage TransitionImage;
extern char ProductDisplayName[32];
// The variable shares the type's name; ProductFamily::phone still names the enumerator.
extern enum ProductFamily ProductFamily;

// 1 while the image offered or served is the target image, 0 while it is the transition image. Set
// from the package at start-up; changes once from 0 to 1 (stage decision on the main thread, or the
// listener thread between the stages); polled by the main thread.
extern std::atomic<int> stageIsTarget;

// Whether the target image is the one offered or served now.
bool ServingTarget();
// The image served now: the target image or the transition image.
const FirmwareImage& ServedImage();
// The stage's word in the captions: "Target" or "Transition".
const char* StageWord();

// The version text at offset 92 of a header copy (NUL-terminated inside the header).
const char* ImageVersion(const FirmwareImage& image);
