// The IP address control's field rule: 0 to 255, refused with a message naming the range.
#include "platform/controls/address_field.h"

int AddressFieldValue(const std::string& digits)
{
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9' || value > 99999) {
            break;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

bool AddressFieldAccepts(const std::string& digits)
{
    return digits.size() <= 3 && AddressFieldValue(digits) <= addressFieldMaximum;
}

std::string AddressFieldRefusal(const std::string& digits)
{
    return digits + " is not a valid entry: each part of the address is a number from 0 to " +
           std::to_string(addressFieldMaximum) + ".";
}
