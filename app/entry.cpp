// The tool's entry point: start-up, then the device query sequence.
#include "app/query.h"
#include "app/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    AppInstance = instance;
    StartUp();
    RunDeviceQuery();
    return 0;
}
