// What a package would do to a device, by the product rules and the stage rule the tool uses.
#pragma once

#include <string>

#include "state/device.h"
#include "state/images.h"

struct PackagePlan {
    bool usable = false;      // the package's images could be loaded
    std::string problem;      // why not ("Upgrade Failed: ..."); "" for a tool without a package
    std::string displayName;  // "Teloq-4400"
    enum ProductFamily family = ProductFamily::adapter;
    std::string targetVersion;  // "4.1.15"
    bool twoStage = false;
    std::string transitionVersion;  // two-stage packages: "3.1.4"
};

// The images of this run's package (its own, or the PACKAGE given), loaded as start-up loads them.
PackagePlan ReadPackagePlan();
// The same from the images start-up has already loaded (TargetImage, TransitionImage).
PackagePlan LoadedPackagePlan();

// The family of a device from the product name its page shows: the row of the product table whose
// display name is that name, or one of its "/"-separated names (any letter case); adapter when none
// is, as for an image no row identifies.
enum ProductFamily DeviceFamily(const char* productName);

// "other product" (the device's family is not the package's), "already current" (its software
// version is the target version), "two stages via V" (a two-stage package whose transition image
// it needs first) or "upgrade to V".
std::string PackageVerdict(const PackagePlan& plan, const struct DeviceInfo& values);

constexpr const char* AlreadyCurrentVerdict = "already current";
constexpr const char* OtherProductVerdict = "other product";
