// Fuzzes the device information page: UpdateDeviceInfo on whole replies, and ExtractLabeledValue
// with each label and a limit from the input into a buffer of exactly limit + 1 bytes.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tests/fuzz/text_input.h"
#include "web/device_page.h"

namespace {

const char* const Labels[] = {
    "Product Name:", "MAC Address:", "Software Version:", "Hardware Version:", "Serial Number:"};

[[noreturn]] void Fault(const char* what)
{
    std::fprintf(stderr, "device page fault: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the limit of the single extraction: 0 to 255.
    const int limit = data[0];
    auto page = fuzz_text::Text(data + 1, size - 1);

    UpdateDeviceInfo(page.get());
    using fuzz_text::Terminated;
    if (!Terminated(DeviceInfo.productName) || !Terminated(DeviceInfo.macAddress) ||
        !Terminated(DeviceInfo.softwareVersion) || !Terminated(DeviceInfo.hardwareVersion) ||
        !Terminated(DeviceInfo.serialNumber)) {
        Fault("a DeviceInfo field lost its NUL");
    }

    for (const char* label : Labels) {
        std::unique_ptr<char[]> out(new char[static_cast<std::size_t>(limit) + 1]);
        char* value = ExtractLabeledValue(page.get(), label, out.get(), limit);
        if (value == nullptr) {
            continue;
        }
        std::size_t length = std::strlen(value);
        if (value != out.get() || length > static_cast<std::size_t>(limit) || std::strchr(value, '<') != nullptr ||
            std::strstr(page.get(), value) == nullptr) {
            Fault("a value that is not a piece of the page up to its limit");
        }
    }
    return 0;
}
