// The command-line manners of every program, as one table: --help on standard output with 0,
// --version with the program's version, an unknown option or a bad value named on standard error
// with 2 and the usage, --opt=value as well as --opt value.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_command.h"

namespace {

// Runs the programs one after another and compares exit status and both output streams with a
// table. Cases builds the rows: a shared group for each entry of Programs, then rows for single
// programs. For each row the test looks up the executable with PathOf, fills in the scratch
// directory with Expand and hands the command to RunCommand. All rows share one scratch directory,
// so the rows that write a file use different names. A program added to Programs gets the shared
// rows without further work.
struct Program {
    const char* name;
    const char* path;
};

// The name is more than a label: the shared rows expect the program to print it in its usage,
// version and error texts. The macros must expand to strings holding the paths.
const Program Programs[] = {
    {"teloq-upgrade", TELOQ_UPGRADE},
    {"teloq-package", TELOQ_PACKAGE},
    {"teloq-sample-image", TELOQ_SAMPLE_IMAGE},
    {"teloq-device", TELOQ_DEVICE},
    {"teloq-dialog-viewer", TELOQ_DIALOG_VIEWER},
};

// What a run must show: its status, text each stream must hold, and whether a stream stays empty.
struct Case {
    std::string program;
    std::vector<std::string> arguments;  // "{dir}" stands for the scratch directory
    int status;
    // The text may stand anywhere in the stream. An empty text is found in any output and so
    // checks nothing; outEmpty and errEmpty are what demand silence.
    std::string outHolds;
    std::string errHolds;
    bool outEmpty;
    bool errEmpty;
};

// A name that is not in Programs comes back unchanged and is then used as the command itself.
std::string PathOf(const std::string& name)
{
    for (const Program& program : Programs) {
        if (name == program.name) {
            return program.path;
        }
    }
    return name;
}

// A UDP-free TCP port on loopback for the device's web server, free when asked.
std::string FreeTcpPort()
{
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0 here, which lets the system choose a free one; getsockname
    // then writes the chosen number back into address.
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    // Closed before returning, so that the device can bind the port itself.
    close(probe);
    return std::to_string(ntohs(address.sin_port));
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    // The same four manners for every program.
    for (const Program& program : Programs) {
        std::string name = program.name;
        cases.push_back({name, {"--help"}, 0, "Usage: " + name + " ", "", false, true});
        // The macro is joined to its neighbours at compile time, so it must be a string literal.
        // The line break after it rejects anything that follows the version.
        cases.push_back({name, {"--version"}, 0, name + " " TELOQ_VERSION "\n", "", false, true});
        cases.push_back({name, {"--no-such-option"}, 2, "", name + ": unknown option --no-such-option\n", true, false});
        // A flag given a value is a usage error with 2, even though the flag alone would have
        // printed the help and ended with 0.
        cases.push_back({name, {"--help=yes"}, 2, "", "--help takes no value", true, false});
        cases.push_back({name, {"-x"}, 2, "", "Usage: " + name + " ", true, false});
    }
    // Values: --opt=value and --opt value alike, a bad value named, a missing value named.
    cases.push_back({"teloq-sample-image",
                     {"--output={dir}/a.bin", "--size=300", "--firmware-version=4.2.0"},
                     0,
                     "version 4.2.0, 300 bytes",
                     "",
                     false,
                     true});
    cases.push_back(
        {"teloq-sample-image", {"--output", "{dir}/b.bin", "--size", "300"}, 0, "300 bytes", "", false, true});
    cases.push_back(
        {"teloq-sample-image", {"--output={dir}/c.bin", "--size=12x"}, 2, "", "--size: not a number", true, false});
    cases.push_back({"teloq-sample-image", {"--output"}, 2, "", "--output needs a value (FILE)", true, false});
    cases.push_back({"teloq-sample-image", {"--size=1"}, 2, "", "--output is required", true, false});
    // Here --version is the flag that prints the program's own version, so 4.1.15 is not taken as
    // its value and the run still ends with 0. The version of the image is set with
    // --firmware-version, as in the first row for this program.
    cases.push_back({"teloq-sample-image",
                     {"--version", "4.1.15", "--output={dir}/d.bin"},
                     0,
                     "teloq-sample-image " TELOQ_VERSION,
                     "",
                     false,
                     true});
    cases.push_back({"teloq-device", {"--port=0"}, 2, "", "bad value for --port: 0", true, false});
    cases.push_back({"teloq-device", {"--fault=sometimes"}, 2, "", "bad value for --fault: sometimes", true, false});
    cases.push_back(
        {"teloq-device", {"--needs-transition"}, 2, "", "--needs-transition needs --transition-version", true, false});
    // --max-seconds makes the device end by itself; without it the command would not finish. The
    // port is picked while the table is built, before the first row runs.
    cases.push_back({"teloq-device",
                     {"--address=127.0.0.1", "--port=" + FreeTcpPort(), "--max-seconds=1"},
                     0,
                     "listening http=127.0.0.1:",
                     "",
                     false,
                     true});
    cases.push_back({"teloq-device", {"--port", "1", "--port", "2"}, 2, "", "--port given twice", true, false});
    cases.push_back({"teloq-dialog-viewer", {}, 2, "", "which dialog? (ID)", true, false});
    cases.push_back({"teloq-dialog-viewer", {"999"}, 2, "", "no dialog with the id 999", true, false});
    cases.push_back({"teloq-dialog-viewer", {"--help"}, 0, "  139  warning", "", false, true});
    cases.push_back({"teloq-upgrade", {"--info=yes"}, 2, "", "--info takes no value", true, false});
    cases.push_back({"teloq-upgrade", {"{dir}/one", "{dir}/two"}, 2, "", "one PACKAGE at most", true, false});
    // From here on the command line is well formed and the file is the problem, so the status is 1
    // and the test does not ask for the usage.
    cases.push_back({"teloq-upgrade", {"{dir}/missing"}, 1, "", "/missing: No such file or directory", true, false});
    cases.push_back({"teloq-upgrade", {"--info", "{dir}"}, 1, "", "Is a directory", true, false});
    cases.push_back(
        {"teloq-package", {"--target={dir}/missing.bin", "--output={dir}/out"}, 1, "", "missing.bin", true, false});
    return cases;
}

// Replaces each "{dir}": with /tmp/x, "{dir}/a.bin" becomes "/tmp/x/a.bin". The search starts over
// from the front each time, so dir itself must not contain "{dir}", or the loop would never end.
std::string Expand(const std::string& text, const std::string& dir)
{
    std::string out = text;
    for (std::size_t at = out.find("{dir}"); at != std::string::npos; at = out.find("{dir}")) {
        out.replace(at, 5, dir);
    }
    return out;
}

TEST(CommandLineManners, EveryProgramTheSameWay)
{
    ScratchDirectory dir;
    for (const Case& c : Cases()) {
        std::vector<std::string> command = {PathOf(c.program)};
        // Built from the unexpanded arguments, so a failure names the row as it is written in the
        // table, without the scratch path.
        std::string shown = c.program;
        for (const std::string& argument : c.arguments) {
            command.push_back(Expand(argument, dir.path));
            shown += " " + argument;
        }
        SCOPED_TRACE(shown);
        CommandResult r = RunCommand(command, dir.path);
        // Expectations rather than assertions, so one failing row does not keep the later ones
        // from running.
        EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.outHolds), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.errHolds), std::string::npos) << r.err;
        if (c.outEmpty) {
            EXPECT_EQ(r.out, "");
        }
        if (c.errEmpty) {
            EXPECT_EQ(r.err, "");
        }
        // A usage error shows the usage on standard error, after the problem.
        if (c.status == 2) {
            // The leading line break means the usage cannot be the first thing in the stream.
            EXPECT_NE(r.err.find("\nUsage: " + c.program + " "), std::string::npos) << r.err;
        }
    }
}

}  // namespace
