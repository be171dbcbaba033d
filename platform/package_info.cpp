// --info: what a package carries and what this tool's trusted keys make of its signature.
#include "platform/package_info.h"

#include <cstdio>

#include "platform/package_reader.h"
#include "platform/sha256.h"
#include "platform/signature.h"

namespace {

std::string Hex(const Sha256Digest& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The resource ids of a package's images, as the package format gives them.
constexpr WORD targetImageId = 112;
constexpr WORD transitionImageId = 319;

// The signature's key and what this tool's trusted keys make of it.
std::string SignatureVerdict(const LoadedPackage& loaded, const LoadedPackage& trusted)
{
    bool checked = !TrustedKeys().empty();
    if (!loaded.isSigned) {
        return checked ? "none (this tool serves only packages signed by a key it trusts)" : "none";
    }
    std::string text = "key " + KeyIdText(loaded.signature.keyId) + ", ";
    if (!checked) {
        return text + "not checked (this tool trusts no key)";
    }
    if (trusted.info.state == PACKAGE_PRESENT && trusted.verified) {
        return text + "verified with a trusted key";
    }
    return text + (trusted.info.state == PACKAGE_UNTRUSTED_KEY ? "not a key this tool trusts"
                                                               : "does not verify with the trusted key");
}

}  // namespace

int PrintPackageInfo(const char* program, ImageDescriber describe, const std::string& readPath,
                     const std::string& packagePath)
{
    // What the package carries, read without the trust so that a refused package is shown too;
    // then what this tool's trusted keys make of it, as a run would see it.
    LoadedPackage loaded;
    ReadPackageFile(readPath.c_str(), {}, &loaded);
    const LoadedPackage& trusted = ThisPackage();
    if (loaded.info.state == PACKAGE_DAMAGED) {
        std::fprintf(stderr, "%s: %s: damaged package: %s\n", program, packagePath.c_str(), loaded.problem.c_str());
        return 1;
    }
    const ResourceInfo* target = nullptr;
    const ResourceInfo* transition = nullptr;
    for (const ResourceInfo& image : loaded.firmware) {
        if (image.id == targetImageId) {
            target = &image;
        } else if (image.id == transitionImageId) {
            transition = &image;
        }
    }
    if (loaded.info.state != PACKAGE_PRESENT || target == nullptr) {
        std::fprintf(stderr, "%s: %s: no firmware image in this package\n", program, packagePath.c_str());
        return 1;
    }
    auto bytes = [](const ResourceInfo* image) { return static_cast<const unsigned char*>(image->data); };
    ImageFacts product = describe(bytes(target), target->size);
    std::printf("Package: %s\n", packagePath.c_str());
    std::printf("Product: %s (%s)\n", product.displayName.c_str(), product.family.c_str());
    auto printImage = [&](const char* role, const ResourceInfo* image) {
        ImageFacts facts = describe(bytes(image), image->size);
        std::printf("%s image: version %s, %lu bytes, SHA-256 %s\n", role, facts.version.c_str(),
                    static_cast<unsigned long>(image->size), Hex(Sha256(image->data, image->size)).c_str());
    };
    if (loaded.info.stageIsTarget == 0 && transition != nullptr) {
        printImage("Transition", transition);
    }
    printImage("Target", target);
    std::printf("Signature: %s\n", SignatureVerdict(loaded, trusted).c_str());
    return 0;
}
