// The packaged tool started without a terminal or a display: it says it needs a terminal and ends
// with 0 at the first dialog, instead of waiting for a user who cannot see it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct Output {
    std::string text;
    int exitCode = -1;
};

Output Shell(const std::string& command)
{
    Output output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.text.append(buffer, n);
        }
        int status = pclose(pipe);
        output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return output;
}

TEST(NoTerminal, SaysSoAndEndsWithZero)
{
    std::string dir = testing::TempDir() + "no_terminal_" + std::to_string(getpid());
    ASSERT_EQ(Shell("mkdir -p " + dir).exitCode, 0);
    std::string image = dir + "/image.bin";
    std::string tool = dir + "/tool";
    ASSERT_EQ(Shell(std::string(TELOQ_SAMPLE_IMAGE) + " --output " + image + " >/dev/null 2>&1").exitCode, 0);
    ASSERT_EQ(Shell(std::string(TELOQ_PACKAGE) + " --allow-debug-tool --tool " + TELOQ_UPGRADE + " --target " + image +
                    " --output " + tool + " >/dev/null 2>&1")
                  .exitCode,
              0);

    // No terminal on either side and no display (with one the tool opens windows); the time limit
    // only guards against a tool that waits.
    const std::string headless = "timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY ";
    Output packaged = Shell(headless + tool + " </dev/null 2>&1");
    EXPECT_EQ(packaged.exitCode, 0);
    EXPECT_NE(packaged.text.find("needs a terminal"), std::string::npos) << packaged.text;
    EXPECT_NE(packaged.text.find("\"Teloq-4400 Firmware Upgrade\""), std::string::npos) << packaged.text;

    // A failure before the first dialog still reaches the user, on standard error.
    Output generic = Shell(headless + TELOQ_UPGRADE + " </dev/null 2>&1");
    EXPECT_NE(generic.text.find("Teloq Firwmare Upgrade Error: Upgrade Failed: "), std::string::npos) << generic.text;
    Shell("rm -rf " + dir);
}

}  // namespace
