// Network faults for the fault scenarios: datagram loss and redirection by nftables in the test's
// own network namespace, a relay that duplicates and reorders datagrams, and a flood of foreign
// datagrams.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

// True when this process runs in a private network namespace whose only interface is loopback:
// the only place where the tests may change the firewall.
bool InPrivateNetwork();

// Runs `nft -f -` with the given rules; false (with the reason in `error`) when nft refuses them.
bool ApplyFirewall(const std::string& rules, std::string& error);
// Removes every table of this namespace's firewall.
void ClearFirewall();

// Drops one UDP datagram in `every` at random, on input and on output alike.
std::string LossRules(int every);
// Drops every ACK of block `block` that `source` sends to port `port`.
std::string DropAckRules(const std::string& source, int port, int block);
// The datagrams the rules have dropped so far.
long DroppedDatagrams();
// Sends the UDP datagrams from `source` to port `port` to `to` instead (the replies are translated
// back, so that the sender sees them come from the address and port it wrote to).
std::string RedirectRules(const std::string& source, int port, const std::string& to, int toPort);

// A record in memory shared with a helper process, with the helper's stop request.
template <typename Counts>
struct SharedBlock {
    Counts counts;
    std::atomic<bool> stop{false};
};
void* MapShared(std::size_t size);
void UnmapShared(void* block, std::size_t size);
template <typename Counts>
class Shared {
public:
    Shared() : block_(new (MapShared(sizeof(SharedBlock<Counts>))) SharedBlock<Counts>) {}
    ~Shared() { UnmapShared(block_, sizeof(SharedBlock<Counts>)); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    SharedBlock<Counts>* operator->() const { return block_; }

private:
    SharedBlock<Counts>* block_;
};

// Ends a helper process: asks it to stop, waits up to 2 s, then kills it.
void EndHelper(int pid, std::atomic<bool>& stop);

struct RelayCounts {
    std::atomic<long> forwarded{0};   // datagrams received and passed on (first copy)
    std::atomic<long> duplicated{0};  // extra copies sent
    std::atomic<long> reordered{0};   // datagrams sent before one that arrived earlier
};

// A UDP relay between a client and a server, in a helper process of its own (forked at once, so
// that the test process forks the tool later without helper threads): it receives the client's
// datagrams on `listen`, sends them from a socket bound to `upstreamAddress` to the server, and
// sends the server's answers back to the client from `listen`. Each datagram, in either direction,
// is held for a random time (most go at once, some wait up to 250 ms, so later ones overtake them)
// and some are sent twice. The draws follow `seed`. Runs until destroyed, at most 180 s. The counts
// live in memory shared with the helper.
class UdpRelay {
    Shared<RelayCounts> shared_;  // first: `counts` refers into it

public:
    UdpRelay(const std::string& listenAddress, int listenPort, const std::string& upstreamAddress,
             const std::string& serverAddress, int serverPort, unsigned seed);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;
    bool ok() const { return down_ >= 0 && up_ >= 0 && pid_ > 0; }
    RelayCounts& counts;

private:
    void Run(unsigned seed);
    int down_ = -1;
    int up_ = -1;
    std::uint32_t serverAddress_;
    int serverPort_;
    int pid_ = -1;
};

struct FloodCounts {
    std::atomic<long> sent{0};      // datagrams sent
    std::atomic<long> fakeAcks{0};  // of them, ACKs
};

// Floods, from a helper process of its own started by start(), `toAddress:toPort` from two foreign
// senders (another address, and the client's address on
// another port): junk of every length up to 1,100 bytes, write and read requests, ERRORs and ACKs
// for every block number from 0 to `lastBlock` in turn, `perSecond` datagrams a second, paced
// every millisecond. With a trigger, the helper first waits (at most 60 s) until the file
// `triggerFile` contains `triggerText`, then opens with a burst of a tenth of a second's datagrams at
// once, so that the flood is at full strength from that moment. Ends when destroyed or after 120 s.
class Flooder {
    Shared<FloodCounts> shared_;  // first: `counts` refers into it

public:
    Flooder(const std::string& foreignAddress, const std::string& clientAddress, const std::string& toAddress,
            int toPort, int lastBlock, int perSecond);
    ~Flooder();
    Flooder(const Flooder&) = delete;
    Flooder& operator=(const Flooder&) = delete;
    void start(const std::string& triggerFile = "", const std::string& triggerText = "");
    bool ok() const { return senders_[0] >= 0 && senders_[1] >= 0; }
    FloodCounts& counts;

private:
    void Run(const std::string& triggerFile, const std::string& triggerText);
    int senders_[2] = {-1, -1};
    std::uint32_t toAddress_;
    int toPort_;
    int lastBlock_;
    int perSecond_;
    int pid_ = -1;
};
