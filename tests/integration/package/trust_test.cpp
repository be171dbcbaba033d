// Which packages a tool runs: unsigned, signed, wrongly signed, forged and damaged packages against
// the generic tool (no trusted keys), a tool with a key built in and one that reads its key from the
// key folder; and the package check of a package file named by its path.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "package/format.h"
#include "package/reader.h"
#include "package/signature.h"
#include "platform/resources.h"
#include "tests/support/run_command.h"
#include "ui/failure.h"

namespace {

const std::string keys = TELOQ_TRUST_KEYS;  // maker.pub, maker.key, stranger.pub, stranger.key

// Rewrites a signed package as a forger would: another image under the old signature, with every
// digest recomputed, so that only the signature can tell.
void Forge(const std::string& path)
{
    std::string text = ReadWholeFile(path);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    package::Trailer trailer;
    ASSERT_TRUE(package::DecodeTrailer(bytes.data() + bytes.size() - package::trailerSize, &trailer));
    package::Directory directory;
    ASSERT_TRUE(package::DecodeDirectory(bytes.data() + trailer.directoryOffset, trailer.directorySize, &directory));
    package::Entry& image = directory.entries.at(0);
    for (std::uint64_t i = 128; i < image.size; ++i) {
        bytes[image.offset + i] ^= 0x5A;
    }
    image.sha256 = Sha256(bytes.data() + image.offset, image.size);
    std::vector<std::uint8_t> encoded = package::EncodeDirectory(directory);
    ASSERT_EQ(encoded.size(), trailer.directorySize);
    std::copy(encoded.begin(), encoded.end(), bytes.begin() + static_cast<long>(trailer.directoryOffset));
    trailer.directorySha256 = Sha256(encoded.data(), encoded.size());
    std::vector<std::uint8_t> end = package::EncodeTrailer(trailer);
    std::copy(end.begin(), end.end(), bytes.end() - static_cast<long>(package::trailerSize));
    WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Flips one byte at the offset from the start (or, when negative, from the end of the signature).
void FlipByte(const std::string& path, long offset)
{
    std::string bytes = ReadWholeFile(path);
    if (offset < 0) {
        // The last base64 character of the signature's second line, well inside the alphabet.
        std::size_t line =
            bytes.find("\ntrusted comment: ", bytes.size() - package::trailerSize - package::largestSignature);
        ASSERT_NE(line, std::string::npos);
        offset = static_cast<long>(line) - 3;
        bytes[static_cast<std::size_t>(offset)] = bytes[static_cast<std::size_t>(offset)] == 'A' ? 'B' : 'A';
    } else {
        bytes[static_cast<std::size_t>(offset)] ^= 1;
    }
    WriteWholeFile(path, bytes);
}

struct Tool {
    const char* name;
    const char* path;
};

struct TrustCase {
    const char* name;
    const char* key;         // "" unsigned, else the key pair's name
    const char* change;      // "", "forge", "flip signature", "flip image"
    const char* outcome[3];  // per tool: null = runs (reaches the warning dialog), else the failure text
};

// Test names show the case by its name.
inline void PrintTo(const TrustCase& c, std::ostream* out)
{
    *out << c.name;
}

class Trust : public ::testing::TestWithParam<TrustCase> {};

TEST_P(Trust, ToolsRunOnlyWhatTheirKeysVouchFor)
{
    const TrustCase& c = GetParam();
    const Tool tools[3] = {{"generic", TELOQ_UPGRADE},
                           {"built-in key", TELOQ_UPGRADE_BUILTIN_KEY},
                           {"key folder", TELOQ_UPGRADE_FOLDER_KEY}};
    ScratchDirectory dir;
    std::string image = dir / "target.bin";
    ASSERT_EQ(RunCommand({TELOQ_SAMPLE_IMAGE, "--output", image}, dir.path).exitCode, 0);
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(tools[t].name);
        std::string package = dir / ("package-" + std::to_string(t));
        std::vector<std::string> command{TELOQ_PACKAGE, "--target", image,         "--output",
                                         package,       "--tool",   tools[t].path, "--allow-debug-tool"};
        if (*c.key != '\0') {
            command.insert(command.end(), {"--sign", keys + "/" + c.key + ".key"});
        }
        CommandResult made = RunCommand(command, dir.path);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::string change = c.change;
        if (change == "forge") {
            Forge(package);
        } else if (change == "flip signature") {
            FlipByte(package, -1);
        } else if (change == "flip image") {
            FlipByte(package, static_cast<long>(std::filesystem::file_size(tools[t].path)) + 1000);
        }

        // Without a terminal the tool reports a failure on standard error, and ends at its first dialog.
        CommandResult run = RunCommand({package}, dir.path);
        EXPECT_EQ(run.exitCode, 0);
        const bool runs = c.outcome[t] == nullptr;
        EXPECT_EQ(run.err.find("cannot show the dialog \"Teloq-4400 Firmware Upgrade\"") != std::string::npos, runs)
            << run.err;
        if (!runs) {
            EXPECT_NE(run.err.find(std::string(FailureCaption) + ": " + c.outcome[t]), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err.find(FailureCaption), std::string::npos) << run.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packages, Trust,
    ::testing::Values(
        TrustCase{"Unsigned", "", "", {nullptr, UnsignedPackageFailure, UnsignedPackageFailure}},
        TrustCase{"SignedByTheMaker", "maker", "", {nullptr, nullptr, nullptr}},
        TrustCase{"SignedByAStranger", "stranger", "", {nullptr, UntrustedKeyFailure, UntrustedKeyFailure}},
        TrustCase{"SignatureAltered", "maker", "flip signature", {nullptr, BadSignatureFailure, BadSignatureFailure}},
        TrustCase{"ForgedImageUnderTheMakersSignature",
                  "maker",
                  "forge",
                  {nullptr, BadSignatureFailure, BadSignatureFailure}},
        TrustCase{"DamagedImage",
                  "maker",
                  "flip image",
                  {DamagedPackageFailure, DamagedPackageFailure, DamagedPackageFailure}},
        TrustCase{"DamagedUnsignedImage",
                  "",
                  "flip image",
                  {DamagedPackageFailure, DamagedPackageFailure, DamagedPackageFailure}}),
    [](const auto& info) { return std::string(info.param.name); });

// The check of a package named by its path, as the installed tool runs a package it is given.
TEST(PackageFile, IsReadAndCheckedAgainstTheGivenKeys)
{
    ScratchDirectory dir;
    std::string image = dir / "target.bin";
    ASSERT_EQ(RunCommand({TELOQ_SAMPLE_IMAGE, "--output", image}, dir.path).exitCode, 0);
    std::string package = dir / "package";
    ASSERT_EQ(RunCommand({TELOQ_PACKAGE, "--target", image, "--output", package, "--tool", TELOQ_UPGRADE,
                          "--allow-debug-tool", "--sign", keys + "/maker.key"},
                         dir.path)
                  .exitCode,
              0);
    PublicKey maker, stranger;
    ASSERT_TRUE(ParsePublicKey(ReadWholeFile(keys + "/maker.pub"), &maker));
    ASSERT_TRUE(ParsePublicKey(ReadWholeFile(keys + "/stranger.pub"), &stranger));

    struct Case {
        const char* what;
        std::vector<PublicKey> trusted;
        int state;
        bool verified;
    };
    for (const Case& c :
         {Case{"no keys", {}, PACKAGE_PRESENT, false}, Case{"the maker", {stranger, maker}, PACKAGE_PRESENT, true},
          Case{"a stranger", {stranger}, PACKAGE_UNTRUSTED_KEY, false}}) {
        SCOPED_TRACE(c.what);
        LoadedPackage loaded;
        ASSERT_TRUE(ReadPackageFile(package.c_str(), c.trusted, &loaded));
        EXPECT_EQ(loaded.info.state, c.state) << loaded.problem;
        EXPECT_TRUE(loaded.isSigned);
        EXPECT_EQ(loaded.verified, c.verified);
        EXPECT_EQ(loaded.firmware.size(), c.state == PACKAGE_PRESENT ? 1u : 0u);
        EXPECT_EQ(KeyIdText(loaded.signature.keyId), KeyIdText(maker.keyId));
    }
    // The process's own package replaced by the file, before its first use: what the installed tool
    // does with a package it is given. In a child, as the choice holds for the whole process.
    pid_t child = fork();
    if (child == 0) {
        bool chosen = UsePackageFile(package.c_str());
        const PackageInfo* info = GetPackageInfo();
        bool late = UsePackageFile("/nonexistent");
        HRSRC image = FindResourceA(nullptr, MAKEINTRESOURCEA(112), "TELOQ_FIRMWARE");
        bool found = image != nullptr && SizeofResource(nullptr, image) == 753558;
        _exit(chosen && !late && found && info->state == PACKAGE_PRESENT ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    LoadedPackage missing;
    EXPECT_FALSE(ReadPackageFile((dir / "none").c_str(), {maker}, &missing));
    EXPECT_EQ(missing.info.state, PACKAGE_NONE);
    EXPECT_NE(missing.problem.find("No such file"), std::string::npos) << missing.problem;
}

}  // namespace
