// teloq-package: what it writes and prints, its signatures checked by minisign, and each refusal with
// its message, leaving every file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "package/format.h"
#include "tests/support/run_command.h"

namespace {

// Runs the packaging program as a child process and judges it by its exit code, both output
// streams and the files it leaves. GoogleTest builds this fixture anew for each test, so every
// test has its own scratch directory, where Image puts the inputs and Package runs the command.
// Accepted runs are checked against the byte layout: tool first, then the images, the directory,
// an optional signature and the trailer. Refused runs are checked by comparing the directory
// before and after, by names with Files or by contents with Snapshot. For signed packages,
// SplitSignedPackage cuts out the pieces that the minisign program then verifies.
class Packager : public ::testing::Test {
protected:
    std::string Image(const std::string& name, const std::vector<std::string>& options = {})
    {
        // The result is used as the image's path in the options of Package. A second call with the
        // same name replaces the file, which the loops over tags and sizes rely on.
        return MakeSampleImage(dir, name, options);
    }
    // The build's generic tool carries debug sections, so the runs allow them unless told not to.
    CommandResult Package(const std::vector<std::string>& arguments, const std::string& input = "",
                          bool allowDebugTool = true)
    {
        std::vector<std::string> command{TELOQ_PACKAGE};
        command.insert(command.end(), arguments.begin(), arguments.end());
        if (allowDebugTool) {
            // The flag goes last and into every default run, also those for usage errors and help.
            // The usage case with no arguments thus really runs with this flag alone, and a lone
            // --target is followed by it.
            command.push_back("--allow-debug-tool");
        }
        return RunCommand(command, dir.path, input);
    }
    // Gives names only, subdirectories included, so it shows a file that appeared or went but not
    // one whose bytes changed; Snapshot covers that.
    std::vector<std::string> Files()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order; without sorting, two equal listings could
        // compare as different.
        std::sort(names.begin(), names.end());
        return names;
    }
    ScratchDirectory dir;
};

TEST_F(Packager, WritesAnExecutableCopyOfTheToolWithTheImagesAndSaysWhatItFound)
{
    std::string target = Image("target.bin");
    // Version, seed and size all differ from the target's defaults, so swapped images would show
    // up in the printed lines and in the byte comparison.
    std::string transition = Image("transition.bin", {"--firmware-version", "4.0.9", "--seed", "2", "--size", "1024"});
    std::string out = dir / "teloq-4400";
    CommandResult r =
        Package({"--target", target, "--transition", transition, "--output", out, "--tool", TELOQ_UPGRADE});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Product: Teloq-4400 (adapter)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Target version: 4.1.15 (753558 bytes)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Transition version: 4.0.9 (1024 bytes)\n"), std::string::npos) << r.out;
    // How a normal user runs it: never by granting the package file a capability.
    EXPECT_NE(r.out.find("started by a normal user, it hands itself over to the installed\nteloq-upgrade"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("setcap"), std::string::npos) << r.out;

    struct stat status {};
    ASSERT_EQ(stat(out.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: all rights for the owner, read
    // and execute for the others.
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    std::string tool = ReadWholeFile(TELOQ_UPGRADE);
    std::string written = ReadWholeFile(out);
    // An exact sum: two images need two directory entries, and an unsigned package has nothing
    // between directory and trailer. Any padding or extra field would break the equality.
    EXPECT_EQ(written.size(), tool.size() + 753558 + 1024 + package::directoryHeaderSize + 2 * package::entrySize +
                                  package::trailerSize);
    // The tool must sit unchanged at offset 0, because the system loads the package as a program
    // from there. The target image follows directly, at the offset equal to the tool's size.
    EXPECT_EQ(written.compare(0, tool.size(), tool), 0);
    EXPECT_EQ(written.compare(tool.size(), 753558, ReadWholeFile(target)), 0);
    // The full listing also proves that a successful run leaves no temporary file beside the
    // package.
    EXPECT_EQ(Files(), (std::vector<std::string>{"target.bin", "teloq-4400", "transition.bin"}));
}

TEST_F(Packager, FindsTheToolBesideItselfAndNamesTheProductFamily)
{
    struct Case {
        const char* tag;
        const char* line;
    };
    // The tags vary in letter case and family. The last one, acme100, is still packaged and gets
    // the ODM-Product line instead of a refusal.
    const Case cases[] = {
        {"LORVEX5", "Product: Teloq-550/Teloq-530 (phone)\n"},
        {"lorvexQ", "Product: Teloq-510 (phone)\n"},
        {"tlq2200", "Product: Teloq-2200/2250 (adapter)\n"},
        {"acme100", "Product: ODM-Product (adapter)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::string target = Image("image.bin", {"--product", c.tag, "--firmware-version", "2.0.1"});
        // No --tool is given, so the packager has to find the generic tool by itself. The output
        // path is the same in each round, so from the second round on an existing package is
        // replaced.
        CommandResult r = Package({"--target", target, "--output", dir / "package"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Target version: 2.0.1"), std::string::npos) << r.out;
        // Without --transition the report must not mention a transition image at all.
        EXPECT_EQ(r.out.find("Transition"), std::string::npos) << r.out;
    }
}

TEST_F(Packager, LargestAndSmallestImagesAreAccepted)
{
    // The smallest image is just the header: the version field starts at 92 and is 36 bytes long,
    // and 92 + 36 = 128. The largest is 65,535 TFTP blocks of 512 bytes less one byte, 33,553,920
    // - 1, so that the last block is a short one and ends the transfer.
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
    // One byte below the smallest accepted size.
    std::string shortImage = Image("short.bin", {"--size", "127"});
    // One byte above the largest accepted size. It fills 65,535 blocks of 512 bytes completely,
    // and TFTP would then need one more, empty block to mark the end.
    std::string tooLarge = Image("large.bin", {"--size", "33553920"});
    // A header whose 36 bytes from offset 92 hold no NUL.
    std::string noVersion = dir / "noversion.bin";
    // The tag's 7 bytes and 85 NULs reach offset 92, and the nines fill 92 to 127. With "rest" the
    // file has 132 bytes, enough to pass the length check, so the refusal must come from the
    // version text.
    WriteWholeFile(noVersion, std::string("tlq4400") + std::string(85, '\0') + std::string(36, '9') + "rest");
    std::string packaged = dir / "packaged";
    // A real package, used below as the --tool of another run. If it could not be built, that case
    // would fail for a different reason, so the test stops here.
    ASSERT_EQ(Package({"--target", good, "--output", packaged, "--tool", TELOQ_UPGRADE}).exitCode, 0);
    // Serves both as an unreadable target and as an output that cannot be written.
    std::filesystem::create_directory(dir / "adirectory");
    std::string out = dir / "out";

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string file;    // named in the message
        std::string reason;  // part of the message
    };
    // Each row spoils one argument and keeps the others usable, so the message can be tied to that
    // argument. Rows about the tool bring their own --tool; the loop adds the real one to the
    // rest.
    const Case cases[] = {
        {"missing target",
         {"--target", dir / "none.bin", "--output", out},
         dir / "none.bin",
         "cannot read: No such file"},
        {"target is a directory", {"--target", dir / "adirectory", "--output", out}, dir / "adirectory", "cannot read"},
        {"short target", {"--target", shortImage, "--output", out}, shortImage, "too short: 127 bytes"},
        {"no version text",
         {"--target", noVersion, "--output", out},
         noVersion,
         "no NUL-terminated version text at offset 92"},
        {"too large", {"--target", tooLarge, "--output", out}, tooLarge, "more than 65,535 TFTP blocks"},
        {"short transition", {"--target", good, "--transition", shortImage, "--output", out}, shortImage, "too short"},
        {"missing transition",
         {"--target", good, "--transition", dir / "gone.bin", "--output", out},
         dir / "gone.bin",
         "cannot read"},
        {"output directory missing",
         {"--target", good, "--output", dir / "no/such/out"},
         dir / "no/such/out",
         "cannot write"},
        {"output is a directory",
         {"--target", good, "--output", dir / "adirectory"},
         dir / "adirectory",
         "cannot write"},
        {"tool missing",
         {"--target", good, "--output", out, "--tool", dir / "no-tool"},
         dir / "no-tool",
         "cannot read"},
        {"tool already packaged",
         {"--target", good, "--output", out, "--tool", packaged},
         packaged,
         "already carries firmware"},
        {"tool is no program",
         {"--target", good, "--output", out, "--tool", good},
         good,
         "neither a Linux (ELF) nor a Windows (PE) program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, after all the sample inputs exist, so only what this run adds
        // or removes can make a difference.
        std::vector<std::string> before = Files();
        std::vector<std::string> arguments = c.arguments;
        if (std::find(arguments.begin(), arguments.end(), "--tool") == arguments.end()) {
            arguments.insert(arguments.end(), {"--tool", TELOQ_UPGRADE});
        }
        CommandResult r = Package(arguments);
        // Bad input ends with 1, while a wrong command line ends with 2, as the usage test below
        // checks.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        // Searching backwards from position 0 can match only at the start, so the message has to
        // begin with the program name and the path at fault.
        EXPECT_EQ(r.err.rfind("teloq-package: " + c.file + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(Files(), before);  // no output and no temporary file left behind
    }
}

TEST_F(Packager, AFailedRunLeavesAnEarlierOutputUntouched)
{
    std::string out = dir / "out";
    // Plain text stands in for an older package. The 20-byte image is below the 128-byte minimum,
    // so the run is refused, and the old text must survive byte for byte.
    WriteWholeFile(out, "earlier package");
    CommandResult r =
        Package({"--target", Image("short.bin", {"--size", "20"}), "--output", out, "--tool", TELOQ_UPGRADE});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadWholeFile(out), "earlier package");
}

TEST_F(Packager, UsageErrorsAndHelp)
{
    // In turn: no images or output named, output missing, target missing, an option without its
    // value, and an unknown option.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"--target", "x"}, {"--output", "y"}, {"--target"}, {"--bogus", "1"}}) {
        CommandResult r = Package(arguments);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("Usage: teloq-package --target IMAGE [--transition IMAGE] --output FILE"),
                  std::string::npos);
    }
    CommandResult help = Package({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    // Help that was asked for goes to standard output with exit code 0; the same usage line goes
    // to standard error after a mistake.
    EXPECT_EQ(help.out.rfind("Usage: teloq-package", 0), 0u);
    EXPECT_NE(help.out.find("hands itself over to the installed teloq-upgrade, whose port helper binds"),
              std::string::npos)
        << help.out;
    EXPECT_EQ(help.out.find("setcap"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--sign KEY"), std::string::npos);
    EXPECT_NE(help.out.find("--allow-debug-tool"), std::string::npos);
    CommandResult version = Package({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("teloq-package ", 0), 0u);
    // Has to come before the sample image is made: the empty listing shows that none of the runs
    // above created a file.
    EXPECT_EQ(Files(), std::vector<std::string>{});

    // --opt=value as well as --opt value.
    std::string target = Image("target.bin");
    // The last argument joins two adjacent string literals, so TELOQ_UPGRADE must expand to a
    // literal and not to a variable.
    CommandResult joined = Package({"--target=" + target, "--output=" + (dir / "joined"), "--tool=" TELOQ_UPGRADE});
    EXPECT_EQ(joined.exitCode, 0) << joined.err;
    // One image, hence one directory entry. A matching size shows that all three joined options
    // took effect.
    EXPECT_EQ(ReadWholeFile(dir / "joined").size(), ReadWholeFile(TELOQ_UPGRADE).size() + 753558 +
                                                        package::directoryHeaderSize + package::entrySize +
                                                        package::trailerSize);
}

// Every file of the directory with its bytes: what a refused run must leave exactly as it was.
std::map<std::string, std::string> Snapshot(const std::string& path)
{
    // Keyed by name, so two snapshots compare equal whatever order the directory is read in.
    // Subdirectories are left out.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        // Links are tested first because is_regular_file follows them. Storing where the link
        // points, not the bytes behind it, makes a link replaced by a regular file count as a
        // change.
        if (entry.is_symlink()) {
            files[entry.path().filename().string()] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
        }
    }
    return files;
}

int Shell(const std::string& command)
{
    // The result is the wait status of the shell, not the plain exit code, so callers should only
    // compare it with 0.
    return std::system(command.c_str());
}

// A minisign key pair in the directory: NAME.pub and NAME.key, encrypted with the password when one
// is given (minisign reads it twice from standard input).
void MakeKeyPair(const ScratchDirectory& dir, const std::string& name, const std::string& password = "")
{
    // The redirection stands at the end of the command, so in the piped form it silences minisign
    // and not printf.
    std::string files = " -p " + (dir / (name + ".pub")) + " -s " + (dir / (name + ".key")) + " > /dev/null 2>&1";
    // With no password, -W makes a key without encryption and nothing is asked. Otherwise the
    // password goes into a quoted printf format, so it must not contain a single quote, a percent
    // sign or a backslash.
    std::string command = password.empty()
                              ? std::string(TELOQ_MINISIGN) + " -G -W" + files
                              : "printf '" + password + "\\n" + password + "\\n' | " TELOQ_MINISIGN " -G" + files;
    // A fatal assertion in a helper returns only from the helper; the calling test is marked as
    // failed but goes on.
    ASSERT_EQ(Shell(command), 0) << command;
}

// The package's directory and signature as the files minisign verifies: PACKAGE.dir and PACKAGE.dir.minisig.
void SplitSignedPackage(const std::string& path)
{
    std::string bytes = ReadWholeFile(path);
    // Keeps the subtractions below from wrapping around on a file shorter than a trailer.
    ASSERT_GT(bytes.size(), package::trailerSize);
    package::Trailer trailer;
    // The trailer has a fixed size and ends the file, so it is the one part that can be found
    // without knowing anything else; it then gives the place of the directory.
    ASSERT_TRUE(package::DecodeTrailer(
        reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size() - package::trailerSize, &trailer));
    // The signature starts right after the directory and runs up to the trailer. Its length is
    // worked out from these two borders.
    std::size_t signatureAt = trailer.directoryOffset + trailer.directorySize;
    WriteWholeFile(path + ".dir", bytes.substr(trailer.directoryOffset, trailer.directorySize));
    // With -m FILE, minisign looks for the signature in FILE.minisig, so this suffix has to stay.
    WriteWholeFile(path + ".dir.minisig", bytes.substr(signatureAt, bytes.size() - package::trailerSize - signatureAt));
}

// The output names one of the inputs, directly or through a link or another spelling: refused before
// anything is read, and every file stays as it was.
TEST_F(Packager, RefusesAnOutputThatIsTheSameFileAsAnInput)
{
    std::string target = Image("target.bin");
    std::string transition = Image("transition.bin", {"--firmware-version", "4.0.9", "--seed", "2", "--size", "1024"});
    // Some cases name the tool as output. Using a copy keeps a failing run from overwriting the
    // tool that other tests use, and keeps the hard link on one file system.
    std::filesystem::copy_file(TELOQ_UPGRADE, dir / "tool");
    MakeKeyPair(dir, "maker");
    // Needed only so that the path sub/../target.bin can be resolved.
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(target, dir / "link-to-target");
    // A relative link is resolved from the directory that holds it, so this one leads to the copy
    // made above.
    std::filesystem::create_symlink("tool", dir / "link-to-tool");
    std::filesystem::create_hard_link(dir / "tool", dir / "hard-link-to-tool");

    struct Case {
        const char* what;
        std::string output;
        std::vector<std::string> more;  // beyond --target, --transition and --tool
        std::string input;              // the input named in the message
    };
    const std::string tool = dir / "tool";
    // The message must repeat the output as it was typed and the input as its own option named it.
    // For the symlink to the target it names the link first and target.bin second.
    const Case cases[] = {
        {"the target itself", target, {}, target},
        {"the transition image", transition, {}, transition},
        {"the tool", tool, {}, tool},
        {"a symlink to the target", dir / "link-to-target", {}, target},
        {"another spelling of the target", dir / "sub/../target.bin", {}, target},
        {"a hard link to the tool", dir / "hard-link-to-tool", {}, tool},
        {"a symlink to the tool", dir / "link-to-tool", {}, tool},
        {"the signing key", dir / "maker.key", {"--sign", dir / "maker.key"}, dir / "maker.key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Contents matter here: an input overwritten in place would leave the list of names
        // unchanged.
        std::map<std::string, std::string> before = Snapshot(dir.path);
        std::vector<std::string> arguments{"--target", target, "--transition", transition,
                                           "--tool",   tool,   "--output",     c.output};
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        CommandResult r = Package(arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "teloq-package: " + c.output + ": is the same file as the input " + c.input +
                             "; choose another output\n");
        // Compared as a plain condition, so that a failure does not print whole binary files.
        EXPECT_TRUE(Snapshot(dir.path) == before) << "a file changed, appeared or went";
    }
}

// A signing key that cannot be used: refused with its reason, nothing written.
TEST_F(Packager, RefusesASigningKeyItCannotUse)
{
    std::string target = Image("target.bin");
    MakeKeyPair(dir, "maker");
    MakeKeyPair(dir, "locked", "right horse");
    std::filesystem::create_directory(dir / "adirectory");
    // The first line is what a real key file starts with, so the refusal has to come from the
    // unusable second line.
    WriteWholeFile(dir / "garbage.key", "untrusted comment: minisign encrypted secret key\nnot base64 at all\n");
    std::string out = dir / "out";

    struct Case {
        const char* what;
        std::string key;
        std::string input;   // standard input: the password
        std::string reason;  // part of the message
    };
    // The last two rows expect the same text: an empty standard input counts as a wrong password.
    // The runs get their input from a string, so none can wait for a terminal.
    const Case cases[] = {
        {"missing", dir / "none.key", "", "cannot read: No such file or directory (the signing key)"},
        {"a directory", dir / "adirectory", "", "cannot read: is a directory (the signing key)"},
        {"a public key", dir / "maker.pub", "", "not a minisign secret key"},
        {"garbage", dir / "garbage.key", "", "not a minisign secret key"},
        {"encrypted, wrong password", dir / "locked.key", "wrong horse\n", "wrong password for the signing key"},
        {"encrypted, no password", dir / "locked.key", "", "wrong password for the signing key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> before = Snapshot(dir.path);
        CommandResult r =
            Package({"--target", target, "--output", out, "--tool", TELOQ_UPGRADE, "--sign", c.key}, c.input);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        // The path at fault is the key's, although the target and tool are named on the same
        // command line.
        EXPECT_EQ(r.err.rfind("teloq-package: " + c.key + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_TRUE(Snapshot(dir.path) == before) << "a file changed, appeared or went";
    }
}

// The signature over the directory is minisign's own: minisign verifies it with the maker's public
// key, from a plain and from an encrypted secret key, and not with another key.
TEST_F(Packager, SignsTheDirectorySoThatMinisignVerifiesIt)
{
    std::string target = Image("target.bin");
    std::string transition = Image("transition.bin", {"--firmware-version", "4.0.9", "--seed", "2", "--size", "1024"});
    MakeKeyPair(dir, "maker");
    MakeKeyPair(dir, "locked", "right horse");
    // Never signs anything; it only serves to show that verification with a wrong key fails.
    MakeKeyPair(dir, "stranger");
    struct Case {
        const char* name;
        std::string password;
    };
    // The password ends in a newline here because it is typed into the program as a line;
    // MakeKeyPair adds the newlines itself.
    for (const Case& c : {Case{"maker", ""}, Case{"locked", "right horse\n"}}) {
        SCOPED_TRACE(c.name);
        std::string out = dir / (std::string(c.name) + "-package");
        CommandResult r = Package({"--target", target, "--transition", transition, "--output", out, "--tool",
                                   TELOQ_UPGRADE, "--sign", dir / (std::string(c.name) + ".key")},
                                  c.password);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string publicKey = ReadWholeFile(dir / (std::string(c.name) + ".pub"));
        // The key id ends the first line of the .pub file. The 11 is the length of "public key "
        // with its trailing space, so the id runs from there to the first newline.
        std::size_t idAt = publicKey.find("public key ") + 11;
        std::string keyId = publicKey.substr(idAt, publicKey.find('\n') - idAt);
        EXPECT_NE(r.out.find("Signed by key " + keyId + "\n"), std::string::npos) << r.out;
        SplitSignedPackage(out);
        std::string verify = std::string(TELOQ_MINISIGN) + " -V -m " + out + ".dir -p ";
        // Run through RunCommand and not Shell, because the trusted comment is read from the
        // captured output.
        CommandResult checked = RunCommand({"/bin/sh", "-c", verify + dir / (std::string(c.name) + ".pub")}, dir.path);
        EXPECT_EQ(checked.exitCode, 0) << checked.err;
        EXPECT_NE(checked.out.find("Trusted comment: teloq-package Teloq-4400 target 4.1.15 transition 4.0.9"),
                  std::string::npos)
            << checked.out;
        // Without this check, a verification that accepted any key would pass the test as well.
        EXPECT_NE(Shell(verify + dir / "stranger.pub" + " > /dev/null 2>&1"), 0);
        // The directory holds the images' digests: the signed bytes are the package's own directory.
        std::string bytes = ReadWholeFile(out);
        EXPECT_NE(bytes.find(ReadWholeFile(out + ".dir")), std::string::npos);
    }
}

// A generic tool with debug sections is several times the size it needs to be: refused unless asked.
TEST_F(Packager, RefusesADebugToolUnlessAsked)
{
    std::string target = Image("target.bin");
    // The build's tool is stripped after linking (not in sanitizer builds): a debug section is
    // added here, so that the test has a development build either way.
    std::string debugTool = dir / "debug-tool";
    std::string stripped = dir / "stripped-tool";
    WriteWholeFile(dir / "debug-info", std::string(4096, 'd'));
    // Only the section's name marks it as debug data. The flags keep it out of the loaded program,
    // so the tool still runs as before.
    ASSERT_EQ(
        Shell("objcopy --add-section .debug_teloq=" + dir / "debug-info" +
              " --set-section-flags .debug_teloq=noload,readonly " + std::string(TELOQ_UPGRADE) + " " + debugTool),
        0);
    // Made from the debug copy, so the two tools differ in the debug data and the different
    // outcomes below can be put down to that.
    ASSERT_EQ(Shell("objcopy --strip-debug " + debugTool + " " + stripped), 0);

    // The false leaves out the flag that Package otherwise adds; without it the refusal could not
    // be seen.
    CommandResult refused = Package({"--target", target, "--output", dir / "out", "--tool", debugTool}, "", false);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "teloq-package: " + debugTool +
                               ": carries debug sections (a development build); use a stripped release build, or "
                               "--allow-debug-tool\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));

    // Uses the same output path as the refused run, which the check above has shown to be still
    // free.
    CommandResult plain = Package({"--target", target, "--output", dir / "out", "--tool", stripped}, "", false);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    // The same debug tool as in the refused run, now with the flag that Package adds by default.
    CommandResult allowed = Package({"--target", target, "--output", dir / "out2", "--tool", debugTool});
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
}

}  // namespace
