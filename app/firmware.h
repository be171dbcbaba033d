// Firmware images embedded in the executable and the product table that identifies them.
#pragma once

#include "state/images.h"

struct ProductEntry {
    const char* tag;
    int compareLength;
    const char* displayName;
    enum ProductFamily family;
};

constexpr WORD TargetImageId = 112;
constexpr WORD TransitionImageId = 319;

extern const ProductEntry ProductTable[8];

// Loads image 112 (and 319 in a two-stage package) and identifies the product. A package that is
// missing, damaged or holds an unusable image is reported with ReportFailure and ends the process.
void LoadFirmwareImages();
// The loading alone: TargetImage, TransitionImage (two-stage package) and stageIsTarget from the
// package; null on success, else the failure text, which nothing has reported.
const char* LoadPackageImages();
// The first matching row of the product table, or null for "ODM-Product".
const ProductEntry* IdentifyProduct(const unsigned char* header);
