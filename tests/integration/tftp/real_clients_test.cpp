// Real TFTP clients from Debian's packages download the image from the transfer session on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/tftp/session_fixture.h"
#include "tests/integration/tftp/tftp_peer.h"

using namespace tftp_peer;
using session_fixture::MakeImage;

namespace {

struct ClientCase {
    const char* name;
    const char* program;
    // The command line; {port}, {file} and {out} are replaced.
    std::vector<std::string> arguments;
};

// Test names show the case by its name.
inline void PrintTo(const ClientCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string Fill(std::string text, const std::string& key, const std::string& value)
{
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
    }
    return text;
}

// Starts the program with its output (both streams) into a file; returns its pid.
pid_t Spawn(const std::vector<std::string>& command, const std::string& logPath)
{
    pid_t pid = fork();
    if (pid == 0) {
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, 1);
        dup2(log, 2);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        std::vector<char*> argv;
        for (const std::string& a : command) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the child up to the time limit; kills it (by its pid) when it is still there. Returns
// its wait status, or -1 when it had to be killed.
int Reap(pid_t pid, int timeLimitSeconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RealClientTest : public session_fixture::SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        char pattern[] = "/tmp/teloq-tftp-client.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override
    {
        SessionTest::TearDown();
        std::string command = "rm -rf '" + directory + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Starts the client, takes its read request from the server socket as the listener would, and
    // serves the image to its sender. Returns the client's pid.
    pid_t Begin(const ClientCase& c, const Bytes& image)
    {
        std::vector<std::string> command{c.program};
        for (const std::string& a : c.arguments) {
            command.push_back(Fill(Fill(Fill(a, "{port}", std::to_string(server.port)), "{file}", "teloq1a2b.bi1"),
                                   "{out}", directory + "/image"));
        }
        pid_t pid = Spawn(command, directory + "/log");
        auto request = server.Receive(10000);
        EXPECT_TRUE(request) << c.name << " sent no read request";
        if (request) {
            EXPECT_EQ(request->Opcode(), 1);
            Start(image, request->fromAddress, request->fromPort);
        }
        return pid;
    }

    std::string directory;
};

class ClientsThatComplete : public RealClientTest, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(ClientsThatComplete, DownloadAByteIdenticalImage)
{
    const ClientCase& c = GetParam();
    Bytes image = MakeImage(753558, 11);
    pid_t pid = Begin(c, image);
    ASSERT_TRUE(session.valid());
    int status = Reap(pid, 60);
    EXPECT_TRUE(Result().complete);
    ASSERT_TRUE(WIFEXITED(status)) << ReadFile(directory + "/log");
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(directory + "/log");
    std::string file = ReadFile(directory + "/image");
    EXPECT_EQ(file.size(), image.size());
    EXPECT_TRUE(file == std::string(image.begin(), image.end())) << c.name << ": the bytes differ";
}

INSTANTIATE_TEST_SUITE_P(
    Debian, ClientsThatComplete,
    ::testing::Values(
        ClientCase{"curl", "curl", {"-sS", "--max-time", "60", "-o", "{out}", "tftp://127.0.0.1:{port}/{file}"}},
        ClientCase{"curlWithoutOptions",
                   "curl",
                   {"-sS", "--tftp-no-options", "--max-time", "60", "-o", "{out}", "tftp://127.0.0.1:{port}/{file}"}},
        ClientCase{"atftp", "atftp", {"--get", "-r", "{file}", "-l", "{out}", "127.0.0.1", "{port}"}},
        ClientCase{"atftpWithTsize",
                   "atftp",
                   {"--option", "tsize 0", "--get", "-r", "{file}", "-l", "{out}", "127.0.0.1", "{port}"}},
        ClientCase{"busybox", "busybox", {"tftp", "-g", "-r", "{file}", "-l", "{out}", "127.0.0.1", "{port}"}}),
    [](const auto& info) { return std::string(info.param.name); });

// tftp-hpa's client asks for no option and does not accept an option acknowledgement it did not ask
// for: it keeps waiting for block 1 and sends its read request again, which the session ignores, so
// neither side gets anywhere. The server always sends the OACK, so this client cannot download.
TEST_F(RealClientTest, TftpHpaCannotDownloadBecauseItIgnoresTheOptionAck)
{
    ClientCase c{"tftp-hpa", "tftp", {"-v", "-m", "binary", "127.0.0.1", "{port}", "-c", "get", "{file}", "{out}"}};
    pid_t pid = Begin(c, MakeImage(2000, 12));
    ASSERT_TRUE(session.valid());
    int status = Reap(pid, 70);
    EXPECT_FALSE(Result(70).complete);
    std::string log = ReadFile(directory + "/log");
    EXPECT_NE(log.find("timed out"), std::string::npos) << log;
    EXPECT_TRUE(ReadFile(directory + "/image").empty());
    EXPECT_NE(status, -1) << "tftp-hpa gives up by itself";
    EXPECT_EQ(session_fixture::TraceCount("Send block 1 "), 0) << "it never acknowledged the OACK";
}

}  // namespace
