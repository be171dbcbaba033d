// The tool's main: the process start with the dialog run's entry point, the scan, and the check of
// --only-needed for the answerer.
#include <cstring>

#include "app/entry.h"
#include "app/firmware.h"
#include "inventory/only_needed.h"
#include "inventory/scan.h"
#include "launcher/start.h"
#include "ui/resource_script.h"
#include "unattended/answerer.h"

namespace {

// The product and version as start-up reads them from an image's 128-byte header; an image shorter
// than that is read as if padded with zeros.
ImageFacts DescribeImage(const unsigned char* bytes, std::size_t size)
{
    ImageHeader header{};
    std::memcpy(header.bytes, bytes, size < sizeof header.bytes ? size : sizeof header.bytes);
    const ProductEntry* product = IdentifyProduct(header.bytes);
    const char* version = reinterpret_cast<const char*>(header.bytes + ImageVersionOffset);
    ImageFacts facts;
    facts.displayName = product != nullptr ? product->displayName : "ODM-Product";
    facts.family = product != nullptr && product->family == ProductFamily::phone ? "phone" : "adapter";
    facts.version.assign(version, strnlen(version, ImageHeaderSize - ImageVersionOffset));
    return facts;
}

}  // namespace

int main(int argc, char** argv)
{
    SetOnlyNeededCheck(LeaveDeviceAsItIs);
    StartUpgradeTool(argc, argv, {&TeloqResourceScript, WinMain, DescribeImage, RunScan});
}
