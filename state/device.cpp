// The device values, zero until the first request fills them.
#include "state/device.h"

struct DigestState DigestState;
struct DeviceInfo DeviceInfo;
char PageBuffer[PageBufferSize];
