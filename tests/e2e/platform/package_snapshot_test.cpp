// The image served is the image checked: the generic tool runs a package file (unattended, against
// the simulated device in this private network) and the file is rewritten or cut short after the
// tool has checked it, while the device has yet to fetch the image. The device still receives the
// packaged image byte for byte, the very one --info showed, and the run ends upgraded.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/device_run.h"
#include "tests/support/run_command.h"
#include "tests/support/sha256_hex.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program as a child process, its output in files beside 'prefix', no standard input.
pid_t Start(const std::vector<std::string>& command, const std::string& prefix)
{
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open((prefix + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((prefix + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& a : command) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// The child's exit status, or -1 when a signal ended it or it was still running at the deadline.
int Wait(pid_t child, Clock::time_point deadline)
{
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Case {
    const char* name;
    const char* address;
    bool truncate;  // else 256 bytes of the image are rewritten in place
};

struct ToolRun {
    const Case* c;
    std::string package, image, go, received, prefix;
    std::unique_ptr<DeviceRun> device;
    pid_t tool = -1;
    bool changed = false;
};

TEST(PackageSnapshot, AFileChangedAfterTheCheckServesTheImageChecked)
{
    ScratchDirectory dir;
    std::string image = MakeSampleImage(dir, "target.bin");
    std::string imageBytes = ReadWholeFile(image);
    const std::string imageSha = Sha256Hex(imageBytes.data(), imageBytes.size());
    WriteWholeFile(dir / "password", "s3cret\n");
    // The packager copies the generic tool as it is: the image starts where the tool ends.
    const auto imageAt = static_cast<off_t>(std::filesystem::file_size(TELOQ_UPGRADE));

    const Case cases[] = {{"rewritten", "127.0.0.2", false}, {"cut short", "127.0.0.3", true}};
    std::vector<ToolRun> runs;
    for (const Case& c : cases) {
        ToolRun run;
        run.c = &c;
        run.package = dir / (std::string(c.address) + ".package");
        run.go = dir / (std::string(c.address) + ".go");
        run.received = dir / (std::string(c.address) + ".received");
        run.prefix = dir / c.address;
        CommandResult made = RunCommand({TELOQ_PACKAGE, "--target", image, "--tool", TELOQ_UPGRADE,
                                         "--allow-debug-tool", "--output", run.package},
                                        dir.path);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // What --info vouches for is what the run is to serve.
        CommandResult info = RunCommand({TELOQ_UPGRADE, "--info", run.package}, dir.path);
        EXPECT_NE(info.out.find(", SHA-256 " + imageSha + "\n"), std::string::npos) << info.out;
        run.device = std::make_unique<DeviceRun>(
            TELOQ_DEVICE, std::vector<std::string>{"--address", c.address, "--tftp-source", c.address, "--port", "80",
                                                   "--password", "s3cret", "--firmware-version", "4.1.10",
                                                   "--restart-seconds", "1", "--fetch-when-exists", run.go,
                                                   "--image-out", run.received});
        run.tool = Start({TELOQ_UPGRADE, run.package, "--device", c.address, "--password-file", dir / "password",
                          "--yes"},
                         run.prefix);
        runs.push_back(std::move(run));
    }

    // Once a device has the upgrade request, the tool has checked the package and waits for the
    // device to fetch the image: the file changes now, then the device goes on.
    const auto cueDeadline = Clock::now() + std::chrono::seconds(60);
    for (int pending = 2; pending > 0 && Clock::now() < cueDeadline;) {
        for (ToolRun& run : runs) {
            if (run.changed || run.device->Transcript().find("upgrade waiting for=") == std::string::npos) {
                continue;
            }
            if (run.c->truncate) {
                EXPECT_EQ(truncate(run.package.c_str(), imageAt + 1000), 0);
            } else {
                int file = open(run.package.c_str(), O_WRONLY);
                const std::string other(256, '\xA5');
                EXPECT_EQ(pwrite(file, other.data(), other.size(), imageAt + 4096),
                          static_cast<ssize_t>(other.size()));
                close(file);
            }
            WriteWholeFile(run.go, "");
            run.changed = true;
            --pending;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const auto runDeadline = Clock::now() + std::chrono::seconds(150);
    for (ToolRun& run : runs) {
        SCOPED_TRACE(run.c->name);
        EXPECT_TRUE(run.changed) << run.device->Transcript();
        int status = Wait(run.tool, runDeadline);
        EXPECT_EQ(status, 0) << ReadWholeFile(run.prefix + ".err");
        EXPECT_EQ(run.device->DownloadedSha256(), imageSha) << run.device->Transcript();
        EXPECT_TRUE(ReadWholeFile(run.received) == imageBytes);
    }
}

}  // namespace
