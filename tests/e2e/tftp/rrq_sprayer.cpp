// A hostile host on the LAN: sprays read requests for every name the tool can announce
// ("/teloq0.bi1" to "/teloq7fff.bi1") at the tool's TFTP port and, when one is answered, downloads
// the image as a device would. Prints "served BYTES name=NAME" or "not served", then ends.
//
//   rrq_sprayer FROM_ADDRESS TO_ADDRESS TO_PORT SECONDS
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Address(const char* text, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

void SendAck(int fd, const sockaddr_in& to, unsigned block)
{
    unsigned char ack[4] = {0, 4, static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
    sendto(fd, ack, sizeof ack, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: rrq_sprayer FROM_ADDRESS TO_ADDRESS TO_PORT SECONDS\n");
        return 2;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from = Address(argv[1], 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        std::perror("rrq_sprayer: bind");
        return 1;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    const sockaddr_in server = Address(argv[2], std::atoi(argv[3]));
    const auto end = Clock::now() + std::chrono::seconds(std::atoi(argv[4]));

    // Spray in rounds over the whole name space, 64 names between looks at the socket, until a
    // name is answered or the time is up.
    unsigned next = 0;
    std::string name;
    sockaddr_in session{};
    unsigned char datagram[1024];
    bool answered = false;
    while (!answered && Clock::now() < end) {
        for (int i = 0; i < 64; ++i, next = (next + 1) & 0x7fff) {
            char request[64];
            int length =
                std::snprintf(request, sizeof request, "%c%c/teloq%x.bi1%coctet%ctsize%c0%c", 0, 1, next, 0, 0, 0, 0);
            sendto(fd, request, static_cast<std::size_t>(length), 0, reinterpret_cast<const sockaddr*>(&server),
                   sizeof server);
        }
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 1) > 0) {
            socklen_t size = sizeof session;
            ssize_t n = recvfrom(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&session), &size);
            answered = n >= 2 && (datagram[1] == 6 || datagram[1] == 3);
            if (answered) {
                // The name is the one sent a moment ago; the tool's answer does not repeat it, so
                // the log gives the round's range.
                name = "near /teloq" + std::to_string(next) + ".bi1";
                if (datagram[1] == 6) {
                    SendAck(fd, session, 0);
                } else {
                    SendAck(fd, session, static_cast<unsigned>(datagram[2] << 8 | datagram[3]));
                }
            }
        }
    }
    if (!answered) {
        std::printf("not served\n");
        return 0;
    }
    // The download, in lock-step, ACKing each block; ends with the first short block.
    unsigned long bytes = 0;
    unsigned expected = 1;
    while (Clock::now() < end) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 1000) <= 0) {
            continue;
        }
        sockaddr_in sender{};
        socklen_t size = sizeof sender;
        ssize_t n = recvfrom(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender), &size);
        if (n < 4 || datagram[1] != 3 || sender.sin_port != session.sin_port) {
            continue;
        }
        unsigned block = static_cast<unsigned>(datagram[2] << 8 | datagram[3]);
        SendAck(fd, session, block);
        if (block == (expected & 0xffff)) {
            bytes += static_cast<unsigned long>(n - 4);
            ++expected;
            if (n - 4 < 512) {
                std::printf("served %lu %s\n", bytes, name.c_str());
                return 0;
            }
        }
    }
    std::printf("cut short after %lu bytes\n", bytes);
    return 0;
}
