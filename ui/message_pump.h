// The message pump of the modeless dialogs, whose creators poll them between their own steps.
#pragma once

#include "platform/platform.h"

// Takes one waiting message of the dialog, translates and dispatches it; false when none waited.
bool DispatchOneMessage(HWND dialog);
// Dispatches every waiting message of the dialog, until none is left.
void DispatchWaitingMessages(HWND dialog);
