// The fleet's children on Windows (unattended/children_win32.cpp), run under Wine: this program
// starts itself as the children, each in a mode of its own, and checks what the runner sees: the
// arguments read back by the C runtime and by CommandLineToArgvW exactly as given (spaces, quotes,
// trailing backslashes), standard output and error apart, the password as standard input's one
// line, the exit code, CPU time and peak memory, an earlier child's end seen while a later one
// runs, the hard end, the stop request by CTRL_BREAK_EVENT, and that a UDP port bound by one
// child cannot be bound by another (the fleet's children each take their own TFTP port).
//   children_check.exe            runs every check; status 0 when all pass
//   children_check.exe MODE ...   one child's part
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "unattended/children.h"

// After the platform's headers, which it needs.
#include <shellapi.h>

namespace {

using Clock = std::chrono::steady_clock;

int failures = 0;

void Check(bool condition, const std::string& what)
{
    std::printf("%s: %s\n", condition ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    failures += condition ? 0 : 1;
}

std::string Narrow(const wchar_t* text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// ---- the children's parts

volatile LONG stopSeen = 0;

BOOL WINAPI OnStop(DWORD type)
{
    InterlockedExchange(&stopSeen, static_cast<LONG>(type) + 1);
    return TRUE;
}

int Child(int argc, char** argv)
{
    std::string mode = argv[1];
    if (mode == "args") {
        // Each argument after the mode as the C runtime and as CommandLineToArgvW read it, with
        // its length, so that an empty one and white space show.
        for (int i = 2; i < argc; ++i) {
            std::printf("crt %zu [%s]\n", std::strlen(argv[i]), argv[i]);
        }
        int count = 0;
        wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
        for (int i = 2; wide != nullptr && i < count; ++i) {
            std::string text = Narrow(wide[i]);
            std::printf("shell %zu [%s]\n", text.size(), text.c_str());
        }
        return 0;
    }
    if (mode == "handle") {
        // A handle value of the runner's: inherited when it names an object here.
        auto handle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(std::strtoll(argv[2], nullptr, 10)));
        DWORD flags = 0;
        std::printf("%s\n", GetHandleInformation(handle, &flags) != 0 ? "inherited" : "not inherited");
        return 0;
    }
    if (mode == "streams") {
        std::printf("to standard output\n");
        std::fprintf(stderr, "to standard error\n");
        return 3;
    }
    if (mode == "password") {
        char line[256] = {};
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            std::printf("no line\n");
            return 1;
        }
        std::printf("line [%s]\n", line);
        std::printf("then %s\n", std::fgetc(stdin) == EOF ? "the end" : "more");
        return 0;
    }
    if (mode == "busy") {
        // Some CPU time and memory to be counted.
        std::vector<char> memory(32 << 20, 1);
        volatile unsigned sum = 0;
        std::printf("busy\n");
        std::fflush(stdout);
        auto end = Clock::now() + std::chrono::milliseconds(1200);
        while (Clock::now() < end) {
            for (char c : memory) {
                sum = sum + static_cast<unsigned>(c);
            }
        }
        return 0;
    }
    if (mode == "late") {
        Sleep(300);
        std::printf("late\n");
        return 0;
    }
    if (mode == "sleep" || mode == "stop") {
        if (mode == "stop") {
            SetConsoleCtrlHandler(OnStop, TRUE);
        }
        std::printf("ready\n");
        std::fflush(stdout);
        for (int i = 0; i < 300; ++i) {
            if (stopSeen != 0) {
                std::printf("stopping on %ld\n", static_cast<long>(stopSeen - 1));
                std::fflush(stdout);
                return 5;
            }
            Sleep(100);
        }
        return 0;
    }
    if (mode == "bind") {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        // As the listener binds: a UDP socket, no options, the address and port.
        SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(std::atoi(argv[2])));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            std::printf("bound\n");
        } else {
            std::printf("refused %d\n", WSAGetLastError());
        }
        std::fflush(stdout);
        Sleep(static_cast<DWORD>(std::atoi(argv[3])));
        closesocket(s);
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}

// ---- the runner's checks

// The C runtime's text mode writes CR LF; the checks compare lines.
std::string WithoutCr(const std::string& text)
{
    std::string plain;
    for (char c : text) {
        if (c != '\r') {
            plain += c;
        }
    }
    return plain;
}

bool ReadToEnd(children::Child& child, double seconds = 10)
{
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while ((child.out >= 0 || child.err >= 0) && Clock::now() < deadline) {
        children::Wait({&child}, 100);
    }
    return child.out < 0 && child.err < 0;
}

bool ReadUntil(children::Child& child, const std::string& text, double seconds = 10)
{
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (child.outText.find(text) == std::string::npos && child.out >= 0 && Clock::now() < deadline) {
        children::Wait({&child}, 100);
    }
    return child.outText.find(text) != std::string::npos;
}

children::Child Start(const std::vector<std::string>& mode, const std::string* password = nullptr)
{
    std::vector<std::string> arguments = {children::OwnExecutable()};
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    children::Child child;
    Check(children::Start(arguments, password, &child), "started " + mode[0]);
    return child;
}

children::ChildEnd End(children::Child& child)
{
    children::ChildEnd end;
    Check(ReadToEnd(child), "the streams ended");
    Check(children::Reap(child, &end), "reaped");
    return end;
}

void Arguments()
{
    const std::vector<std::string> given = {"plain",
                                            "",
                                            "C:\\Program Files\\teloq 4400.exe",
                                            "a\"b",
                                            "a\\\"b",
                                            "C:\\dir with space\\",
                                            "end\\\\",
                                            "two  spaces\\\\",
                                            "\"",
                                            "tab\there",
                                            "\\\\server\\share",
                                            "--password-file",
                                            "-"};
    std::vector<std::string> arguments = {"args"};
    arguments.insert(arguments.end(), given.begin(), given.end());
    children::Child child = Start(arguments);
    children::ChildEnd end = End(child);
    std::string expected;
    for (const char* parser : {"crt", "shell"}) {
        for (const std::string& argument : given) {
            expected += std::string(parser) + " " + std::to_string(argument.size()) + " [" + argument + "]\n";
        }
    }
    std::string seen = WithoutCr(child.outText);
    Check(seen == expected, "arguments read back as given:\n" + seen);
    Check(end.exited && end.code == 0, "exit code 0");
}

// An inheritable handle of the runner's that is not one of the child's three: the child must not
// get it (the handle list; a runner's other handles, a pipe to another child among them).
void OnlyItsOwnHandles()
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    Check(CreatePipe(&read, &write, &inherited, 0) != 0, "an inheritable pipe");
    children::Child child = Start({"handle", std::to_string(reinterpret_cast<std::intptr_t>(write))});
    End(child);
    Check(WithoutCr(child.outText) == "not inherited\n", "the child has only its own handles: " + child.outText);
    CloseHandle(read);
    CloseHandle(write);
}

void Streams()
{
    children::Child child = Start({"streams"});
    children::ChildEnd end = End(child);
    Check(child.outText == "to standard output\r\n", "standard output: " + child.outText);
    Check(child.errText == "to standard error\r\n", "standard error apart: " + child.errText);
    Check(end.exited && end.code == 3, "exit code 3: " + std::to_string(end.code));
}

// What a child writes while the runner waits for another one is kept for it.
void KeptForALaterWait()
{
    children::Child early = Start({"streams"});
    children::Child late = Start({"late"});
    End(late);
    children::ChildEnd end = End(early);
    Check(WithoutCr(early.outText) == "to standard output\n" && WithoutCr(early.errText) == "to standard error\n",
          "the output of a child not waited for is kept: " + early.outText + early.errText);
    Check(end.exited && end.code == 3, "its exit code 3");
}

void Password()
{
    std::string password = "s3cr3t with spaces";
    children::Child child = Start({"password"}, &password);
    children::ChildEnd end = End(child);
    Check(WithoutCr(child.outText) == "line [s3cr3t with spaces\n]\nthen the end\n",
          "the password as standard input's one line: " + child.outText);
    children::Child without = Start({"password"});
    End(without);
    Check(without.outText == "no line\r\n", "without a password standard input is empty: " + without.outText);
}

void Usage()
{
    children::Child child = Start({"busy"});
    children::ChildEnd end = End(child);
    std::printf("busy child: %.3f s CPU, %ld KiB peak\n", end.cpuSeconds, end.maxRssKib);
    // Wine 8 counts the CPU time of another process only in part.
    Check(end.cpuSeconds > 0, "CPU time counted");
    Check(end.maxRssKib > 32 * 1024, "peak memory counted");
}

void EarlierEndWhileALaterRuns()
{
    children::Child late = Start({"late"});
    std::string password = "pw";
    children::Child sleeper = Start({"sleep"}, &password);
    Check(ReadUntil(sleeper, "ready"), "the later child runs");
    Check(ReadToEnd(late, 5), "the earlier child's end seen while the later one runs");
    children::ChildEnd end;
    Check(children::Reap(late, &end) && end.exited && end.code == 0, "the earlier child exited 0");
    children::EndHard(sleeper);
    end = End(sleeper);
    Check(!end.exited && end.cause == "ended by the runner (TerminateProcess)", "ended hard: " + end.cause);
}

void StopRequest()
{
    children::Child child = Start({"stop"});
    Check(ReadUntil(child, "ready"), "the child waits for a stop request");
    auto asked = Clock::now();
    bool given = children::AskToStop(child);
    bool stopped = given && ReadUntil(child, "stopping on 1", 5);
    std::printf("CTRL_BREAK_EVENT %s after %.1f s (error %lu, console window %p)\n",
                stopped ? "taken"
                : given ? "given, not taken"
                        : "refused",
                std::chrono::duration<double>(Clock::now() - asked).count(), given ? 0ul : GetLastError(),
                static_cast<void*>(GetConsoleWindow()));
    if (!stopped) {
        children::EndHard(child);
    }
    children::ChildEnd end = End(child);
    // A console the child shares is needed; Wine 8 refuses the event also with one.
    if (std::getenv("TELOQ_EXPECT_CTRL_BREAK") != nullptr) {
        Check(stopped && end.exited && end.code == 5, "the child ended on CTRL_BREAK_EVENT");
    } else {
        Check(stopped ? end.exited && end.code == 5 : !end.exited, "the child ended one way or the other");
    }
}

void OwnPorts()
{
    children::Child first = Start({"bind", "50069", "3000"});
    Check(ReadUntil(first, "\n"), "the first child bound");
    children::Child second = Start({"bind", "50069", "0"});
    End(second);
    End(first);
    Check(first.outText == "bound\r\n", "the first child has the port: " + first.outText);
    Check(second.outText == "refused 10048\r\n", "the second child is refused it (WSAEADDRINUSE): " + second.outText);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        return Child(argc, argv);
    }
    Check(!children::OwnExecutable().empty(), "own executable " + children::OwnExecutable());
    children::WatchStopRequests();
    Arguments();
    OnlyItsOwnHandles();
    Streams();
    KeptForALaterWait();
    Password();
    Usage();
    EarlierEndWhileALaterRuns();
    StopRequest();
    OwnPorts();
    children::EndStopRequestWatch();
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
