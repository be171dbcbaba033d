// The firmware images embedded in the executable: loading them and identifying the product.
#include "app/firmware.h"

#include <cstring>

#include "ui/failure.h"

namespace {

// Loads one image of type TELOQ_FIRMWARE; null on success, else the failure text. The checks guard
// against packages not made by the package builder: the header copy and the version text must lie
// inside the image.
const char* LoadImage(WORD id, FirmwareImage* image)
{
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCE(id), "TELOQ_FIRMWARE");
    if (resource == nullptr) {
        return NoImageFailure;
    }
    image->size = SizeofResource(nullptr, resource);
    image->bytes = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, resource)));
    if (image->bytes == nullptr || image->size < ImageHeaderSize) {
        return ShortImageFailure;
    }
    std::memcpy(image->header.bytes, image->bytes, ImageHeaderSize);
    if (std::memchr(image->header.bytes + ImageVersionOffset, 0, ImageHeaderSize - ImageVersionOffset) == nullptr) {
        return NoVersionFailure;
    }
    return nullptr;
}

}  // namespace

const char* LoadPackageImages()
{
    const PackageInfo* package = GetPackageInfo();
    const char* failure = package->state == PACKAGE_DAMAGED         ? DamagedPackageFailure
                          : package->state == PACKAGE_UNSIGNED      ? UnsignedPackageFailure
                          : package->state == PACKAGE_UNTRUSTED_KEY ? UntrustedKeyFailure
                          : package->state == PACKAGE_BAD_SIGNATURE ? BadSignatureFailure
                                                                    : nullptr;
    if (failure == nullptr) {
        stageIsTarget.store(package->stageIsTarget);
        failure = LoadImage(TargetImageId, &TargetImage);
    }
    if (failure == nullptr && stageIsTarget.load() == 0) {
        failure = LoadImage(TransitionImageId, &TransitionImage);
    }
    if (failure != nullptr) {
        Trace("Firmware package: %s\n", package->problem);
    }
    return failure;
}

void LoadFirmwareImages()
{
    if (const char* failure = LoadPackageImages()) {
        ReportFailureAndExit(failure);
    }
    const ProductEntry* product = IdentifyProduct(TargetImage.header.bytes);
    std::strncpy(ProductDisplayName, product != nullptr ? product->displayName : "ODM-Product",
                 sizeof ProductDisplayName - 1);
    ProductFamily = product != nullptr ? product->family : ProductFamily::adapter;
}
