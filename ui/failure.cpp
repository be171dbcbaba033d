// The failure box.
#include "ui/failure.h"

#include "platform/platform.h"

void ReportFailure(const char* text)
{
    MessageBoxA(nullptr, text, FailureCaption, MB_TASKMODAL | MB_OK);
}

void ReportFailureAndExit(const char* text)
{
    ReportFailure(text);
    ExitProcess(0);
}
