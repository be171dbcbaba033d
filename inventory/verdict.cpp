// The package's images as start-up loads them, and the verdict for each device.
#include "inventory/verdict.h"

#include <cstring>

#include "app/firmware.h"
#include "app/query.h"
#include "platform/platform.h"

PackagePlan ReadPackagePlan()
{
    PackagePlan plan;
    if (GetPackageInfo()->state == PACKAGE_NONE) {
        return plan;
    }
    if (const char* failure = LoadPackageImages()) {
        plan.problem = failure;
        return plan;
    }
    return LoadedPackagePlan();
}

PackagePlan LoadedPackagePlan()
{
    PackagePlan plan;
    const ProductEntry* product = IdentifyProduct(TargetImage.header.bytes);
    plan.usable = true;
    plan.displayName = product != nullptr ? product->displayName : "ODM-Product";
    plan.family = product != nullptr ? product->family : ProductFamily::adapter;
    plan.targetVersion = ImageVersion(TargetImage);
    plan.twoStage = TransitionImage.bytes != nullptr;
    if (plan.twoStage) {
        plan.transitionVersion = ImageVersion(TransitionImage);
    }
    return plan;
}

enum ProductFamily DeviceFamily(const char* productName)
{
    for (const ProductEntry& row : ProductTable) {
        std::string names = row.displayName;
        if (stricmp(row.displayName, productName) == 0) {
            return row.family;
        }
        for (std::size_t start = 0; start <= names.size();) {
            std::size_t end = names.find('/', start);
            end = end == std::string::npos ? names.size() : end;
            if (stricmp(names.substr(start, end - start).c_str(), productName) == 0) {
                return row.family;
            }
            start = end + 1;
        }
    }
    return ProductFamily::adapter;
}

std::string PackageVerdict(const PackagePlan& plan, const struct DeviceInfo& values)
{
    if (DeviceFamily(values.productName) != plan.family) {
        return OtherProductVerdict;
    }
    if (plan.targetVersion == values.softwareVersion) {
        return AlreadyCurrentVerdict;
    }
    if (plan.twoStage && NeedsTransition(values.softwareVersion, plan.transitionVersion.c_str())) {
        return "two stages via " + plan.transitionVersion;
    }
    return "upgrade to " + plan.targetVersion;
}
