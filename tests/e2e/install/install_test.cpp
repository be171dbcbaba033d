// The Debian package as installed on this machine (the ctest fixture installs it with dpkg and
// purges it afterwards): its files, man pages, desktop entry and capability, lintian's verdict, and
// a normal user's run inside this private network namespace: a downloaded package hands itself
// over to the installed tool and upgrades the simulated device on port 69; without the capability,
// or without the installed tool, the notice comes before any dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/support/simulated_device.h"
#include "tests/support/tmux_terminal.h"

namespace {

const char* const InstalledTool = "/usr/bin/teloq-upgrade";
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

// Takes the capability away for the test's length and gives it back however the test ends.
struct CapabilityRemoved {
    CapabilityRemoved() { ok = std::system((std::string("setcap -r ") + InstalledTool).c_str()) == 0; }
    ~CapabilityRemoved() { std::system((std::string("setcap cap_net_bind_service=+ep ") + InstalledTool).c_str()); }
    bool ok;
};

TEST(Installed, FilesManPagesDesktopEntryAndTheCapability)
{
    ScratchDirectory dir;
    const std::vector<std::string> files = {"/usr/bin/teloq-upgrade",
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

    // The right to bind the TFTP port, set by postinst; nothing else.
    EXPECT_EQ(Sh(std::string("getcap ") + InstalledTool, dir).out,
              std::string(InstalledTool) + " cap_net_bind_service=ep\n");
    struct stat status {};
    ASSERT_EQ(stat(InstalledTool, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(status.st_uid, 0u);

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
// itself with the installed tool, and the whole upgrade runs to the success dialog on port 69.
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
    EXPECT_NE(ReadWholeFile("/proc/" + pid + "/status").find("\nUid:\t65534\t"), std::string::npos);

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

    CommandResult run = Sh(AsNobody + package, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("This program cannot open a TFTP server port (UDP 69 to 168)"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("The installed /usr/bin/teloq-upgrade cannot open one either"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\nsudo setcap cap_net_bind_service=+ep /usr/bin/teloq-upgrade\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("cannot show the dialog"), std::string::npos) << run.err;

    TmuxTerminal terminal("notice");
    terminal.Type(AsNobody + package + "; echo \"status=$?\"");
    terminal.Keys("Enter");
    std::string seen = terminal.WaitForText("Teloq Firmware Upgrade: no TFTP port", 10000);
    EXPECT_NE(seen.find("Teloq Firmware Upgrade: no TFTP port"), std::string::npos) << seen;
    EXPECT_NE(seen.find("sudo setcap cap_net_bind_service=+ep /usr/bin/teloq-upgrade"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("WARNING"), std::string::npos) << seen;
    terminal.Keys("Enter");
    seen = terminal.WaitForText("status=1", 5000);
    EXPECT_NE(seen.find("status=1"), std::string::npos) << seen;
}

// Where no tool is installed (hidden here in a mount namespace of the test's own), the notice says
// to install the package, or to grant the package file itself the right.
TEST(Installed, WithoutAnInstalledToolTheNoticeSaysToInstallIt)
{
    ScratchDirectory dir;
    std::string package = MakePackage(dir);
    CommandResult run = Sh(std::string("unshare -m sh -c 'mount --bind /dev/null ") + InstalledTool + " && exec " +
                               AsNobody + package + "'",
                           dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(
        run.err.find("Install the teloq-upgrade Debian package once (sudo apt install ./teloq-upgrade_" TELOQ_VERSION
                     "_amd64.deb)"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\nsudo setcap cap_net_bind_service=+ep " + package + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot show the dialog"), std::string::npos) << run.err;
}

}  // namespace
