// The answerer's check for --only-needed, by the verdict the scan gives.
#include "inventory/only_needed.h"

#include <cstring>

#include "inventory/verdict.h"
#include "platform/display_text.h"

namespace {

std::string FamilyWord(enum ProductFamily family)
{
    return family == ProductFamily::phone ? "phone" : "adapter";
}

}  // namespace

bool LeaveDeviceAsItIs(const std::string& productName, const std::string& softwareVersion, std::string* result,
                       std::string* message)
{
    struct DeviceInfo values {};
    std::strncpy(values.productName, productName.c_str(), sizeof values.productName - 1);
    std::strncpy(values.softwareVersion, softwareVersion.c_str(), sizeof values.softwareVersion - 1);
    PackagePlan package = LoadedPackagePlan();
    std::string verdict = PackageVerdict(package, values);
    std::string product = DisplayText(productName);
    if (verdict == AlreadyCurrentVerdict) {
        *result = AlreadyCurrentVerdict;
        *message = product + " already runs " + DisplayText(softwareVersion);
        return true;
    }
    if (verdict == OtherProductVerdict) {
        *result = "skipped";
        *message = "other product: " + product + " (" + FamilyWord(DeviceFamily(values.productName)) +
                   "), the package is for " + package.displayName + " (" + FamilyWord(package.family) + ")";
        return true;
    }
    return false;
}
