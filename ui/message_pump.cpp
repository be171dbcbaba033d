// The message pump of the modeless dialogs.
#include "ui/message_pump.h"

bool DispatchOneMessage(HWND dialog)
{
    MSG message;
    if (!PeekMessageA(&message, dialog, 0, 0, PM_REMOVE)) {
        return false;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
    return true;
}

void DispatchWaitingMessages(HWND dialog)
{
    while (DispatchOneMessage(dialog)) {}
}
