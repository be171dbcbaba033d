// The platform the system is written for: everything the system's code calls.
#pragma once

#include "platform/crt.h"
#include "platform/resources.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "platform/types.h"
#include "platform/window.h"
