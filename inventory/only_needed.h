// --devices FILE --only-needed: the devices that need no upgrade, decided before the fleet runs.
#pragma once

#include "platform/unattended/fleet.h"

// Asks each device of the plan for its page as the scan does, with the device's own credentials
// or the run's (a password file or TELOQ_PASSWORD; a password still to be asked is not known yet,
// so a device that wants one is left to its run). A device already on the package's target version
// is decided "already current", one of the other product family "skipped"; both with status 0.
// Every other device, and every device when the package cannot be used, is left to its run.
void DecideNeededDevices(FleetPlan* plan);
