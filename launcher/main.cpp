// The tool's main: the process start with the dialog run's entry point, the scan, and the check of
// --only-needed for the answerer.
#include "app/entry.h"
#include "app/image_facts.h"
#include "inventory/only_needed.h"
#include "inventory/scan.h"
#include "launcher/start.h"
#include "ui/resource_script.h"
#include "unattended/answerer.h"

int main(int argc, char** argv)
{
    SetOnlyNeededCheck(LeaveDeviceAsItIs);
    StartUpgradeTool(argc, argv, {&TeloqResourceScript, WinMain, DescribeImage, RunScan});
}
