// The process start: the resource script, the user-interface backend, then the tool's entry point.
#include "app/entry.h"
#include "platform/start.h"
#include "ui/resource_script.h"

int main(int argc, char** argv)
{
    return PlatformMain(argc, argv, &TeloqResourceScript, WinMain);
}
