// The image served is the image checked: the generic tool runs a package file (unattended, against
// the simulated device in this private network) and the file is rewritten or cut short after the
// tool has checked it, while the device has yet to fetch the image. The device still receives the
// packaged image byte for byte, the very one --info showed, and the run ends upgraded.
#include <fcntl.h>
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

struct Case {
    const char* name;
    const char* address;
    bool truncate;  // else 256 bytes of the image are rewritten in place
};

struct ToolRun {
    const Case* c;
    std::string package, go, received, scratch;
    std::unique_ptr<DeviceRun> device;
    pid_t tool = -1;  // the generic tool, running the package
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
        run.scratch = dir / c.address;
        std::filesystem::create_directory(run.scratch);
        CommandResult made = RunCommand(
            {TELOQ_PACKAGE, "--target", image, "--tool", TELOQ_UPGRADE, "--allow-debug-tool", "--output", run.package},
            dir.path);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // What --info vouches for is what the run is to serve.
        CommandResult info = RunCommand({TELOQ_UPGRADE, "--info", run.package}, dir.path);
        EXPECT_NE(info.out.find(", SHA-256 " + imageSha + "\n"), std::string::npos) << info.out;
        run.device = std::make_unique<DeviceRun>(
            TELOQ_DEVICE,
            std::vector<std::string>{"--address", c.address, "--tftp-source", c.address, "--port", "80", "--password",
                                     "s3cret", "--firmware-version", "4.1.10", "--restart-seconds", "1",
                                     "--fetch-when-exists", run.go, "--image-out", run.received});
        run.tool = StartCommand(
            {TELOQ_UPGRADE, run.package, "--device", c.address, "--password-file", dir / "password", "--yes"},
            run.scratch);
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
                EXPECT_EQ(pwrite(file, other.data(), other.size(), imageAt + 4096), static_cast<ssize_t>(other.size()));
                close(file);
            }
            WriteWholeFile(run.go, "");
            run.changed = true;
            --pending;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    for (ToolRun& run : runs) {
        SCOPED_TRACE(run.c->name);
        EXPECT_TRUE(run.changed) << run.device->Transcript();
        CommandResult result = FinishCommand(run.tool, run.scratch, 150);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(run.device->DownloadedSha256(), imageSha) << run.device->Transcript();
        EXPECT_TRUE(ReadWholeFile(run.received) == imageBytes);
    }
}

}  // namespace
