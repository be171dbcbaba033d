// The tool's compiled-in resource script: the ten dialog templates and the two icons.
#pragma once

#include "platform/resources.h"

extern const ResourceScript TeloqResourceScript;
