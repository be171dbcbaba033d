// The Windows tool's front door: a console program, so that cmd.exe and PowerShell wait for it and
// see its output and exit status. Its command line: --help, --version, --info, an optional PACKAGE
// whose images are run instead of this executable's own, --scan, and the unattended mode's options;
// then the dialogs, worked by a person or by the answerer. Started from Explorer it lets go of the
// console Windows made for it before the first dialog.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/image_facts.h"
#include "cli/command_line.h"
#include "inventory/only_needed.h"
#include "inventory/scan.h"
#include "launcher/package_info.h"
#include "launcher/tool_options.h"
#include "package/reader.h"
#include "unattended/answerer.h"
#include "unattended/unattended.h"

namespace {

const std::string WindowsHelp = std::string(
                                    "The device fetches the firmware from UDP port 69 of this PC: Windows Defender "
                                    "Firewall asks once\n"
                                    "whether to allow the program on private networks; allow it.\n"
                                    "\n") +
                                UnattendedHelp + "\n" + ScanHelp +
                                "\n"
                                "Exit status: 0 after the dialogs, whatever their outcome, and after --help, "
                                "--version and --info;\n"
                                "1 when PACKAGE cannot be read or holds no usable package (--info); 2 for a "
                                "wrong option.\n";

const std::string WindowsSynopsis =
    std::string("[--info] [PACKAGE] [--device A.B.C.D] [--yes | --dry-run] [OPTIONS]\n       teloq-upgrade ") +
    ScanSynopsis;

const ProgramInfo WindowsProgram = {
    "teloq-upgrade",
    TELOQ_VERSION,
    WindowsSynopsis.c_str(),
    "Upgrades the firmware of a Teloq telephone adapter or IP desk phone. A chain of dialogs asks for\n"
    "the device's address, the PC address that faces it and the device's password, then the device\n"
    "fetches the firmware by TFTP from this PC. A package (this program with firmware appended) runs\n"
    "its own images; given a PACKAGE file, it runs that package's images instead.",
    WindowsHelp.c_str(),
};

const std::vector<OptionEntry>& WindowsOptions = ToolOptionTable();

// A console of our own (no other process attached: a double-click) is closed; a shell's stays.
void ReleaseOwnConsole()
{
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1) {
        FreeConsole();
    }
}

bool ReadableFile(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    CommandLine line = ParseCommandLine(argc, argv, WindowsProgram, WindowsOptions, true);
    std::vector<std::string> ranges = TakeScanRanges(&line);
    if (line.positional.size() > 1) {
        ExitWithUsageError(WindowsProgram, WindowsOptions, "one PACKAGE at most");
    }
    std::string packagePath = ThisExecutableFile();
    if (!line.positional.empty()) {
        packagePath = line.positional[0];
        if (!ReadableFile(packagePath)) {
            std::fprintf(stderr, "%s: %s: cannot read this file\n", WindowsProgram.name, packagePath.c_str());
            return 1;
        }
        UsePackageFile(packagePath.c_str());
    }
    if (line.Has("--info")) {
        int status = PrintPackageInfo(WindowsProgram.name, DescribeImage, packagePath);
        std::fflush(nullptr);
        return status;
    }
    if (line.Has("--scan")) {
        RunScan(line, ranges, WindowsProgram, WindowsOptions);
    }
    if (UnattendedRequested(argc, argv)) {
        SetOnlyNeededCheck(LeaveDeviceAsItIs);
        RunUnattended(line, WindowsProgram, WindowsOptions, WinMain);
    }
    ReleaseOwnConsole();
    return WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
}
