// Benchmark server: the tool's own TFTP code behind a plain UDP socket, on the headless backend.
//
//   teloq-bench-server transfer ADDRESS PORT
//       binds ADDRESS:PORT, waits for one read request, serves it with RunTftpSession and prints
//       one line: "complete=1 seconds=0.123 cpu_seconds=0.1 hwm_kib=... rss_anon_kib=... ..."
//   teloq-bench-server wait ADDRESS NAME
//       starts the real listener (StartTftpListener) for the file NAME and prints "port=N"; the
//       listener thread then waits, serves, settles and verifies as in a run of the tool.
//
// The images come from the package appended to this executable (teloq-package --tool).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/firmware.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "tftp/listener.h"
#include "tftp/session.h"
#include "tftp/wire.h"
#include "tools/sample_run/sample_run.h"
#include "web/request.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "Usage: teloq-bench-server transfer ADDRESS PORT\n"
                 "       teloq-bench-server wait ADDRESS NAME\n");
    return 2;
}

std::uint32_t ParseAddress(const char* text)
{
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1) {
        return 0;
    }
    return ntohl(address.s_addr);
}

// A "Name:   123 kB" line of /proc/self/status, in KiB; -1 when absent.
long StatusKib(const std::string& status, const char* name)
{
    std::size_t at = status.find(std::string("\n") + name + ":");
    if (at == std::string::npos) {
        return -1;
    }
    return std::strtol(status.c_str() + at + std::strlen(name) + 2, nullptr, 10);
}

int Transfer(const char* addressText, const char* portText)
{
    std::uint32_t address = ParseAddress(addressText);
    auto port = static_cast<std::uint16_t>(std::atoi(portText));
    SOCKET udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    FillSocketAddress(address, port, &local);
    if (udp == INVALID_SOCKET || bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("teloq-bench-server: bind");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    // Blocking until the read request: the waiting loop is not what this mode measures.
    unsigned char request[1024];
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    long received = -1;
    while (received < 4 || GetU16BE(request) != OpcodeReadRequest) {
        received = recvfrom(udp, request, sizeof request - 1, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    }
    request[received] = 0;
    std::uint32_t clientAddress = 0;
    std::uint16_t clientPort = 0;
    ReadSocketAddress(&sender, &clientAddress, &clientPort);

    auto start = std::chrono::steady_clock::now();
    bool complete =
        RunTftpSession(udp, address, port, clientAddress, clientPort, reinterpret_cast<const char*>(request + 2));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::ifstream file("/proc/self/status");
    std::string status(1, '\n');
    status.append(std::istreambuf_iterator<char>(file), {});
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf(
        "complete=%d seconds=%.6f cpu_seconds=%.6f hwm_kib=%ld rss_anon_kib=%ld rss_file_kib=%ld "
        "rss_shmem_kib=%ld\n",
        complete ? 1 : 0, seconds, cpu, StatusKib(status, "VmHWM"), StatusKib(status, "RssAnon"),
        StatusKib(status, "RssFile"), StatusKib(status, "RssShmem"));
    std::fflush(stdout);
    return complete ? 0 : 1;
}

int Wait(const char* addressText, const char* name)
{
    LocalAddress = ParseAddress(addressText);
    std::strcpy(DeviceAddressText, "127.0.0.1");
    SetUpgradeFileName(name);
    std::uint16_t port = StartTftpListener(LocalAddress);
    std::printf("port=%u\n", port);
    std::fflush(stdout);
    // As in the upgrade launch, the main thread only sleeps in 10 ms steps while the listener
    // thread owns the run; the listener ends the process.
    for (;;) {
        Sleep(10);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return Usage();
    }
    StartHeadlessTool();
    LoadFirmwareImages();

    std::string mode = argv[1];
    if (mode == "transfer") {
        int result = Transfer(argv[2], argv[3]);
        std::fflush(stdout);
        _exit(result);
    }
    if (mode == "wait") {
        return Wait(argv[2], argv[3]);
    }
    return Usage();
}
