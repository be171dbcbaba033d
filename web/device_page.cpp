// The device information page: five labelled values read from the raw reply text.
#include "web/device_page.h"

#include <cstring>

#include "platform/platform.h"

// All empty at start; only UpdateDeviceInfo writes it, on the worker of the request in flight.

namespace {

// The labels in the order they are read, each with the field it fills.
struct LabeledField {
    const char* label;
    char (DeviceInfo::*field)[128];
};

const LabeledField kLabeledFields[] = {
    {"Product Name:", &DeviceInfo::productName},         {"MAC Address:", &DeviceInfo::macAddress},
    {"Software Version:", &DeviceInfo::softwareVersion}, {"Hardware Version:", &DeviceInfo::hardwareVersion},
    {"Serial Number:", &DeviceInfo::serialNumber},
};

}  // namespace

// The page carries each value after its label and one or more tags:
//
//   <tr><td>Software Version:</td><td>4.1.15</td></tr>
//
// The value is the text behind the first '>' after the label that is not directly followed by '<',
// up to the next '<'. Nothing is decoded or trimmed.
char* ExtractLabeledValue(const char* page, const char* label, char* out, int limit)
{
    const char* found = std::strstr(page, label);
    if (found == nullptr) return nullptr;
    const char* close = std::strchr(found + std::strlen(label), '>');
    if (close == nullptr) return nullptr;
    const char* position = close + 1;
    // Tags that stand directly one after another are passed over.
    while (*position == '<') {
        close = std::strchr(position, '>');
        if (close == nullptr) return nullptr;
        position = close + 1;
    }
    int length = 0;
    while (length < limit && position[length] != '\0' && position[length] != '<') {
        out[length] = position[length];
        ++length;
    }
    out[length] = '\0';
    return out;
}

int ReadDeviceValues(const char* reply, struct DeviceInfo* values)
{
    int found = 0;
    for (const LabeledField& entry : kLabeledFields) {
        found += ExtractLabeledValue(reply, entry.label, values->*entry.field, 127) != nullptr ? 1 : 0;
    }
    return found;
}

void UpdateDeviceInfo(const char* reply)
{
    ReadDeviceValues(reply, &DeviceInfo);
}
