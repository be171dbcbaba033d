// The rule for each of the IP address control's four fields, shared by every backend's control: up
// to three digits with a value from 0 to 255. A digit that would make a field larger is refused with
// a message naming the range, and the field keeps the focus for correction.
#pragma once

#include <string>

inline constexpr int addressFieldMaximum = 255;
inline constexpr const char* addressFieldRefusalCaption = "Invalid Entry";

// The value of a field's digits (no digits: 0); above 255 it is the value as written, not capped.
int AddressFieldValue(const std::string& digits);
// Whether the digits are a field the control keeps: at most three digits, at most 255.
bool AddressFieldAccepts(const std::string& digits);
// The message for refused digits, for example "300 is not a valid entry: each part of the address
// is a number from 0 to 255."
std::string AddressFieldRefusal(const std::string& digits);
