// The lock-step floor: ROUNDS round trips of a 516-byte datagram (a full DATA block) answered by a
// 4-byte one (its ACK) between two processes on loopback, with blocking sockets and nothing else.
//
//   teloq-bench-pingpong ROUNDS [ADDRESS]   prints "seconds=0.123"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "Usage: teloq-bench-pingpong ROUNDS [ADDRESS]\n");
        return 2;
    }
    long rounds = std::atol(argv[1]);
    const char* addressText = argc > 2 ? argv[2] : "127.0.0.1";
    int server = socket(AF_INET, SOCK_DGRAM, 0);
    int client = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, addressText, &address.sin_addr);
    socklen_t length = sizeof address;
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("teloq-bench-pingpong");
        return 1;
    }
    // A receive time-out bounds a round whose datagram got lost (there is no loss on plain loopback).
    timeval limit{2, 0};
    setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    pid_t echo = fork();
    if (echo == 0) {
        unsigned char buffer[1024];
        for (long i = 0; i < rounds; ++i) {
            sockaddr_in peer{};
            socklen_t peerLength = sizeof peer;
            if (recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength) < 0) {
                _exit(1);
            }
            sendto(server, buffer, 4, 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
        }
        _exit(0);
    }
    unsigned char block[516] = {0, 3};
    unsigned char ack[16];
    auto start = std::chrono::steady_clock::now();
    long completed = 0;
    for (; completed < rounds; ++completed) {
        block[2] = static_cast<unsigned char>(completed >> 8);
        block[3] = static_cast<unsigned char>(completed);
        if (send(client, block, sizeof block, 0) < 0 || recv(client, ack, sizeof ack, 0) < 0) {
            break;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = 0;
    waitpid(echo, &status, 0);
    std::printf("seconds=%.6f rounds=%ld\n", seconds, completed);
    return completed == rounds ? 0 : 1;
}
