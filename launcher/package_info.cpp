// --info: what a package carries and what this tool's trusted keys make of its signature, every text
// of it through the display rule.
#include "launcher/package_info.h"

#include <cstdio>

#include "app/firmware.h"
#include "package/reader.h"
#include "package/sha256.h"
#include "package/signature.h"
#include "platform/display_text.h"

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

// The signature's key and what this tool's trusted keys make of it.
std::string SignatureVerdict(const LoadedPackage& package)
{
    if (!package.isSigned) {
        return package.keysGiven ? "none (this tool serves only packages signed by a key it trusts)" : "none";
    }
    std::string text = "key " + KeyIdText(package.signature.keyId) + ", ";
    if (!package.keysGiven) {
        return text + "not checked (this tool trusts no key)";
    }
    if (package.verified) {
        return text + "verified with a trusted key";
    }
    return text + (package.info.state == PACKAGE_UNTRUSTED_KEY ? "not a key this tool trusts"
                                                               : "does not verify with the trusted key");
}

}  // namespace

int PrintPackageInfo(const char* program, ImageDescriber describeImage, const std::string& packagePath)
{
    const LoadedPackage& package = ThisPackage();
    std::string shownPath = DisplayText(packagePath);
    if (package.info.state == PACKAGE_DAMAGED) {
        std::fprintf(stderr, "%s: %s: damaged package: %s\n", program, shownPath.c_str(),
                     DisplayText(package.problem).c_str());
        return 1;
    }
    const ResourceInfo* target = nullptr;
    const ResourceInfo* transition = nullptr;
    for (const ResourceInfo& image : package.images) {
        if (image.id == TargetImageId) {
            target = &image;
        } else if (image.id == TransitionImageId) {
            transition = &image;
        }
    }
    if (target == nullptr) {
        std::fprintf(stderr, "%s: %s: no firmware image in this package\n", program, shownPath.c_str());
        return 1;
    }
    auto describe = [&](const ResourceInfo* image) {
        ImageFacts facts = describeImage(static_cast<const unsigned char*>(image->data), image->size);
        for (std::string* text : {&facts.displayName, &facts.family, &facts.version}) {
            *text = DisplayText(*text);
        }
        return facts;
    };
    ImageFacts product = describe(target);
    std::printf("Package: %s\n", shownPath.c_str());
    std::printf("Product: %s (%s)\n", product.displayName.c_str(), product.family.c_str());
    auto printImage = [&](const char* role, const ResourceInfo* image) {
        std::printf("%s image: version %s, %lu bytes, SHA-256 %s\n", role, describe(image).version.c_str(),
                    static_cast<unsigned long>(image->size), Hex(Sha256(image->data, image->size)).c_str());
    };
    if (transition != nullptr && package.info.stageIsTarget == 0) {
        printImage("Transition", transition);
    }
    printImage("Target", target);
    std::printf("Signature: %s\n", SignatureVerdict(package).c_str());
    return 0;
}
