// The tool's compiled-in resource script: the ten dialog templates and the two icons.
#pragma once

#include "platform/resources.h"

extern const ResourceScript TeloqResourceScript;

// The two group icons (106 and 286) with their images, defined in ui/icons.cpp.
extern const IconTemplate TeloqIcons[2];
