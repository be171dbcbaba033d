// Network faults for the fault scenarios: nftables rules, the duplicating and reordering relay,
// the foreign flood.
#include "tests/integration/faults/net_faults.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Endpoint(const std::string& address, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

int BoundUdp(const std::string& address, int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a = Endpoint(address, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool InPrivateNetwork()
{
    // The interface list comes from this process's own network namespace (sysfs would show the
    // namespace it was mounted in).
    struct if_nameindex* list = if_nameindex();
    if (list == nullptr) {
        return false;
    }
    int count = 0;
    bool onlyLoopback = true;
    for (struct if_nameindex* i = list; i->if_index != 0; ++i, ++count) {
        onlyLoopback = onlyLoopback && std::strcmp(i->if_name, "lo") == 0;
    }
    if_freenameindex(list);
    return count == 1 && onlyLoopback;
}

bool ApplyFirewall(const std::string& rules, std::string& error)
{
    if (!InPrivateNetwork()) {
        error = "not in a private network namespace";
        return false;
    }
    FILE* nft = popen("nft -f - 2>&1", "w");
    if (nft == nullptr) {
        error = "cannot run nft";
        return false;
    }
    std::fputs(rules.c_str(), nft);
    int status = pclose(nft);
    if (status != 0) {
        error = "nft refused:\n" + rules;
        return false;
    }
    return true;
}

void ClearFirewall()
{
    if (InPrivateNetwork()) {
        std::system("nft flush ruleset");
    }
}

std::string LossRules(int every)
{
    const std::string drop = " udp dport != 53 numgen random mod " + std::to_string(every) + " == 0 counter drop\n";
    return "table inet loss {\n"
           "  chain in { type filter hook input priority 0; " +
           drop +
           " }\n"
           "  chain out { type filter hook output priority 0; " +
           drop +
           " }\n"
           "}\n";
}

std::string DropAckRules(const std::string& source, int port, int block)
{
    // The 32 bits after the 8-byte UDP header: opcode 4 and the block number.
    char ack[16];
    std::snprintf(ack, sizeof ack, "0x0004%04x", block & 0xffff);
    return "table ip lostack {\n"
           "  chain out {\n"
           "    type filter hook output priority 0;\n"
           "    ip saddr " +
           source + " udp dport " + std::to_string(port) + " @th,64,32 " + ack +
           " counter drop\n"
           "  }\n"
           "}\n";
}

long DroppedDatagrams()
{
    FILE* nft = popen("nft list ruleset 2>/dev/null", "r");
    if (nft == nullptr) {
        return 0;
    }
    long total = 0;
    char line[512];
    while (std::fgets(line, sizeof line, nft) != nullptr) {
        const char* at = std::strstr(line, "counter packets ");
        if (at != nullptr) {
            total += std::strtol(at + std::strlen("counter packets "), nullptr, 10);
        }
    }
    pclose(nft);
    return total;
}

std::string RedirectRules(const std::string& source, int port, const std::string& to, int toPort)
{
    return "table ip relay {\n"
           "  chain out {\n"
           "    type nat hook output priority -100;\n"
           "    ip saddr " +
           source + " udp dport " + std::to_string(port) + " dnat to " + to + ":" + std::to_string(toPort) +
           "\n"
           "  }\n"
           "}\n";
}

void* MapShared(std::size_t size)
{
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        std::abort();
    }
    return block;
}

void UnmapShared(void* block, std::size_t size)
{
    munmap(block, size);
}

void EndHelper(int pid, std::atomic<bool>& stop)
{
    if (pid <= 0) {
        return;
    }
    stop = true;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

UdpRelay::UdpRelay(const std::string& listenAddress, int listenPort, const std::string& upstreamAddress,
                   const std::string& serverAddress, int serverPort, unsigned seed)
    : counts(shared_->counts),
      serverAddress_(Endpoint(serverAddress, serverPort).sin_addr.s_addr),
      serverPort_(serverPort)
{
    down_ = BoundUdp(listenAddress, listenPort);
    up_ = BoundUdp(upstreamAddress, 0);
    if (down_ >= 0 && up_ >= 0) {
        pid_ = fork();
        if (pid_ == 0) {
            Run(seed);
            _exit(0);
        }
    }
}

UdpRelay::~UdpRelay()
{
    EndHelper(pid_, shared_->stop);
    if (down_ >= 0) {
        close(down_);
    }
    if (up_ >= 0) {
        close(up_);
    }
}

void UdpRelay::Run(unsigned seed)
{
    struct Pending {
        long arrival;  // order of arrival, for counting overtakes
        bool toServer;
        std::string bytes;
    };
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> holdMs(20, 250);
    std::multimap<Clock::time_point, Pending> queue;
    sockaddr_in client{};
    bool clientKnown = false;
    long arrivals = 0;
    long lastSentArrival = -1;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(180);
    char buffer[2048];

    auto schedule = [&](Pending p) {
        // Seven in ten go at once, the others wait, so that later datagrams overtake them.
        Clock::time_point at = Clock::now();
        if (percent(random) >= 70) {
            at += std::chrono::milliseconds(holdMs(random));
        }
        queue.emplace(at, std::move(p));
    };

    while (!shared_->stop && Clock::now() < end) {
        pollfd fds[2] = {{down_, POLLIN, 0}, {up_, POLLIN, 0}};
        int wait = 5;
        if (!queue.empty()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue.begin()->first - Clock::now());
            wait = static_cast<int>(std::max<long>(0, std::min<long>(wait, left.count())));
        }
        poll(fds, 2, wait);
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & POLLIN) == 0) {
                continue;
            }
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) {
                continue;
            }
            bool toServer = i == 0;
            if (toServer) {
                client = from;
                clientKnown = true;
            } else if (from.sin_addr.s_addr != serverAddress_ || ntohs(from.sin_port) != serverPort_) {
                continue;
            }
            Pending p{arrivals++, toServer, std::string(buffer, static_cast<std::size_t>(n))};
            counts.forwarded += 1;
            // One in five is sent twice, each copy on its own time.
            if (percent(random) < 20) {
                counts.duplicated += 1;
                schedule(p);
            }
            schedule(std::move(p));
        }
        while (!queue.empty() && queue.begin()->first <= Clock::now()) {
            const Pending& p = queue.begin()->second;
            if (p.arrival < lastSentArrival) {
                counts.reordered += 1;
            }
            lastSentArrival = std::max(lastSentArrival, p.arrival);
            if (p.toServer) {
                sockaddr_in server{};
                server.sin_family = AF_INET;
                server.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
                server.sin_addr.s_addr = serverAddress_;
                sendto(up_, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
            } else if (clientKnown) {
                sendto(down_, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
            }
            queue.erase(queue.begin());
        }
    }
}

Flooder::Flooder(const std::string& foreignAddress, const std::string& clientAddress, const std::string& toAddress,
                 int toPort, int lastBlock, int perSecond)
    : counts(shared_->counts),
      toAddress_(Endpoint(toAddress, toPort).sin_addr.s_addr),
      toPort_(toPort),
      lastBlock_(lastBlock),
      perSecond_(perSecond)
{
    senders_[0] = BoundUdp(foreignAddress, 0);
    senders_[1] = BoundUdp(clientAddress, 0);
}

void Flooder::start(const std::string& triggerFile, const std::string& triggerText)
{
    if (ok() && pid_ < 0) {
        pid_ = fork();
        if (pid_ == 0) {
            Run(triggerFile, triggerText);
            _exit(0);
        }
    }
}

Flooder::~Flooder()
{
    EndHelper(pid_, shared_->stop);
    for (int fd : senders_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

namespace {

bool FileContains(const std::string& path, const std::string& text)
{
    std::ifstream in(path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str().find(text) != std::string::npos;
}

}  // namespace

void Flooder::Run(const std::string& triggerFile, const std::string& triggerText)
{
    long count = 0;
    if (!triggerFile.empty()) {
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
        while (!shared_->stop && Clock::now() < giveUp && !FileContains(triggerFile, triggerText)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The opening burst: counted as if it had been sent over the last tenth of a second.
        count = -static_cast<long>(perSecond_) / 10;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(toPort_));
    to.sin_addr.s_addr = toAddress_;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> junkLength(0, 1100);
    const Clock::time_point begin = Clock::now();
    const Clock::time_point end = begin + std::chrono::seconds(120);
    Clock::time_point next = begin;
    int block = 0;
    unsigned char datagram[1200];
    while (!shared_->stop && Clock::now() < end) {
        const long elapsedMs =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count());
        const long due = static_cast<long>(perSecond_) * elapsedMs / 1000;
        for (; count < due; ++count) {
            std::size_t length = 4;
            switch (count % 4) {
            case 0:
            case 1:
                // An ACK for the next block number in turn: sooner or later the one the server awaits.
                datagram[0] = 0;
                datagram[1] = 4;
                datagram[2] = static_cast<unsigned char>(block >> 8);
                datagram[3] = static_cast<unsigned char>(block & 0xff);
                block = block >= lastBlock_ ? 0 : block + 1;
                counts.fakeAcks += 1;
                break;
            case 2: {
                // A request, DATA or ERROR with a random body.
                static const unsigned char opcodes[] = {1, 2, 3, 5};
                datagram[0] = 0;
                datagram[1] = opcodes[(count / 4) % 4];
                length = 4 + static_cast<std::size_t>(junkLength(random) % 600);
                for (std::size_t k = 2; k < length; ++k) {
                    datagram[k] = static_cast<unsigned char>(byte(random));
                }
                break;
            }
            default:
                length = static_cast<std::size_t>(junkLength(random));
                for (std::size_t k = 0; k < length; ++k) {
                    datagram[k] = static_cast<unsigned char>(byte(random));
                }
                break;
            }
            sendto(senders_[count % 2 == 0 ? 0 : 1], datagram, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            counts.sent += 1;
        }
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
    }
}
