// The simulated device's TFTP client (RFC 1350 with the options of RFC 2347, 2348 and 2349),
// its fault modes, and the real clients it can use instead.
#include "device.h"

namespace device {

bool FetchImage(const TftpTarget&, std::vector<unsigned char>&, std::string& reason) {
    reason = "not-built";
    return false;
}

}  // namespace device
