// The terminal backend (being written).
#include "platform/backend.h"

Backend* StartTerminalBackend()
{
    return nullptr;
}
