// One whole upgrade as a person does it: the real packaged executable in a terminal under tmux,
// keystrokes as typed, every dialog read off the screen, against the simulated device with a
// password in this private network. The settling wait runs its real 30 s.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/simulated_device.h"

namespace {

std::string Run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char chunk[4096];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        out.append(chunk, n);
    }
    pclose(pipe);
    return out;
}

class Terminal {
public:
    Terminal(const std::string& directory, const std::string& program) : socket_(directory + "/tmux.sock")
    {
        // A tmux server of our own (its own socket), a 100 x 32 terminal, the tool as its only pane.
        started_ = std::system(Tmux("new-session -d -x 100 -y 32 -s upgrade '" + program + "'").c_str()) == 0;
    }
    ~Terminal()
    {
        if (started_) {
            std::system(Tmux("kill-server 2>/dev/null").c_str());
        }
    }
    bool Started() const { return started_; }

    std::string Screen() const { return Run(Tmux("capture-pane -p -t upgrade 2>/dev/null")); }

    // Waits until the screen shows the text; the screen as last seen.
    bool WaitFor(const std::string& text, int timeLimitMs, std::string* seen = nullptr) const
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
        std::string screen;
        do {
            screen = Screen();
            if (screen.find(text) != std::string::npos) {
                if (seen != nullptr) {
                    *seen = screen;
                }
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        if (seen != nullptr) {
            *seen = screen;
        }
        return false;
    }

    // Keys as tmux names them ("Tab", "Enter", "BTab") or literal text, one at a time with a
    // person's pace.
    void Keys(const std::string& keys) const
    {
        std::system(Tmux("send-keys -t upgrade " + keys).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    void Type(const std::string& text) const
    {
        for (char c : text) {
            std::system(Tmux(std::string("send-keys -t upgrade -l '") + c + "'").c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

    // Whether the pane's program still runs.
    bool Alive() const { return Run(Tmux("list-panes -t upgrade -F '#{pane_dead}' 2>/dev/null")).find('0') == 0; }

private:
    std::string Tmux(const std::string& arguments) const { return "tmux -S '" + socket_ + "' " + arguments; }
    std::string socket_;
    bool started_ = false;
};

class TerminalUpgrade : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/teloq-terminal.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        std::string image = directory + "/target.img";
        ASSERT_EQ(std::system((std::string(TELOQ_SAMPLE_IMAGE) + " --firmware-version 4.1.15 --output " + image +
                               " > /dev/null")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system((std::string(TELOQ_PACKAGE) + " --allow-debug-tool --target " + image + " --output " +
                               directory + "/teloq-upgrade > /dev/null")
                                  .c_str()),
                  0);
    }
    void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }

    std::string directory;
};

#define EXPECT_SCREEN(terminal, text, ms)                                                                          \
    do {                                                                                                           \
        std::string seen_;                                                                                         \
        ASSERT_TRUE((terminal).WaitFor((text), (ms), &seen_)) << "not on the screen: " << (text) << "\n" << seen_; \
    } while (false)

TEST_F(TerminalUpgrade, APersonUpgradesTheDeviceToTheSuccessDialog)
{
    // The device answers byte by byte and fetches the image only after its answer, so that the
    // Connecting and Waiting dialogs stay up long enough to be read; it leaves out every 50th ACK,
    // so that the upload takes a few seconds (each missing ACK costs one resend) and can be read too.
    SimulatedDevice device({"--address", "127.0.0.2", "--tftp-source", "127.0.0.2", "--password", "secret",
                            "--firmware-version", "4.1.10", "--restart-seconds", "5", "--fault", "drip", "--drip-ms",
                            "3", "--drop-ack-every", "50"});
    ASSERT_TRUE(device.ok()) << device.Log();
    Terminal terminal(directory, directory + "/teloq-upgrade");
    ASSERT_TRUE(terminal.Started());

    // The warning: Cancel is the default button, so Tab to Continue, then Enter.
    EXPECT_SCREEN(terminal, "Teloq-4400 Firmware Upgrade", 10000);
    EXPECT_SCREEN(terminal, "WARNING: Forcing a firmware upgrade", 1000);
    EXPECT_SCREEN(terminal, "Continue", 1000);
    terminal.Keys("Tab");
    terminal.Keys("Enter");

    // The address dialog: the device's address; this PC's address is offered.
    EXPECT_SCREEN(terminal, "Please enter IP address of your Teloq:", 5000);
    EXPECT_SCREEN(terminal, "Version 4.1.15", 1000);
    EXPECT_SCREEN(terminal, "Your IP Address   127.0.0.1", 1000);
    terminal.Type("127.0.0.2");
    terminal.Keys("Enter");

    // The password dialog, user admin.
    EXPECT_SCREEN(terminal, "Connecting with Teloq@127.0.0.2", 5000);
    EXPECT_SCREEN(terminal, "Enter Password Information", 10000);
    EXPECT_SCREEN(terminal, "User  admin", 1000);
    terminal.Type("secret");  // the cursor stands in the password field
    terminal.Keys("Enter");

    // The confirm dialog with the device's values.
    EXPECT_SCREEN(terminal, "Confirm Upgrade", 10000);
    EXPECT_SCREEN(terminal, "4.1.10", 1000);
    EXPECT_SCREEN(terminal, "TLQ0123456789", 1000);
    EXPECT_SCREEN(terminal, "00:0E:08:12:34:56", 1000);
    terminal.Keys("Enter");

    // Waiting for the device's read request (behind the Connecting dialog of the upgrade request).
    EXPECT_SCREEN(terminal, "Waiting For Firmware Download Request From Teloq", 10000);
    EXPECT_SCREEN(terminal, "Firmware upload will begin when the Teloq is idle", 1000);

    // Uploading, then the settling wait of about 30 s, then the check and the success dialog.
    EXPECT_SCREEN(terminal, "Uploading Target Firmware to Teloq@127.0.0.2", 15000);
    EXPECT_SCREEN(terminal, "Updating Target Firmware to Teloq@127.0.0.2", 15000);
    EXPECT_SCREEN(terminal, "Teloq@127.0.0.2 Upgrade Successful!", 45000);
    EXPECT_SCREEN(terminal, "4.1.15", 1000);
    terminal.Keys("Enter");

    // The tool ends; the device now runs the new firmware.
    for (int i = 0; i < 100 && terminal.Alive(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(terminal.Alive());
    EXPECT_EQ(device.Count("up version=4.1.15"), 1) << device.Log();
    EXPECT_GE(device.Count("auth=ok"), 3) << device.Log();
}

}  // namespace
