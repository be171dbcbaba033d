// The Debian package as installed on this machine (the ctest fixture installs it with dpkg and
// purges it afterwards): its files, man pages, desktop entry and the one capability, on the port
// helper, lintian's verdict, and a normal user's run inside this private network namespace: a
// downloaded package hands itself over to the installed tool, which holds no capability and gets
// port 69 from the helper, and upgrades the simulated device there; a library planted as a
// graphics driver finds no right in the tool; without the helper's capability, or without the
// installed tool, the notice comes before any dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/port_helper.h"
#include "tests/support/as_nobody.h"
#include "tests/support/run_command.h"
#include "tests/support/simulated_device.h"
#include "tests/support/tmux_terminal.h"

namespace {

const char* const InstalledTool = "/usr/bin/teloq-upgrade";
const char* const InstalledHelper = "/usr/libexec/teloq-upgrade/teloq-port-helper";
// How the tests become a normal user: nobody, without supplementary groups.
const std::string AsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

CommandResult Sh(const std::string& command, const ScratchDirectory& dir)
{
    return RunCommand({"/bin/sh", "-c", command}, dir.path);
}

std::string DebianPackage()
{
    for (const auto& entry : std::filesystem::directory_iterator(BUILD_DIR)) {
        std::string name = entry.path().filename();
        if (name.rfind("teloq-upgrade_", 0) == 0 && entry.path().extension() == ".deb") return entry.path();
    }
    return "";
}

// A package as a person downloads it: the generic tool with the sample firmware, in a folder that
// the normal user can read.
std::string MakePackage(const ScratchDirectory& dir)
{
    chmod(dir.path.c_str(), 0755);
    std::string image = MakeSampleImage(dir, "target.bin", {"--firmware-version", "4.1.15"});
    CommandResult made = RunCommand(
        {TELOQ_PACKAGE, "--tool", TELOQ_UPGRADE, "--target", image, "--output", dir / "teloq-4400"}, dir.path);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    chmod((dir / "teloq-4400").c_str(), 0755);
    return dir / "teloq-4400";
}

// Takes the helper's capability away for the test's length and gives it back however the test ends.
struct CapabilityRemoved {
    CapabilityRemoved() { ok = std::system((std::string("setcap -r ") + InstalledHelper).c_str()) == 0; }
    ~CapabilityRemoved() { std::system((std::string("setcap cap_net_bind_service=+ep ") + InstalledHelper).c_str()); }
    bool ok;
};

// Whether the status lines of a process (/proc/PID/status) show no capability in its inheritable,
// permitted, effective and ambient sets.
::testing::AssertionResult HoldsNoCapability(const std::string& status)
{
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        if (("\n" + status).find("\n" + std::string(set) + ":\t0000000000000000\n") == std::string::npos) {
            return ::testing::AssertionFailure() << set << " is not empty:\n" << status;
        }
    }
    return ::testing::AssertionSuccess();
}

// The installed helper asked by nobody (a child process that becomes nobody, without supplementary
// groups): its reply, and " with a socket" when a descriptor came with it.
std::string AskedByNobody(const std::string& request)
{
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string answer = "cannot become nobody";
        if (BecomeNobody()) {
            PortHelperReply reply = AskPortHelper(InstalledHelper, request);
            answer = reply.text + (reply.fd >= 0 ? " with a socket" : "");
        }
        ssize_t written = write(fds[1], answer.data(), answer.size());
        _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return answer;
}

TEST(Installed, FilesManPagesDesktopEntryAndTheCapability)
{
    ScratchDirectory dir;
    const std::vector<std::string> files = {"/usr/bin/teloq-upgrade",
                                            InstalledHelper,
                                            "/usr/bin/teloq-package",
                                            "/usr/bin/teloq-sample-image",
                                            "/usr/bin/teloq-device",
                                            "/usr/share/man/man1/teloq-upgrade.1.gz",
                                            "/usr/share/man/man1/teloq-package.1.gz",
                                            "/usr/share/man/man1/teloq-sample-image.1.gz",
                                            "/usr/share/man/man1/teloq-device.1.gz",
                                            "/usr/share/applications/teloq-upgrade.desktop",
                                            "/usr/share/icons/hicolor/scalable/apps/teloq-upgrade.svg",
                                            "/usr/share/doc/teloq-upgrade/copyright",
                                            "/usr/share/doc/teloq-upgrade/changelog.gz"};
    std::string listed = Sh("dpkg -L teloq-upgrade", dir).out;
    for (const std::string& file : files) {
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
        EXPECT_NE(listed.find(file + "\n"), std::string::npos) << file;
    }
    EXPECT_TRUE(std::filesystem::is_directory("/etc/teloq-upgrade/keys"));
    EXPECT_NE(listed.find("/etc/teloq-upgrade/keys\n"), std::string::npos);

    // The right to bind the TFTP port, set by postinst on the helper; on no other file of the package.
    EXPECT_EQ(Sh("dpkg -L teloq-upgrade | xargs getcap", dir).out,
              std::string(InstalledHelper) + " cap_net_bind_service=ep\n");
    for (const char* program : {InstalledTool, InstalledHelper}) {
        struct stat status {};
        ASSERT_EQ(stat(program, &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0755u) << program;
        EXPECT_EQ(status.st_uid, 0u) << program;
    }
    // The helper loads nothing but the C library.
    std::string needed = Sh(std::string("readelf -d -W ") + InstalledHelper + " | grep NEEDED", dir).out;
    EXPECT_NE(needed.find("Shared library: [libc.so.6]\n"), std::string::npos) << needed;
    EXPECT_EQ(needed.find('\n'), needed.size() - 1) << needed;

    // The carried tool as every package carries it: no symbol table, no debug sections.
    std::string sections = Sh(std::string("readelf -S -W ") + InstalledTool, dir).out;
    EXPECT_NE(sections.find(".text"), std::string::npos) << sections;
    EXPECT_EQ(sections.find(".debug_"), std::string::npos) << sections;
    EXPECT_EQ(sections.find(".symtab"), std::string::npos) << sections;
    EXPECT_EQ(Sh(std::string(InstalledTool) + " --version", dir).out, "teloq-upgrade " TELOQ_VERSION "\n");

    CommandResult desktop = Sh("desktop-file-validate /usr/share/applications/teloq-upgrade.desktop", dir);
    EXPECT_EQ(desktop.exitCode, 0) << desktop.out << desktop.err;
    EXPECT_EQ(desktop.out + desktop.err, "");
    std::string entry = ReadWholeFile("/usr/share/applications/teloq-upgrade.desktop");
    EXPECT_NE(entry.find("\nExec=teloq-upgrade %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=teloq-upgrade\n"), std::string::npos) << entry;
}

// Through anything installed a normal user binds nothing but a UDP socket on a free TFTP port of this
// PC: the helper is the one file with a capability, and it refuses TCP, the ports outside 69 to 168
// and the ports of other UDP services.
TEST(Installed, ANormalUserGetsOnlyATftpPortFromTheHelper)
{
    const std::string asked[][2] = {
        {"tcp 0.0.0.0 22", "refused only UDP sockets are given out"},
        {"tcp 127.0.0.1 443", "refused only UDP sockets are given out"},
        {"udp 0.0.0.0 22", "refused UDP port 22 is not a TFTP port of this tool (69 to 168)"},
        {"udp 127.0.0.1 1023", "refused UDP port 1023 is not a TFTP port of this tool (69 to 168)"},
        {"udp 127.0.0.1 123", "service UDP port 123 belongs to ntp in /etc/services"},
        {"udp 10.0.0.1 69", "refused 10.0.0.1 is not an address of this PC"},
        {"udp 127.0.0.1 69", "bound 127.0.0.1:69 with a socket"},
    };
    for (const auto& [request, reply] : asked) {
        EXPECT_EQ(AskedByNobody(request), reply) << request;
    }
}

// A normal user plants a library as the graphics driver and the EGL vendor, and starts the tool on a
// desktop (a virtual screen of the test's own), directly and as a downloaded package that hands
// itself over: the library runs inside the process that loads GTK, and finds there no capability and
// no way to bind TCP port 22.
TEST(Installed, ALibraryPlantedAsAGraphicsDriverFindsNoRightInTheTool)
{
    ScratchDirectory dir;
    std::string package = MakePackage(dir);
    std::string drivers = dir / "drivers";
    std::filesystem::create_directory(drivers);
    ASSERT_EQ(chown(drivers.c_str(), 65534, 65534), 0);
    for (const char* name : {"libattack.so", "swrast_dri.so"}) {
        std::filesystem::copy_file(DRIVER_ATTACK, drivers + "/" + name);
    }
    WriteWholeFile(drivers + "/vendor.json", "{\"file_format_version\": \"1.0.0\", \"ICD\": {\"library_path\": \"" +
                                                 drivers + "/libattack.so\"}}\n");
    std::string report = drivers + "/report";
    std::string attack = "env -u GSK_RENDERER GTK_A11Y=none TELOQ_UI=desktop LIBGL_DRIVERS_PATH=" + drivers +
                         " __EGL_VENDOR_LIBRARY_FILENAMES=" + drivers + "/vendor.json TELOQ_ATTACK_REPORT=" + report +
                         " timeout 30 ";
    for (const std::string& program : {std::string(InstalledTool) + " " + package, package}) {
        SCOPED_TRACE(program);
        std::filesystem::remove(report);
        CommandResult run =
            Sh(std::string(DESKTOP_SESSION) + " sh -c " + tmux_terminal::Quoted(AsNobody + attack + program), dir);
        std::string seen = ReadWholeFile(report);
        ASSERT_NE(seen.find("gtk loaded\n"), std::string::npos) << seen << run.out << run.err;
        EXPECT_TRUE(HoldsNoCapability(seen));
        EXPECT_NE(seen.find("tcp 22 Permission denied\n"), std::string::npos) << seen;
    }
}

// Each man page, as man shows it, names its program and every option that program's --help lists.
TEST(Installed, ManPagesCarryEveryOptionOfTheirProgram)
{
    ScratchDirectory dir;
    for (const char* program : {"teloq-upgrade", "teloq-package", "teloq-sample-image", "teloq-device"}) {
        SCOPED_TRACE(program);
        CommandResult page = Sh(std::string("LC_ALL=C MANWIDTH=200 man -P cat ") + program, dir);
        ASSERT_EQ(page.exitCode, 0) << page.err;
        EXPECT_NE(page.out.find(std::string("NAME\n       ") + program + " - "), std::string::npos) << page.out;
        std::string help = Sh(std::string("/usr/bin/") + program + " --help", dir).out;
        int options = 0;
        for (std::size_t at = help.find("\n  --"); at != std::string::npos; at = help.find("\n  --", at + 1)) {
            std::string option = help.substr(at + 3, help.find_first_of(" =\n", at + 3) - at - 3);
            EXPECT_NE(page.out.find(option), std::string::npos) << option;
            ++options;
        }
        EXPECT_GE(options, 2) << help;
    }
}

TEST(Installed, LintianFindsNoError)
{
    ScratchDirectory dir;
    std::string deb = DebianPackage();
    ASSERT_NE(deb, "");
    CommandResult lintian = Sh("lintian --fail-on error --no-tag-display-limit '" + deb + "'", dir);
    EXPECT_EQ(lintian.exitCode, 0) << lintian.out << lintian.err;
    EXPECT_EQ(lintian.out.find("E: "), std::string::npos) << lintian.out;
}

// A normal user starts the downloaded package in a terminal: it cannot bind port 69, replaces
// itself with the installed tool, which holds no capability either and gets port 69 from the
// helper, and the whole upgrade runs to the success dialog on port 69.
TEST(Installed, ADownloadedPackageHandsOverAndUpgradesTheDeviceOnPort69)
{
    ScratchDirectory dir;
    std::string package = MakePackage(dir);
    SimulatedDevice device({"--address", "127.0.0.2", "--tftp-source", "127.0.0.2", "--password", "secret",
                            "--firmware-version", "4.1.10", "--restart-seconds", "2", "--image-out",
                            dir / "received.bin"});
    ASSERT_TRUE(device.ok()) << device.Log();
    TmuxTerminal terminal("install");
    terminal.Type("exec " + AsNobody + package);
    terminal.Keys("Enter");
    auto screen = [&](const std::string& text, int ms) {
        std::string seen = terminal.WaitForText(text, ms);
        return seen.find(text) != std::string::npos ? ::testing::AssertionSuccess()
                                                    : ::testing::AssertionFailure()
                                                          << "not on the screen: " << text << "\n"
                                                          << seen;
    };
    auto typeSlowly = [&](const std::string& text) {
        for (char c : text) {
            terminal.Type(std::string(1, c));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    };
    auto keys = [&](const std::string& names) {
        terminal.Keys(names);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };

    ASSERT_TRUE(screen("WARNING: Forcing a firmware upgrade", 10000));
    // The process in the pane is now the installed tool, run by nobody.
    std::string pid = tmux_terminal::Shell(terminal.tmux + " display -p -t test '#{pane_pid}'");
    pid.erase(pid.find_last_not_of("\n") + 1);
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + pid + "/exe", error).string(), InstalledTool);
    std::string status = ReadWholeFile("/proc/" + pid + "/status");
    EXPECT_NE(status.find("\nUid:\t65534\t"), std::string::npos);
    // It holds no capability: port 69 comes from the helper.
    EXPECT_TRUE(HoldsNoCapability(status));

    keys("Tab");
    keys("Enter");
    ASSERT_TRUE(screen("Please enter IP address of your Teloq:", 5000));
    typeSlowly("127.0.0.2");
    keys("Enter");
    ASSERT_TRUE(screen("Enter Password Information", 10000));
    typeSlowly("secret");
    keys("Enter");
    ASSERT_TRUE(screen("Confirm Upgrade", 10000));
    keys("Enter");
    ASSERT_TRUE(screen("Teloq@127.0.0.2 Upgrade Successful!", 60000));
    keys("Enter");

    EXPECT_EQ(device.Count("upgrade tftp=127.0.0.1:69 "), 1) << device.Log();
    EXPECT_EQ(device.Count("up version=4.1.15"), 1) << device.Log();
    EXPECT_EQ(ReadWholeFile(dir / "received.bin"), ReadWholeFile(dir / "target.bin"));
}

// The generic tool of a build, given a package, hands over with that package: the installed tool
// then reads its images (here it finds no terminal, names the package's first dialog and ends).
TEST(Installed, TheGenericToolGivenAPackageHandsOverWithIt)
{
    ScratchDirectory dir;
    std::string package = MakePackage(dir);
    std::string generic = dir / "teloq-upgrade";
    std::filesystem::copy_file(TELOQ_UPGRADE, generic);
    chmod(generic.c_str(), 0755);
    CommandResult run = Sh(AsNobody + generic + " " + package, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("cannot show the dialog \"Teloq-4400 Firmware Upgrade\" without a terminal"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("no TFTP port"), std::string::npos) << run.err;

    // Without a package the generic tool has nothing to hand over but itself: the installed tool
    // then reports the missing image.
    CommandResult alone = Sh(AsNobody + generic, dir);
    EXPECT_NE(alone.err.find("Upgrade Failed: No firmware image in this package"), std::string::npos) << alone.err;
}

// The installed tool checks a package it is given against the keys of its folder (a folder of the
// test's own, mounted over it in a mount namespace, so that no other test sees the key).
TEST(Installed, TheInstalledToolChecksAGivenPackageAgainstItsKeys)
{
    ScratchDirectory dir;
    chmod(dir.path.c_str(), 0755);
    std::filesystem::create_directory(dir / "keys");
    for (const char* maker : {"maker", "stranger"}) {
        CommandResult key = RunCommand({"/usr/bin/minisign", "-G", "-W", "-p", dir / (std::string(maker) + ".pub"),
                                        "-s", dir / (std::string(maker) + ".key")},
                                       dir.path);
        ASSERT_EQ(key.exitCode, 0) << key.err;
    }
    std::filesystem::copy_file(dir / "maker.pub", dir / "keys/maker.pub");
    std::string image = MakeSampleImage(dir, "target.bin", {"--size", "4000"});
    auto package = [&](const std::string& name, const std::vector<std::string>& sign) {
        std::vector<std::string> command = {TELOQ_PACKAGE, "--tool",   TELOQ_UPGRADE, "--target",
                                            image,         "--output", dir / name};
        command.insert(command.end(), sign.begin(), sign.end());
        EXPECT_EQ(RunCommand(command, dir.path).exitCode, 0) << name;
        return dir / name;
    };
    struct Verdict {
        std::string package;
        std::string signature;
    };
    const Verdict verdicts[] = {
        {package("signed", {"--sign", dir / "maker.key"}), "key "},
        {package("unsigned", {}), "none (this tool serves only packages signed by a key it trusts)\n"},
        {package("foreign", {"--sign", dir / "stranger.key"}), "key "},
    };
    const std::string expected[] = {", verified with a trusted key\n", "", ", not a key this tool trusts\n"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(verdicts[i].package);
        CommandResult info = Sh("unshare -m sh -c 'mount --bind " + dir / "keys" + " /etc/teloq-upgrade/keys && exec " +
                                    AsNobody + InstalledTool + " --info " + verdicts[i].package + "'",
                                dir);
        EXPECT_EQ(info.exitCode, 0) << info.err;
        std::string line = info.out.substr(std::min(info.out.size(), info.out.find("\nSignature: ") + 12));
        EXPECT_EQ(line.rfind(verdicts[i].signature, 0), 0u) << info.out;
        EXPECT_NE(line.find(expected[i]), std::string::npos) << info.out;
    }
}

// Without the capability the package cannot hand over: the notice, before any dialog, says how to
// grant it, and the run ends with status 1. In the terminal the notice is a box on the screen.
TEST(Installed, WithoutTheCapabilityTheNoticeComesBeforeAnyDialog)
{
    ScratchDirectory dir;
    std::string package = MakePackage(dir);
    CapabilityRemoved removed;
    ASSERT_TRUE(removed.ok);

    // The package, which finds no right to hand over to, and the installed tool given it, whose
    // helper gives no port.
    for (const std::string& program : {package, std::string(InstalledTool) + " " + package}) {
        SCOPED_TRACE(program);
        CommandResult run = Sh(AsNobody + program, dir);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("This program cannot open a TFTP server port (UDP 69 to 168)"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("The installed /usr/bin/teloq-upgrade cannot open one either: its helper " +
                               std::string(InstalledHelper) + " lacks that right"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("\nsudo setcap cap_net_bind_service=+ep " + std::string(InstalledHelper) + "\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("cannot show the dialog"), std::string::npos) << run.err;
    }

    TmuxTerminal terminal("notice");
    terminal.Type(AsNobody + package + "; echo \"status=$?\"");
    terminal.Keys("Enter");
    std::string seen = terminal.WaitForText("Teloq Firmware Upgrade: no TFTP port", 10000);
    EXPECT_NE(seen.find("Teloq Firmware Upgrade: no TFTP port"), std::string::npos) << seen;
    // The box wraps the command before the helper's path.
    EXPECT_NE(seen.find("sudo setcap cap_net_bind_service=+ep"), std::string::npos) << seen;
    EXPECT_NE(seen.find(InstalledHelper), std::string::npos) << seen;
    EXPECT_EQ(seen.find("WARNING"), std::string::npos) << seen;
    terminal.Keys("Enter");
    seen = terminal.WaitForText("status=1", 5000);
    EXPECT_NE(seen.find("status=1"), std::string::npos) << seen;
}

// Where no tool is installed (hidden here in a mount namespace of the test's own), the notice says
// to install the package; it never tells the person to grant the package file the right.
TEST(Installed, WithoutAnInstalledToolTheNoticeSaysToInstallIt)
{
    ScratchDirectory dir;
    std::string package = MakePackage(dir);
    CommandResult run = Sh(std::string("unshare -m sh -c 'mount --bind /dev/null ") + InstalledTool + " && exec " +
                               AsNobody + package + "'",
                           dir);
    EXPECT_EQ(run.exitCode, 1);
    // The file it names is the one cpack made of this build.
    EXPECT_TRUE(std::filesystem::exists(std::string(BUILD_DIR) + "/" + TELOQ_PACKAGE_FILE));
    EXPECT_NE(run.err.find("Install the teloq-upgrade Debian package once (sudo apt install ./" TELOQ_PACKAGE_FILE ")"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("a package started afterwards hands itself over to the installed tool, whose small helper "
                           "binds the port for it."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("setcap"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot show the dialog"), std::string::npos) << run.err;
}

}  // namespace
