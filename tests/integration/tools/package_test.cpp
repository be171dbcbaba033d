// teloq-package: what it writes and prints, and each refusal with its message, leaving no output.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/package_format.h"
#include "tests/support/run_command.h"

namespace {

class Packager : public ::testing::Test {
protected:
    std::string Image(const std::string& name, const std::vector<std::string>& options = {})
    {
        return MakeSampleImage(dir, name, options);
    }
    CommandResult Package(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{TELOQ_PACKAGE};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunCommand(command, dir.path);
    }
    std::vector<std::string> Files()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    ScratchDirectory dir;
};

TEST_F(Packager, WritesAnExecutableCopyOfTheToolWithTheImagesAndSaysWhatItFound)
{
    std::string target = Image("target.bin");
    std::string transition = Image("transition.bin", {"--version", "4.0.9", "--seed", "2", "--size", "1024"});
    std::string out = dir / "teloq-4400";
    CommandResult r = Package({"--target", target, "--transition", transition, "--output", out, "--tool", TELOQ_UPGRADE});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Product: Teloq-4400 (adapter)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Target version: 4.1.15 (753558 bytes)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Transition version: 4.0.9 (1024 bytes)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sudo setcap cap_net_bind_service=+ep " + out + "\n"), std::string::npos) << r.out;

    struct stat status {};
    ASSERT_EQ(stat(out.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    std::string tool = ReadWholeFile(TELOQ_UPGRADE);
    std::string written = ReadWholeFile(out);
    EXPECT_EQ(written.size(), tool.size() + 753558 + 1024 + package::directoryHeaderSize + 2 * package::entrySize +
                                  package::trailerSize);
    EXPECT_EQ(written.compare(0, tool.size(), tool), 0);
    EXPECT_EQ(written.compare(tool.size(), 753558, ReadWholeFile(target)), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"target.bin", "teloq-4400", "transition.bin"}));
}

TEST_F(Packager, FindsTheToolBesideItselfAndNamesTheProductFamily)
{
    struct Case {
        const char* tag;
        const char* line;
    };
    const Case cases[] = {
        {"LORVEX5", "Product: Teloq-550/Teloq-530 (phone)\n"},
        {"lorvexQ", "Product: Teloq-510 (phone)\n"},
        {"tlq2200", "Product: Teloq-2200/2250 (adapter)\n"},
        {"acme100", "Product: ODM-Product (adapter)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::string target = Image("image.bin", {"--product", c.tag, "--version", "2.0.1"});
        CommandResult r = Package({"--target", target, "--output", dir / "package"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Target version: 2.0.1"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Transition"), std::string::npos) << r.out;
    }
}

TEST_F(Packager, LargestAndSmallestImagesAreAccepted)
{
    for (const char* size : {"128", "33553919"}) {
        SCOPED_TRACE(size);
        std::string target = Image("image.bin", {"--size", size});
        CommandResult r = Package({"--target", target, "--output", dir / "package", "--tool", TELOQ_UPGRADE});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
}

TEST_F(Packager, RefusesBadInputWithItsReasonAndLeavesNoOutput)
{
    std::string good = Image("good.bin");
    std::string shortImage = Image("short.bin", {"--size", "127"});
    std::string tooLarge = Image("large.bin", {"--size", "33553920"});
    // A header whose 36 bytes from offset 92 hold no NUL.
    std::string noVersion = dir / "noversion.bin";
    WriteWholeFile(noVersion, std::string("tlq4400") + std::string(85, '\0') + std::string(36, '9') + "rest");
    std::string packaged = dir / "packaged";
    ASSERT_EQ(Package({"--target", good, "--output", packaged, "--tool", TELOQ_UPGRADE}).exitCode, 0);
    std::filesystem::create_directory(dir / "adirectory");
    std::string out = dir / "out";

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string file;    // named in the message
        std::string reason;  // part of the message
    };
    const Case cases[] = {
        {"missing target", {"--target", dir / "none.bin", "--output", out}, dir / "none.bin", "cannot read: No such file"},
        {"target is a directory", {"--target", dir / "adirectory", "--output", out}, dir / "adirectory", "cannot read"},
        {"short target", {"--target", shortImage, "--output", out}, shortImage, "too short: 127 bytes"},
        {"no version text", {"--target", noVersion, "--output", out}, noVersion, "no NUL-terminated version text at offset 92"},
        {"too large", {"--target", tooLarge, "--output", out}, tooLarge, "more than 65,535 TFTP blocks"},
        {"short transition", {"--target", good, "--transition", shortImage, "--output", out}, shortImage, "too short"},
        {"missing transition",
         {"--target", good, "--transition", dir / "gone.bin", "--output", out},
         dir / "gone.bin",
         "cannot read"},
        {"output directory missing", {"--target", good, "--output", dir / "no/such/out"}, dir / "no/such/out", "cannot write"},
        {"output is a directory", {"--target", good, "--output", dir / "adirectory"}, dir / "adirectory", "cannot write"},
        {"tool missing", {"--target", good, "--output", out, "--tool", dir / "no-tool"}, dir / "no-tool", "cannot read"},
        {"tool already packaged", {"--target", good, "--output", out, "--tool", packaged}, packaged, "already carries firmware"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> before = Files();
        std::vector<std::string> arguments = c.arguments;
        if (std::find(arguments.begin(), arguments.end(), "--tool") == arguments.end()) {
            arguments.insert(arguments.end(), {"--tool", TELOQ_UPGRADE});
        }
        CommandResult r = Package(arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("teloq-package: " + c.file + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(Files(), before);  // no output and no temporary file left behind
    }
}

TEST_F(Packager, AFailedRunLeavesAnEarlierOutputUntouched)
{
    std::string out = dir / "out";
    WriteWholeFile(out, "earlier package");
    CommandResult r = Package({"--target", Image("short.bin", {"--size", "20"}), "--output", out, "--tool", TELOQ_UPGRADE});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadWholeFile(out), "earlier package");
}

TEST_F(Packager, UsageErrorsAndHelp)
{
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"--target", "x"}, {"--output", "y"}, {"--target"}, {"--bogus", "1"}}) {
        CommandResult r = Package(arguments);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("Usage: teloq-package --target IMAGE [--transition IMAGE] --output FILE"), std::string::npos);
    }
    CommandResult help = Package({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: teloq-package", 0), 0u);
    EXPECT_NE(help.out.find("setcap cap_net_bind_service=+ep FILE"), std::string::npos);
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

}  // namespace
