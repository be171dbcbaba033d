// Files the packager never writes: an image id twice, and ELF headers whose table offsets lie near
// 2^64 (a sum with them wraps). The generic tool running such a file, its --info and the packager
// given it as the tool each refuse it with the damaged-package text; none of them crashes.
#include <elf.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "package/format.h"
#include "tests/support/run_command.h"
#include "ui/failure.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::string& path)
{
    std::string text = ReadWholeFile(path);
    return {text.begin(), text.end()};
}

void Write(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    chmod(path.c_str(), 0755);
}

void Put64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value)
{
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST(DamagedPackage, IsRefusedByTheRunInfoAndThePackagerWithTheDamagedText)
{
    ScratchDirectory dir;
    std::string target = MakeSampleImage(dir, "target.bin", {"--size", "4000"});
    std::string image = ReadWholeFile(target);
    std::vector<std::uint8_t> tool = Bytes(TELOQ_UPGRADE);
    std::vector<std::uint8_t> targetBytes(image.begin(), image.end());

    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        const char* problem;  // what --info names
    };
    std::vector<Case> cases;
    std::vector<std::uint8_t> twice = tool;
    package::AppendPackage(twice, {{112, targetBytes}, {112, std::vector<std::uint8_t>(4000, 0x5A)}}, 1);
    cases.push_back({"an image id twice", twice, "two images with the same id"});
    std::vector<std::uint8_t> packaged = tool;
    package::AppendPackage(packaged, {{112, targetBytes}}, 1);
    const std::uint64_t nearTop = 0 - std::uint64_t{32};  // the first record's end wraps round to 32
    for (const auto& [field, table] :
         {std::pair{offsetof(Elf64_Ehdr, e_shoff), "section"}, std::pair{offsetof(Elf64_Ehdr, e_phoff), "program"}}) {
        for (bool withPackage : {true, false}) {
            Case c{std::string(table) + " table offset near 2^64" + (withPackage ? "" : ", no package"),
                   withPackage ? packaged : tool, "executable headers point outside the file"};
            Put64(c.bytes, field, nearTop);
            cases.push_back(c);
        }
    }

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string file = dir / ("case-" + std::to_string(i));
        SCOPED_TRACE(c.name + ": " + file);
        Write(file, c.bytes);

        CommandResult info = RunCommand({TELOQ_UPGRADE, "--info", file}, dir.path);
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_EQ(info.out, "");
        EXPECT_EQ(info.err, "teloq-upgrade: " + file + ": damaged package: " + c.problem + "\n");

        // Without a terminal the run reports its failure on standard error and ends with status 0.
        CommandResult run = RunCommand({TELOQ_UPGRADE, file}, dir.path);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.err.find(std::string(FailureCaption) + ": " + DamagedPackageFailure), std::string::npos)
            << run.err;

        std::string output = dir / ("made-" + std::to_string(i));
        CommandResult made = RunCommand(
            {TELOQ_PACKAGE, "--target", target, "--tool", file, "--allow-debug-tool", "--output", output}, dir.path);
        EXPECT_EQ(made.exitCode, 1);
        EXPECT_EQ(made.err,
                  "teloq-package: " + file + ": not the generic teloq-upgrade: damaged package: " + c.problem + "\n");
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

}  // namespace
