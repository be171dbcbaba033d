// The process start: the command line, the TFTP port, the resource script, the user-interface
// backend, then the entry point.
#include "launcher/start.h"

#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/firmware.h"
#include "cli/command_line.h"
#include "inventory/scan.h"
#include "launcher/backend_choice.h"
#include "launcher/package_info.h"
#include "launcher/tool_options.h"
#include "package/reader.h"
#include "platform/port_helper.h"
#include "platform/system.h"
#include "platform/window.h"
#include "tftp/listener.h"
#include "unattended/unattended.h"

const char* const InstalledToolPath = TELOQ_INSTALLED_TOOL;

namespace {

// The listener's ports, "69 to 168", for the texts that name them.
const std::string TftpPortRange =
    std::to_string(FirstTftpPort) + " to " + std::to_string(FirstTftpPort + TftpPortCount - 1);

const std::string PortHelp =
    "The TFTP server needs one of the UDP ports " + TftpPortRange +
    ", which Linux gives only to privileged\n"
    "programs. This tool holds none: the Debian package grants it to a small helper,\n" TELOQ_INSTALLED_PORT_HELPER
    ", which binds the port for the installed tool.\n"
    "A package started by itself without the right hands itself over to the installed tool.\n"
    "\n" +
    std::string(UnattendedHelp) + "\n" + ScanHelp +
    "\n"
    "Exit status: 0 after the dialogs, whatever their outcome, and after --help, --version and --info;\n"
    "1 when PACKAGE cannot be read or holds no usable package (--info), or when no TFTP port can be\n"
    "had; 2 for a wrong option.\n";

const std::string UpgradeSynopsis =
    std::string(
        "[--info] [PACKAGE] [--device A.B.C.D | --devices FILE] [--yes | --dry-run] [OPTIONS]\n"
        "       teloq-upgrade ") +
    ScanSynopsis;

const ProgramInfo UpgradeProgram = {
    "teloq-upgrade",
    TELOQ_VERSION,
    UpgradeSynopsis.c_str(),
    "Upgrades the firmware of a Teloq telephone adapter or IP desk phone. A chain of dialogs asks for\n"
    "the device's address, the PC address that faces it and the device's password, then the device\n"
    "fetches the firmware by TFTP from this PC. A package (this program with firmware appended) runs\n"
    "its own images; the installed generic tool runs the images of the PACKAGE file it is given.",
    PortHelp.c_str(),
};

const std::vector<OptionEntry>& UpgradeOptions = ToolOptionTable();

// Selects the backend for this run: the terminal one when standard input and output are a terminal
// and it can be set up, otherwise the headless one that writes message boxes to standard error.
void SelectRunBackend()
{
    Backend* backend = ChooseBackend();
    if (backend == nullptr) {
        // Nobody can see a dialog: say so, report failures on standard error, and end with 0 at
        // the first dialog that would wait for a user.
        std::fprintf(stderr,
                     "teloq-upgrade needs a terminal or a desktop: run it in a terminal window, with standard "
                     "input and output on the terminal and TERM naming its type, or on a desktop whose "
                     "display ($WAYLAND_DISPLAY or $DISPLAY) it can open.\n");
        backend = HeadlessBackend(false);
    }
    SelectBackend(backend);
}

// False, with errno set, unless the path names a regular file this process can read.
bool ReadableFile(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return access(path.c_str(), R_OK) == 0;
}

std::string OwnExecutablePath()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string("/proc/self/exe");
}

// Whether this process may bind one of the TFTP ports 69 to 168 itself. The kernel checks the
// privilege before it looks at the address, so a refusal other than EACCES (a port in use) is the
// listener's business, which moves on to the next port and reports its own failure.
bool CanBindTftpPort()
{
    for (int port = FirstTftpPort; port < FirstTftpPort + TftpPortCount; ++port) {
        int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (probe < 0) {
            return true;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        int result = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int error = errno;
        close(probe);
        if (result == 0 || error != EACCES) {
            return true;
        }
    }
    return false;
}

// Whether the file carries cap_net_bind_service as permitted and effective ("+ep"): its
// security.capability attribute, any revision of the format.
bool HasBindCapability(const char* path)
{
    vfs_ns_cap_data data{};
    ssize_t length = getxattr(path, "security.capability", &data, sizeof data);
    if (length < static_cast<ssize_t>(sizeof(std::uint32_t) * 3)) {
        return false;
    }
    std::uint32_t magic = data.magic_etc;  // little-endian on every host this runs on
    return (magic & VFS_CAP_FLAGS_EFFECTIVE) != 0 && (data.data[0].permitted & CAP_TO_MASK(CAP_NET_BIND_SERVICE)) != 0;
}

// Whether the port helper gives this process a TFTP port: it binds the first one (closed again at
// once), or finds it taken, which the listener then passes over as it does any port in use.
bool HelperGivesTftpPort(const char* helper)
{
    int probe = PortFromHelper(helper, INADDR_ANY, FirstTftpPort);
    if (probe >= 0) {
        close(probe);
        return true;
    }
    return errno == EADDRINUSE;
}

bool SameFile(const char* a, const char* b)
{
    struct stat first {};
    struct stat second {};
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Replaces this process with the installed tool, given the package and the options of this run.
// Returns only when the exec fails.
void HandOver(const std::string& packagePath, const CommandLine& line)
{
    std::vector<std::string> arguments = {InstalledToolPath};
    for (const auto& [name, value] : line.values) {
        arguments.push_back(value.empty() ? name : name + "=" + value);
    }
    arguments.push_back("--");
    arguments.push_back(packagePath);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    execv(InstalledToolPath, argv.data());
}

// The early notice: what the person can do so that the TFTP server gets its port. The right goes
// to the installed helper alone: a file that loads the terminal and desktop libraries is never
// told to hold it.
std::string PortNotice()
{
    std::string text = "This program cannot open a TFTP server port (UDP " + TftpPortRange +
                       "): Linux gives these ports only to privileged programs, and the device fetches its firmware "
                       "from one of them.\n\n";
    if (access(InstalledToolPath, X_OK) != 0) {
        text += "Install the teloq-upgrade Debian package once (sudo apt install ./" TELOQ_PACKAGE_FILE
                "): a package started afterwards hands itself over to the installed tool, whose small "
                "helper binds the port for it.";
    } else {
        text += std::string("The installed ") + InstalledToolPath + " cannot open one either: its helper " +
                InstalledPortHelperPath +
                " lacks that right, or this system withholds it. Grant the helper the right once (the Debian "
                "package does so where the file system can hold it):\n\nsudo setcap cap_net_bind_service=+ep " +
                InstalledPortHelperPath;
    }
    return text;
}

}  // namespace

int PlatformMain(int argc, char** argv, const ResourceScript* script, EntryPoint entry)
{
    SetResourceScript(script);
    SelectRunBackend();
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    int result = entry(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWNORMAL);
    ExitProcess(static_cast<UINT>(result));
}

void StartUpgradeTool(int argc, char** argv, const ToolStart& start)
{
    CommandLine line = ParseCommandLine(argc, argv, UpgradeProgram, UpgradeOptions, true);
    std::vector<std::string> ranges = TakeScanRanges(&line);
    if (line.positional.size() > 1) {
        ExitWithUsageError(UpgradeProgram, UpgradeOptions, "one PACKAGE at most");
    }
    std::string packagePath = OwnExecutablePath();
    if (!line.positional.empty()) {
        packagePath = line.positional[0];
        if (!ReadableFile(packagePath)) {
            std::fprintf(stderr, "%s: %s: %s\n", UpgradeProgram.name, packagePath.c_str(), std::strerror(errno));
            std::exit(1);
        }
        UsePackageFile(packagePath.c_str());
    }
    if (line.Has("--info")) {
        std::fflush(stdout);
        std::exit(PrintPackageInfo(UpgradeProgram.name, start.describeImage, packagePath));
    }
    if (line.Has("--scan")) {
        start.scan(line, ranges, UpgradeProgram, UpgradeOptions);
    }

    // Before the backend touches the terminal: the hand-over replaces this process, when the
    // installed helper (or the installed tool itself) holds the right. The installed tool never hands
    // over to itself: it asks the helper for each port, and where the helper gives none (a system
    // that withholds its capability) the run ends in the notice, as a package's does without one.
    bool portAvailable = CanBindTftpPort();
    bool installedTool = SameFile(InstalledToolPath, "/proc/self/exe");
    if (!portAvailable && !installedTool &&
        (HasBindCapability(InstalledPortHelperPath) || HasBindCapability(InstalledToolPath))) {
        HandOver(packagePath, line);
    }
    if (!portAvailable && installedTool && HelperGivesTftpPort(InstalledPortHelperPath)) {
        UsePortHelper(InstalledPortHelperPath);
        portAvailable = true;
    }

    SetResourceScript(start.script);
    if (UnattendedRequested(argc, argv)) {
        if (!portAvailable) {
            std::fprintf(stderr, "%s\n", PortNotice().c_str());
            std::exit(1);
        }
        RunUnattended(line, UpgradeProgram, UpgradeOptions, start.entry);
    }
    SelectRunBackend();
    if (!portAvailable) {
        MessageBoxA(nullptr, PortNotice().c_str(), "Teloq Firmware Upgrade: no TFTP port", MB_OK | MB_TASKMODAL);
        ExitProcess(1);
    }
    char noCommandLine[] = "";
    int result = start.entry(GetModuleHandleA(nullptr), nullptr, noCommandLine, SW_SHOWNORMAL);
    ExitProcess(static_cast<UINT>(result));
}
