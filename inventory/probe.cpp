// The probes: one slot per open connection, each a small state machine driven by WSAPoll.
#include "inventory/probe.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>

#include "platform/platform.h"
#include "web/device_page.h"
#include "web/digest.h"
#include "web/request.h"

namespace {

using Clock = std::chrono::steady_clock;

// The local ports the system's request binds from: its base and the 100 after it. Connections to
// different addresses share a port (the address pair tells them apart), so a port is chosen by
// the slot and bound with SO_REUSEADDR; the next ones are tried when the kernel still refuses.
constexpr int LocalPortCount = 101;
constexpr int CheckMilliseconds = 100;
constexpr int PasswordEntries = 1;  // the longest wait between looks at the stop flag
const char* const RequestPath = "/admin/advanced";

struct Probe {
    std::uint32_t address = 0;
    std::size_t order = 0;  // its place in the address list
    SOCKET socket = INVALID_SOCKET;
    bool connected = false;
    std::string request;
    std::size_t sent = 0;
    std::string reply;
    Clock::time_point deadline;
    struct DigestState digest {};
    int passwordEntries = 0;   // the times the credentials were given, as typed into the password dialog
    bool silentRetry = false;  // the system's own retry of a stored password on a fresh nonce, taken
};

// A non-blocking connection begun from the system's local port range; INVALID_SOCKET when none.
SOCKET BeginConnection(std::uint32_t address, int slot)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        return s;
    }
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    unsigned long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    bool bound = false;
    for (int i = 0; i < LocalPortCount && !bound; ++i) {
        sockaddr_in local{};
        FillSocketAddress(0, static_cast<std::uint16_t>(DeviceLocalPortBase + (slot + i) % LocalPortCount), &local);
        bound = bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    sockaddr_in peer{};
    FillSocketAddress(address, DeviceWebPort, &peer);
    if (!bound || (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 &&
                   WSAGetLastError() != WSAEINPROGRESS && WSAGetLastError() != WSAEWOULDBLOCK)) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

class Prober {
public:
    Prober(const std::vector<std::uint32_t>& addresses, const ProbeSettings& settings)
        : addresses_(addresses), settings_(settings), slots_(static_cast<std::size_t>(settings.maxConnections))
    {
    }

    std::vector<ProbeFind> Run(const std::atomic<bool>& stop, const std::function<void(const ProbeProgress&)>& progress,
                               ProbeTotals* totals);

private:
    void Start(std::size_t slot, Probe probe);
    void Finish(std::size_t slot);
    void Close(std::size_t slot);
    void Step(std::size_t slot, short events);
    int Open() const;

    const std::vector<std::uint32_t>& addresses_;
    const ProbeSettings& settings_;
    std::vector<std::unique_ptr<Probe>> slots_;
    std::map<std::size_t, ProbeFind> finds_;
    std::size_t probed_ = 0;
};

int Prober::Open() const
{
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const auto& p) { return p != nullptr; }));
}

// Opens the probe's connection and composes its request: the system's, with the Authorization line
// only when the probe's Digest state holds a password.
void Prober::Start(std::size_t slot, Probe probe)
{
    char text[2048];
    std::int32_t length = ComposeDeviceRequest(RequestPath, probe.address, &probe.digest, text);
    probe.request.assign(text, static_cast<std::size_t>(length));
    probe.sent = 0;
    probe.reply.clear();
    probe.connected = false;
    probe.socket = BeginConnection(probe.address, static_cast<int>(slot));
    probe.deadline = Clock::now() + std::chrono::milliseconds(settings_.connectMilliseconds);
    slots_[slot] = std::make_unique<Probe>(std::move(probe));
    if (slots_[slot]->socket == INVALID_SOCKET) {
        Close(slot);
    }
}

void Prober::Close(std::size_t slot)
{
    if (slots_[slot]->socket != INVALID_SOCKET) {
        closesocket(slots_[slot]->socket);
    }
    slots_[slot].reset();
    ++probed_;
}

// The reply is complete (the peer closed, or the reply time ran out): what it makes of the address.
void Prober::Finish(std::size_t slot)
{
    Probe& probe = *slots_[slot];
    closesocket(probe.socket);
    probe.socket = INVALID_SOCKET;
    ProbeFind find{probe.address, ProbeResult::device, {}, ""};
    switch (ClassifyResponse(probe.reply.c_str(), &probe.digest)) {
    case 0:
        if (ReadDeviceValues(probe.reply.c_str(), &find.values) == 5) {
            finds_[probe.order] = find;
        }
        break;
    case 1:
        find.realm = probe.digest.realm;
        // With credentials the challenge is answered as the system answers it: the password given
        // once, and tried once more by the system itself when a fresh nonce comes back. A run that
        // follows starts its count of the nonce at 1 again and has the password given twice at
        // most; so the scan never gives it a second time, which would use up the count that run
        // needs on a device still holding this nonce.
        if (!settings_.password.empty() &&
            (probe.passwordEntries < PasswordEntries || (probe.digest.nonceCount == 0 && !probe.silentRetry))) {
            Probe next = probe;
            if (next.passwordEntries > 0 && next.digest.nonceCount == 0 && !next.silentRetry) {
                next.silentRetry = true;
            } else {
                ++next.passwordEntries;
                next.silentRetry = false;
            }
            std::snprintf(next.digest.userName, sizeof next.digest.userName, "%s", settings_.user.c_str());
            std::snprintf(next.digest.password, sizeof next.digest.password, "%s", settings_.password.c_str());
            slots_[slot].reset();
            Start(slot, std::move(next));
            return;
        }
        find.result = settings_.password.empty() ? ProbeResult::passwordNeeded : ProbeResult::passwordRefused;
        finds_[probe.order] = find;
        break;
    default:
        break;
    }
    Close(slot);
}

void Prober::Step(std::size_t slot, short events)
{
    Probe& probe = *slots_[slot];
    if (!probe.connected) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(probe.socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        if (error != 0 || (events & (POLLERR | POLLHUP)) != 0) {
            Close(slot);
            return;
        }
        probe.connected = true;
        probe.deadline = Clock::now() + std::chrono::milliseconds(settings_.replyMilliseconds);
    }
    if (probe.sent < probe.request.size() && (events & POLLOUT) != 0) {
        auto n = send(probe.socket, probe.request.data() + probe.sent, probe.request.size() - probe.sent, 0);
        if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
            Close(slot);
            return;
        }
        probe.sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char chunk[8192];
        auto n = recv(probe.socket, chunk, sizeof chunk, 0);
        if (n > 0) {
            // What the system keeps of a reply: its page buffer's capacity.
            std::size_t room = static_cast<std::size_t>(PageCapacity) - probe.reply.size();
            probe.reply.append(chunk, std::min(room, static_cast<std::size_t>(n)));
            if (probe.reply.size() >= static_cast<std::size_t>(PageCapacity)) {
                Finish(slot);
            }
        } else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
            Finish(slot);
        }
    }
}

std::vector<ProbeFind> Prober::Run(const std::atomic<bool>& stop,
                                   const std::function<void(const ProbeProgress&)>& progress, ProbeTotals* totals)
{
    std::size_t next = 0;
    auto lastProgress = Clock::now();
    std::vector<WSAPOLLFD> watched;
    std::vector<std::size_t> owners;
    while (!stop.load()) {
        for (std::size_t slot = 0; slot < slots_.size() && next < addresses_.size(); ++slot) {
            if (slots_[slot] == nullptr) {
                Probe probe;
                probe.address = addresses_[next];
                probe.order = next++;
                Start(slot, std::move(probe));
            }
        }
        int open = Open();
        totals->peakConnections = std::max(totals->peakConnections, open);
        if (open == 0 && next == addresses_.size()) {
            break;
        }
        watched.clear();
        owners.clear();
        auto now = Clock::now();
        auto wake = now + std::chrono::milliseconds(CheckMilliseconds);
        for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
            const Probe* probe = slots_[slot].get();
            if (probe == nullptr) {
                continue;
            }
            short events = probe->connected ? POLLIN : POLLOUT;
            if (probe->connected && probe->sent < probe->request.size()) {
                events |= POLLOUT;
            }
            watched.push_back({probe->socket, events, 0});
            owners.push_back(slot);
            wake = std::min(wake, probe->deadline);
        }
        // When every connection of the round failed at once (no route), there is nothing to wait for.
        int milliseconds =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count()) + 1;
        if (!watched.empty()) {
            WSAPoll(watched.data(), static_cast<unsigned long>(watched.size()), std::max(milliseconds, 0));
        }
        now = Clock::now();
        for (std::size_t i = 0; i < watched.size(); ++i) {
            std::size_t slot = owners[i];
            if (slots_[slot] == nullptr) {
                continue;
            }
            if (watched[i].revents != 0) {
                Step(slot, watched[i].revents);
            } else if (now >= slots_[slot]->deadline) {
                // Silence: no connection within the connect time, or a reply not ended within the
                // reply time, which is taken as it stands.
                if (slots_[slot]->connected) {
                    Finish(slot);
                } else {
                    Close(slot);
                }
            }
        }
        if (now - lastProgress >= std::chrono::milliseconds(CheckMilliseconds)) {
            lastProgress = now;
            progress({probed_, addresses_.size(), finds_.size(), Open()});
        }
    }
    totals->stopped = stop.load() && (next < addresses_.size() || Open() > 0);
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        if (slots_[slot] != nullptr) {
            closesocket(slots_[slot]->socket);
            slots_[slot].reset();
        }
    }
    totals->probed = probed_;
    std::vector<ProbeFind> finds;
    for (auto& [order, find] : finds_) {
        finds.push_back(find);
    }
    return finds;
}

}  // namespace

std::vector<ProbeFind> ProbeAddresses(const std::vector<std::uint32_t>& addresses, const ProbeSettings& settings,
                                      const std::atomic<bool>& stop,
                                      const std::function<void(const ProbeProgress&)>& progress, ProbeTotals* totals)
{
    Prober prober(addresses, settings);
    return prober.Run(stop, progress, totals);
}
