// The devices of a fleet that need no upgrade, found with the scan's probes.
#include "inventory/only_needed.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <utility>

#include "inventory/probe.h"
#include "inventory/ranges.h"
#include "inventory/verdict.h"
#include "platform/display_text.h"
#include "platform/unattended/unattended.h"
#include "state/address.h"

namespace {

std::uint32_t AddressOf(const std::string& text)
{
    std::uint32_t address = 0;
    ParseDottedAddress(text.c_str(), &address);
    return address;
}

std::string FamilyWord(enum ProductFamily family)
{
    return family == ProductFamily::phone ? "phone" : "adapter";
}

}  // namespace

void DecideNeededDevices(FleetPlan* plan)
{
    PackagePlan package = ReadPackagePlan();
    if (!package.usable) {
        return;
    }
    std::string runPassword;
    std::string error;
    if (!plan->passwordFile.empty()) {
        ReadPasswordFile(plan->passwordFile, &runPassword, &error);
    } else if (const char* variable = std::getenv("TELOQ_PASSWORD")) {
        runPassword = variable;
    }
    // The devices grouped by their credentials, each group probed at once.
    std::map<std::pair<std::string, std::string>, std::vector<FleetDevice*>> groups;
    for (FleetDevice& device : plan->devices) {
        std::string password = runPassword;
        if (!device.passwordFile.empty() && !ReadPasswordFile(device.passwordFile, &password, &error)) {
            continue;
        }
        groups[{device.user.empty() ? plan->user : device.user, password}].push_back(&device);
    }
    const std::atomic<bool> never{false};
    for (auto& [credentials, devices] : groups) {
        std::vector<std::uint32_t> addresses;
        for (const FleetDevice* device : devices) {
            addresses.push_back(AddressOf(device->address));
        }
        ProbeSettings settings;
        settings.user = credentials.first;
        settings.password = credentials.second;
        ProbeTotals totals;
        for (const ProbeFind& find : ProbeAddresses(
                 addresses, settings, never, [](const ProbeProgress&) {}, &totals)) {
            if (find.result != ProbeResult::device) {
                continue;
            }
            std::string verdict = PackageVerdict(package, find.values);
            for (FleetDevice* device : devices) {
                if (AddressOf(device->address) != find.address) {
                    continue;
                }
                std::string product = DisplayText(find.values.productName);
                std::string version = DisplayText(find.values.softwareVersion);
                device->versionBefore = version;
                if (verdict == AlreadyCurrentVerdict) {
                    device->decided = true;
                    device->result = AlreadyCurrentVerdict;
                    device->message = product + " at " + device->address + " already runs " + version;
                } else if (verdict == OtherProductVerdict) {
                    device->decided = true;
                    device->result = "skipped";
                    device->message = "other product: " + product + " (" +
                                      FamilyWord(DeviceFamily(find.values.productName)) + ") at " + device->address +
                                      ", the package is for " + package.displayName + " (" +
                                      FamilyWord(package.family) + ")";
                }
            }
        }
    }
}
