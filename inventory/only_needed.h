// --only-needed: at the confirmation, a device that the package would leave as it is.
#pragma once

#include <string>

// For the answerer: true, with the outcome's result and message, when the package this run has
// loaded would not upgrade a device of that product name and software version: "already current"
// (the target version) or "skipped" (a device of the other product family).
bool LeaveDeviceAsItIs(const std::string& productName, const std::string& softwareVersion, std::string* result,
                       std::string* message);
