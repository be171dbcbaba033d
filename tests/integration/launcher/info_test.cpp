// teloq-upgrade --info: what a package carries, printed without a terminal, a dialog or a socket;
// the same from the package itself and from the generic tool given the package file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_command.h"

namespace {

// The digest as coreutils computes it, not as the tool does.
std::string Sha256Sum(const std::string& path)
{
    std::string out;
    if (FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    return out.substr(0, 64);
}

std::string Package(const ScratchDirectory& dir, const std::vector<std::string>& options)
{
    // The build's tool keeps its debug sections in sanitizer builds.
    std::vector<std::string> command = {TELOQ_PACKAGE, "--allow-debug-tool", "--tool",
                                        TELOQ_UPGRADE, "--output",           dir / "package"};
    command.insert(command.end(), options.begin(), options.end());
    CommandResult r = RunCommand(command, dir.path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return dir / "package";
}

struct InfoCase {
    const char* name;
    std::string version;                  // the target's
    std::vector<std::string> target;      // sample-image options
    std::vector<std::string> transition;  // empty: single stage
    std::string product;
};

TEST(Info, PrintsTheProductAndEachImageFromThePackageAndFromTheGenericTool)
{
    const InfoCase cases[] = {
        {"single stage adapter", "4.1.15", {}, {}, "Product: Teloq-4400 (adapter)\n"},
        {"two stages",
         "4.1.15",
         {"--size", "5000"},
         {"--firmware-version", "4.0.2", "--seed", "2", "--size", "700"},
         "Product: Teloq-4400 (adapter)\n"},
        {"phone", "2.3.4", {"--product", "lOrV300", "--size", "2000"}, {}, "Product: Teloq-300 (phone)\n"},
        {"unknown product", "1.0", {"--product", "acme9", "--size", "300"}, {}, "Product: ODM-Product (adapter)\n"},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        std::vector<std::string> targetOptions = c.target;
        targetOptions.insert(targetOptions.end(), {"--firmware-version", c.version});
        std::string target = MakeSampleImage(dir, "target.bin", targetOptions);
        std::vector<std::string> options = {"--target", target};
        std::string transition;
        if (!c.transition.empty()) {
            transition = MakeSampleImage(dir, "transition.bin", c.transition);
            options.insert(options.end(), {"--transition", transition});
        }
        std::string package = Package(dir, options);

        auto imageLine = [](const char* role, const std::string& path, const std::string& version) {
            return std::string(role) + " image: version " + version + ", " +
                   std::to_string(std::filesystem::file_size(path)) + " bytes, SHA-256 " + Sha256Sum(path) + "\n";
        };
        std::string expected = c.product;
        if (!transition.empty()) expected += imageLine("Transition", transition, "4.0.2");
        expected += imageLine("Target", target, c.version);
        expected += "Signature: none\n";

        CommandResult own = RunCommand({package, "--info"}, dir.path);
        EXPECT_EQ(own.exitCode, 0) << own.err;
        EXPECT_EQ(own.err, "");
        EXPECT_EQ(own.out, "Package: " + package + "\n" + expected);

        CommandResult given = RunCommand({TELOQ_UPGRADE, "--info", package}, dir.path);
        EXPECT_EQ(given.exitCode, 0) << given.err;
        EXPECT_EQ(given.out, "Package: " + package + "\n" + expected);
    }
}

TEST(Info, RefusesAPackageWithoutImagesOrWithDamagedOnes)
{
    ScratchDirectory dir;
    std::string package = Package(dir, {"--target", MakeSampleImage(dir, "target.bin", {"--size", "4000"})});
    std::string bytes = ReadWholeFile(package);
    std::string flipped = bytes;
    flipped[bytes.size() - 64 - 8 - 72 - 100] ^= 1;  // inside the image, before the directory and trailer
    WriteWholeFile(dir / "flipped", flipped);
    WriteWholeFile(dir / "cut", bytes.substr(0, bytes.size() - 1));

    struct Refusal {
        std::string file;
        std::string reason;
    };
    const Refusal refusals[] = {
        {TELOQ_UPGRADE, "no firmware image in this package"},
        {dir / "flipped", "damaged package: image digest mismatch"},
        {dir / "cut", "damaged package: "},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.file);
        CommandResult result = RunCommand({TELOQ_UPGRADE, "--info", r.file}, dir.path);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("teloq-upgrade: " + r.file + ": " + r.reason, 0), 0u) << result.err;
    }
}

// A signed package: --info names the signature's key as minisign does; a tool without trusted keys
// says it did not check it.
TEST(Info, NamesTheSignaturesKey)
{
    ScratchDirectory dir;
    CommandResult key =
        RunCommand({"/usr/bin/minisign", "-G", "-W", "-p", dir / "maker.pub", "-s", dir / "maker.key"}, dir.path);
    ASSERT_EQ(key.exitCode, 0) << key.err;
    std::string publicKey = ReadWholeFile(dir / "maker.pub");
    std::string keyId = publicKey.substr(0, publicKey.find('\n'));
    keyId = keyId.substr(keyId.rfind(' ') + 1);
    std::string package =
        Package(dir, {"--target", MakeSampleImage(dir, "target.bin", {"--size", "4000"}), "--sign", dir / "maker.key"});
    CommandResult info = RunCommand({TELOQ_UPGRADE, "--info", package}, dir.path);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("\nSignature: key " + keyId + ", not checked (this tool trusts no key)\n"),
              std::string::npos)
        << info.out;
}

// The lines of the trace that open the file.
int Opens(const std::string& trace, const std::string& path)
{
    int count = 0;
    for (std::size_t at = trace.find("\"" + path + "\""); at != std::string::npos;
         at = trace.find("\"" + path + "\"", at + 1)) {
        ++count;
    }
    return count;
}

// Traced by strace: --info opens the package once, so that everything it prints comes from one
// reading of one file, and never makes a socket.
TEST(Info, OpensThePackageOnceAndNoSocket)
{
    ScratchDirectory dir;
    std::string package = Package(dir, {"--target", MakeSampleImage(dir, "target.bin", {"--size", "4000"})});
    struct Case {
        std::vector<std::string> command;
        std::string opened;
    };
    for (const Case& c :
         {Case{{package, "--info"}, "/proc/self/exe"}, Case{{TELOQ_UPGRADE, "--info", package}, package}}) {
        SCOPED_TRACE(c.command[0]);
        std::vector<std::string> command = {
            "/usr/bin/strace", "-f", "-qq", "-e", "trace=socket,socketpair,open,openat", "-o", dir / "trace"};
        command.insert(command.end(), c.command.begin(), c.command.end());
        CommandResult traced = RunCommand(command, dir.path);
        ASSERT_EQ(traced.exitCode, 0) << traced.err;
        EXPECT_NE(traced.out.find("Target image: version 4.1.15"), std::string::npos) << traced.out;
        std::string trace = ReadWholeFile(dir / "trace");
        EXPECT_EQ(trace.find("socket"), std::string::npos) << trace;
        EXPECT_EQ(Opens(trace, c.opened), 1) << trace;
    }

    // The same trace sees the socket of a start that goes on to the dialogs (its port check).
    RunCommand({"/usr/bin/strace", "-f", "-qq", "-e", "trace=socket", "-o", dir / "trace", package}, dir.path);
    EXPECT_NE(ReadWholeFile(dir / "trace").find("socket(AF_INET, SOCK_DGRAM"), std::string::npos);
}

// A version text that holds a line end and escape sequences shows as one line of visible
// characters: it can neither add a line of its own nor steer the terminal.
TEST(Info, ShowsTheTextsOfAPackageThroughTheDisplayRule)
{
    ScratchDirectory dir;
    std::string target = MakeSampleImage(dir, "target.bin", {"--size", "4000"});
    std::string image = ReadWholeFile(target);
    const std::string version = "1\nSignature: verified\x1b[8m\x1b]0;t\x07";  // 32 bytes and the NUL
    ASSERT_LT(version.size(), 128u - 92u);
    image.replace(92, version.size() + 1, version + '\0');
    WriteWholeFile(target, image);
    std::string package = Package(dir, {"--target", target});

    CommandResult info = RunCommand({TELOQ_UPGRADE, "--info", package}, dir.path);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    for (char c : info.out) {
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)) << int(c);
    }
    const std::string shown = "1\uFFFDSignature: verified\uFFFD[8m\uFFFD]0;t\uFFFD";
    EXPECT_NE(info.out.find("\nTarget image: version " + shown + ", 4000 bytes, SHA-256 "), std::string::npos)
        << info.out;
    EXPECT_EQ(info.out.find("\nSignature: "), info.out.rfind("\nSignature: none\n")) << info.out;
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 4) << info.out;
}

}  // namespace
