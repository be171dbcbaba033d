// The simulated device's web server: HTTP/1.1, one request per connection, Digest on request,
// the identity page, the upgrade request and the fault modes.
#include "device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

namespace device {

namespace {

using Clock = std::chrono::steady_clock;

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a write to a closed connection into an error return; without it SIGPIPE would end the
// whole process.
bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Holds the connection until the peer closes it, the hold time passes or the device ends.
void Hold(int fd)
{
    // A negative hold time means no time limit.
    const auto until = g_options.holdSeconds < 0 ? Clock::time_point::max()
                                                 : Clock::now() + std::chrono::seconds(g_options.holdSeconds);
    char sink[4096];
    while (!g_state.exitRequested && Clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // The 100 ms timeout makes the loop look at exitRequested and the clock regularly even
        // when the peer is silent. Input is read and thrown away, since reading is how the peer's
        // close is noticed.
        if (poll(&p, 1, 100) > 0) {
            ssize_t n = recv(fd, sink, sizeof sink, 0);
            if (n <= 0) return;
        }
    }
}

// Ends the reply: our FIN first, then whatever the peer still sends is read until it closes,
// so that unread input never turns the close into a reset.
void CloseGracefully(int fd)
{
    shutdown(fd, SHUT_WR);
    char sink[4096];
    // The loop is bounded: a silent peer that never closes costs 20 waits of 100 ms, about two
    // seconds, and one that keeps sending is cut off after 20 reads.
    for (int i = 0; i < 20; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (recv(fd, sink, sizeof sink, 0) <= 0) break;
    }
    close(fd);
}

void ResetConnection(int fd)
{
    // Lingering switched on with a time of zero makes close drop unsent data and send a reset
    // instead of the normal FIN.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Request {
    std::string method, target, version;
    std::map<std::string, std::string> headers;  // lowercase names
};

// GET /admin/advanced HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Digest ...\r\n\r\n
bool ParseRequest(const std::string& head, Request& request)
{
    size_t lineEnd = head.find('\n');
    std::string line = head.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t a = line.find(' ');
    // For "GET /admin/advanced HTTP/1.1" the spaces are at 3 and 19, so the target is the 15
    // characters from position 4.
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) return false;
    request.method = line.substr(0, a);
    request.target = line.substr(a + 1, b - a - 1);
    request.version = line.substr(b + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 1;
    while (pos < head.size()) {
        size_t end = head.find('\n', pos);
        // Serve cuts the head before the empty line, so the last header has no newline after it
        // and runs to the end of the text.
        if (end == std::string::npos) end = head.size();
        std::string h = head.substr(pos, end - pos);
        if (!h.empty() && h.back() == '\r') h.pop_back();
        pos = end + 1;
        if (h.empty()) break;
        size_t colon = h.find(':');
        if (colon == std::string::npos) continue;
        std::string value = h.substr(colon + 1);
        size_t first = value.find_first_not_of(" \t");
        // Only blanks before the value are removed; those after it stay. A header that occurs
        // twice keeps its last value.
        request.headers[Lower(h.substr(0, colon))] = first == std::string::npos ? "" : value.substr(first);
    }
    return true;
}

const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

std::string SimplePage(const std::string& text)
{
    return "<html><head><title>" + text + "</title></head><body><h1>" + text + "</h1></body></html>\n";
}

// Runs on its own detached thread for one connection and owns fd, which each path out must close
// exactly once. The order is: read the head, judge the credentials, apply the faults that give no
// answer, choose the reply, send it, and only then start an upgrade or ask the device to exit.
void Serve(int fd)
{
    // Limits each recv to 30 seconds, so a client that connects and sends nothing does not keep
    // its thread for good.
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const Options& o = g_options;

    // The request head, up to the empty line.
    std::string head;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos && head.size() < 65536) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
        // The whole head is searched again after each read, so an empty line split between two
        // reads is still found.
        headEnd = head.find("\r\n\r\n");
        if (headEnd == std::string::npos) headEnd = head.find("\n\n");
    }
    if (headEnd == std::string::npos) {
        Log("http incomplete request bytes=" + std::to_string(head.size()));
        close(fd);
        return;
    }
    Request request;
    if (!ParseRequest(head.substr(0, headEnd), request)) {
        Log("http bad request");
        close(fd);
        return;
    }

    auto authIt = request.headers.find("authorization");
    std::string auth;
    // A device with an unusable challenge demands credentials even without a password.
    const bool unusableChallenge = o.fault == HttpFault::NoChallenge || o.fault == HttpFault::NoNonce;
    // With an empty password each request is authorized, unless the fault is a missing challenge
    // or nonce; then each GET ends in a 401 although the log says auth=off.
    bool authorized = o.password.empty() && !unusableChallenge;
    if (o.password.empty()) {
        auth = "off";
    } else if (authIt == request.headers.end()) {
        auth = "none";
    } else {
        Log("http authorization " + authIt->second);
        // The check runs before the fault modes below, so the log shows how the credentials fared
        // even for a connection that gets no answer. An accepted nc counts as used in that case
        // too.
        std::string why = CheckAuthorization(authIt->second, request.method, request.target);
        authorized = why.empty();
        auth = authorized ? "ok" : "bad:" + why;
    }
    Log("http " + request.method + " " + request.target + " auth=" + auth);

    if (o.fault == HttpFault::Close) {
        Log("http close without answer");
        close(fd);
        return;
    }
    if (o.fault == HttpFault::NeverAnswer) {
        Log("http hold without answer");
        Hold(fd);
        close(fd);
        return;
    }

    int status = 200;
    std::string body;
    std::vector<std::string> headers;
    bool identity = false;
    std::optional<TftpTarget> upgrade;
    const std::string upgradePrefix = "/admin/upgrade?";
    if (request.method != "GET") {
        status = 405;
        body = SimplePage("Method Not Allowed");
    } else if (!authorized) {
        status = 401;
        body = SimplePage("401 Unauthorized");
        std::string nonce;
        {
            // Replacing the nonce and copying it happen under one lock, so the challenge carries
            // the value just stored even if another connection is challenged at the same moment.
            // With newNonceEachChallenge, each 401 makes the nonces given out earlier stale.
            std::lock_guard<std::mutex> guard(g_state.lock);
            if (o.newNonceEachChallenge) g_state.nonce = RandomHex(16);
            nonce = g_state.nonce;
        }
        if (o.fault != HttpFault::NoChallenge) headers.push_back("WWW-Authenticate: " + DigestChallenge(nonce));
    } else if (request.target == "/admin/advanced") {
        std::string version;
        {
            std::lock_guard<std::mutex> guard(g_state.lock);
            version = g_state.version;
        }
        body = IdentityPage(version);
        identity = true;
    } else if (request.target.compare(0, upgradePrefix.size(), upgradePrefix) == 0) {
        TftpTarget target;
        if (!ParseTftpUrl(request.target.substr(upgradePrefix.size()), target)) {
            status = 400;
            body = SimplePage("Bad Upgrade Request");
            Log("upgrade bad url");
        } else {
            // Testing and setting the flag under one lock lets just one of two simultaneous
            // requests start an upgrade; the other gets the 503. The thread is not started here,
            // only noted in upgrade, because the reply must go out first.
            std::lock_guard<std::mutex> guard(g_state.lock);
            if (g_state.upgrading) {
                status = 503;
                body = SimplePage("Upgrade Already Running");
                Log("upgrade busy");
            } else {
                g_state.upgrading = true;
                upgrade = target;
                body = SimplePage("Firmware Upgrade Started");
            }
        }
    } else {
        status = 404;
        body = SimplePage("Not Found");
    }

    std::string reply = BuildReply(status, Reason(status), body, headers, o.replySize);
    Log("http reply status=" + std::to_string(status) + " bytes=" + std::to_string(reply.size()) +
        (status == 401 && !headers.empty() ? " " + headers.front() : std::string()));

    bool sent = true;
    switch (o.fault) {
    case HttpFault::Reset:
        SendAll(fd, reply.data(), reply.size() / 2);
        // The pause gives the first half time to leave and be read, since the reset discards
        // whatever is still waiting to be sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Log("http reset after bytes=" + std::to_string(reply.size() / 2));
        ResetConnection(fd);
        // ResetConnection has already closed the descriptor. Another thread may soon get the same
        // number, so the common ending below must not touch it.
        fd = -1;
        break;
    case HttpFault::Drip:
        // One byte per send with dripMs between them: a 300-byte reply at 100 ms takes about 30
        // seconds. There is no pause after the last byte, and a failed send or a requested exit
        // ends the loop.
        for (size_t i = 0; i < reply.size() && sent && !g_state.exitRequested; ++i) {
            sent = SendAll(fd, reply.data() + i, 1);
            if (i + 1 < reply.size()) std::this_thread::sleep_for(std::chrono::milliseconds(o.dripMs));
        }
        break;
    default:
        sent = SendAll(fd, reply.data(), reply.size());
        break;
    }
    if (!sent) Log("http reply cut by peer");
    // The download begins once the reply is out, whatever the peer does with the connection.
    if (upgrade && o.neverFetch) {
        Log("upgrade ignored reason=never-fetch");
    } else if (upgrade) {
        StartUpgrade(*upgrade);
    }
    if (fd >= 0) {
        if (o.fault == HttpFault::KeepOpen) {
            Log("http hold after reply");
            Hold(fd);
            close(fd);
        } else {
            CloseGracefully(fd);
        }
    }
    // This comes after the connection is closed. Once exitRequested is set, the accept loop
    // returns and main ends the process, which would cut off a reply still being sent. The exit
    // needs an identity page that was sent completely after a finished upgrade.
    if (identity && status == 200 && sent && o.onceUpgradedExit) {
        std::lock_guard<std::mutex> guard(g_state.lock);
        if (g_state.upgraded) {
            Log("exit reason=served-after-upgrade");
            g_state.exitRequested = true;
        }
    }
}

// The listening socket: opened and closed by the accept loop; TakeWebServerDown shuts it from
// the upgrade thread so that the restart refuses connections at once. Guarded by g_listenerLock.
std::mutex g_listenerLock;
// The number is -1 while no socket is open. Only the accept loop closes it: if the upgrade thread
// did so, the number could be reused while the loop was still polling it.
int g_listener = -1;
bool g_listenerShut = false;  // shut by TakeWebServerDown; the loop closes it on its next round

// Returns a listening descriptor or -1, with nothing left open on failure. The address must be a
// numeric IPv4 address, as inet_pton does not resolve names.
int OpenListener()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Without this option, binding the same port again after a simulated restart could fail while
    // old connections are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(g_options.port));
    if (inet_pton(AF_INET, g_options.address.c_str(), &addr.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string IdentityPage(const std::string& version)
{
    const Options& o = g_options;
    // The rows refer to the option strings and to version without copying them, which works
    // because all of them outlive this call.
    const std::pair<const char*, const std::string&> rows[] = {
        {"Product Name:", o.productName},  {"MAC Address:", o.mac},      {"Software Version:", version},
        {"Hardware Version:", o.hardware}, {"Serial Number:", o.serial},
    };
    std::string page = "<html><head><title>Advanced</title></head><body>\n<h1>System Information</h1>\n<table>\n";
    for (const auto& [label, value] : rows)
        page += std::string("<tr><td>") + label + "</td><td>" + value + "</td></tr>\n";
    page += "</table>\n</body></html>\n";
    return page;
}

// An exactSize of zero or less sends the body unchanged. A positive one fits the reply to that
// total by padding or cutting the body, so a caller can choose where the reply ends relative to a
// client's buffer.
std::string BuildReply(int status, const std::string& reason, const std::string& body,
                       const std::vector<std::string>& extraHeaders, long exactSize)
{
    const char* version = g_options.fault == HttpFault::Http10 ? "HTTP/1.0" : "HTTP/1.1";
    auto head = [&](size_t bodyLength) {
        std::string h = std::string(version) + " " + std::to_string(status) + " " + reason + "\r\n";
        h += "Server: Teloq-Web\r\nContent-Type: text/html\r\n";
        for (const std::string& extra : extraHeaders) h += extra + "\r\n";
        h += "Content-Length: " + std::to_string(bodyLength) + "\r\nConnection: close\r\n\r\n";
        return h;
    };
    if (exactSize <= 0) return head(body.size()) + body;

    // The body grows or shrinks until head and body together are exactly exactSize bytes; the
    // length's digits change the head, so settle it in a few rounds.
    const size_t exact = static_cast<size_t>(exactSize);
    size_t bodyLength = body.size();
    std::string h;
    // A plain 200 reply over HTTP/1.1 has a head of 100 bytes plus the digits of the length. For a
    // total of 1000 and a 250-byte body, the head is 103, so the body becomes 897; that also has
    // three digits, and further rounds change nothing.
    for (int round = 0; round < 4; ++round) {
        h = head(bodyLength);
        bodyLength = exact > h.size() ? exact - h.size() : 0;
    }
    h = head(bodyLength);
    std::string b = body;
    if (bodyLength > b.size()) {
        // The padding goes before the closing tag so that the page still ends as a normal page; a
        // body without that tag gets it at the end.
        size_t at = b.rfind("</body>");
        if (at == std::string::npos) at = b.size();
        b.insert(at, std::string(bodyLength - b.size(), ' '));
    } else {
        b.resize(bodyLength);
    }
    std::string reply = h + b;
    // If the head alone is longer than the wanted size, the body is already empty and the head
    // itself is cut: a size of 50 sends its first 50 bytes.
    if (reply.size() > exact) reply.resize(exact);
    return reply;
}

void TakeWebServerDown()
{
    std::lock_guard<std::mutex> guard(g_listenerLock);
    // The flag is set before the socket is shut down, so when the shutdown wakes the poll in the
    // accept loop, the loop already sees the restart and does not call accept.
    g_state.down = true;
    if (g_listener >= 0) {
        shutdown(g_listener, SHUT_RDWR);
        g_listenerShut = true;
    }
}

bool WebServerListening()
{
    std::lock_guard<std::mutex> guard(g_listenerLock);
    // The shut flag matters here: after a short restart, down may be false again while g_listener
    // still names the old, dead socket.
    return g_listener >= 0 && !g_listenerShut && !g_state.down;
}

// The accept loop, run on the main thread until exitRequested is set. Each round first drops a
// socket that was shut, then obeys the refuse and restart states, opens a listener if there is
// none, and waits briefly for a connection. The short waits are what make it notice changes made
// by other threads.
void RunHttpServer()
{
    bool refusedLogged = false;
    auto closeListener = [] {
        std::lock_guard<std::mutex> guard(g_listenerLock);
        if (g_listener >= 0) close(g_listener);
        g_listener = -1;
        g_listenerShut = false;
    };
    while (!g_state.exitRequested) {
        {
            // A restart that came and went between two rounds still needs a new socket.
            std::lock_guard<std::mutex> guard(g_listenerLock);
            if (g_listenerShut) {
                close(g_listener);
                g_listener = -1;
                g_listenerShut = false;
            }
        }
        if (g_options.fault == HttpFault::Refuse) {
            if (!refusedLogged) Log("http refusing (no listener)");
            refusedLogged = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (g_state.down) {
            closeListener();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        int listener;
        {
            std::lock_guard<std::mutex> guard(g_listenerLock);
            listener = g_listener;
        }
        if (listener < 0) {
            // A port that is still busy gets up to 50 tries 100 ms apart, about five seconds,
            // before the device gives up with exit code 1.
            for (int attempt = 0; attempt < 50 && listener < 0; ++attempt) {
                listener = OpenListener();
                if (listener < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (listener < 0) {
                Log("error cannot listen on " + g_options.address + ":" + std::to_string(g_options.port) + ": " +
                    std::strerror(errno));
                std::fflush(stdout);
                std::_Exit(1);
            }
            {
                std::lock_guard<std::mutex> guard(g_listenerLock);
                g_listener = listener;
                if (g_state.down) continue;  // a restart began meanwhile: closed on the next round
            }
            Log("listening http=" + g_options.address + ":" + std::to_string(g_options.port));
        }
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0 || g_state.down) continue;
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        // Each connection has its own thread, so a held or dripping reply does not stop the device
        // from accepting others.
        std::thread(Serve, fd).detach();
    }
    closeListener();
}

}  // namespace device
