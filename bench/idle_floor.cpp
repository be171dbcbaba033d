// The floor of a 1 ms polling loop: what one empty receive and a 1 ms wait for a datagram cost on
// this machine, with nothing else in the loop.
//
//   teloq-bench-idle-floor SECONDS   prints "cpu_percent=1.23 polls_per_second=920"
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address);
    unsigned char buffer[1024];
    auto start = std::chrono::steady_clock::now();
    long polls = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
        recv(udp, buffer, sizeof buffer, 0);
        pollfd wait{udp, POLLIN, 0};
        poll(&wait, 1, 1);
        ++polls;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("cpu_percent=%.3f polls_per_second=%.0f\n", 100.0 * cpu / elapsed,
                static_cast<double>(polls) / elapsed);
    return 0;
}
