// Shared by the unattended end-to-end tests: the images and packages made once, the simulated
// devices on 127.0.0.2 upwards, file helpers.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/device_run.h"
#include "tests/support/sha256_hex.h"

namespace unattended_fixture {

inline const std::string Password = "s3cret-Pa55";
inline const std::string TargetVersion = "4.1.15";
inline const std::string TransitionVersion = "3.1.4";

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string Sha256Hex(const std::string& bytes)
{
    return ::Sha256Hex(bytes.data(), bytes.size());
}

// Every "tftp done bytes=N sha256=H" digest in a device's transcript, in order.
inline std::vector<std::string> DownloadedDigests(const std::string& transcript)
{
    std::vector<std::string> digests;
    std::regex done("tftp done bytes=[0-9]+ sha256=([0-9a-f]{64})");
    for (std::sregex_iterator it(transcript.begin(), transcript.end(), done), end; it != end; ++it) {
        digests.push_back((*it)[1]);
    }
    return digests;
}

// The images and packages, made once per test process in a folder of its own.
struct Packages {
    ~Packages()
    {
        if (!folder.empty()) {
            std::system(("rm -rf '" + folder + "'").c_str());
        }
    }
    std::string folder;
    std::string target;  // image bytes
    std::string transition;
    std::string single;  // package paths
    std::string twoStage;
};

inline const Packages& MadePackages()
{
    static std::unique_ptr<Packages> made;
    if (made) {
        return *made;
    }
    made = std::make_unique<Packages>();
    char folder[] = "/tmp/teloq-unattended-XXXXXX";
    made->folder = mkdtemp(folder);
    std::string f = made->folder;
    auto run = [](const std::string& command) { return std::system((command + " > /dev/null").c_str()) == 0; };
    bool ok = run(std::string(TELOQ_SAMPLE_IMAGE) + " --firmware-version " + TargetVersion + " --output " + f +
                  "/target.bin") &&
              run(std::string(TELOQ_SAMPLE_IMAGE) + " --firmware-version " + TransitionVersion +
                  " --seed 2 --size 200000 --output " + f + "/transition.bin") &&
              run(std::string(TELOQ_PACKAGE) + " --allow-debug-tool --tool " + TELOQ_UPGRADE + " --target " + f +
                  "/target.bin --output " + f + "/teloq-4400") &&
              run(std::string(TELOQ_PACKAGE) + " --allow-debug-tool --tool " + TELOQ_UPGRADE + " --target " + f +
                  "/target.bin --transition " + f + "/transition.bin --output " + f + "/teloq-4400-two-stage");
    EXPECT_TRUE(ok) << "could not make the packages";
    made->target = ReadFile(f + "/target.bin");
    made->transition = ReadFile(f + "/transition.bin");
    made->single = f + "/teloq-4400";
    made->twoStage = f + "/teloq-4400-two-stage";
    WriteFile(f + "/password", Password + "\n");
    WriteFile(f + "/wrong-password", "not-" + Password + "\n");
    for (const char* name : {"/password", "/wrong-password"}) {
        chmod((f + name).c_str(), 0600);  // as a password file should be: no warning
    }
    return *made;
}

inline std::string PasswordFile()
{
    return MadePackages().folder + "/password";
}

// A simulated device on ADDRESS:80 with the password, firmware 4.1.10 and a 2 s restart, whose read
// requests come from its own address as a real device's do; extra options make it faulty, or
// replace those defaults.
inline std::unique_ptr<DeviceRun> StartDevice(const std::string& address, std::vector<std::string> extra = {})
{
    // Each option once: the defaults that the extra options do not give themselves.
    const std::vector<std::pair<std::string, std::string>> defaults = {{"--password", Password},
                                                                       {"--firmware-version", "4.1.10"},
                                                                       {"--restart-seconds", "2"},
                                                                       {"--tftp-source", address}};
    std::vector<std::string> args = {"--address", address, "--port", "80"};
    for (const auto& [option, value] : defaults) {
        if (std::find(extra.begin(), extra.end(), option) == extra.end()) {
            args.insert(args.end(), {option, value});
        }
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<DeviceRun>(TELOQ_DEVICE, args);
}

}  // namespace unattended_fixture
