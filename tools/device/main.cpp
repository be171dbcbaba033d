// Entry point of the simulated device: options, lifetime, and the upgrade that follows an
// upgrade request (download, image checks, "write", restart).
#include "device.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace device {

Options g_options;
State g_state;

namespace {
std::mutex g_logLock;  // serialises stdout lines from all threads
}

void Log(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// tftp://10.1.0.20:69/teloq3fa2.bi1 -> 10.1.0.20, 69, "/teloq3fa2.bi1"
bool ParseTftpUrl(const std::string& url, TftpTarget& target)
{
    const std::string scheme = "tftp://";
    if (url.size() <= scheme.size() || strncasecmp(url.c_str(), scheme.c_str(), scheme.size()) != 0) return false;
    size_t hostStart = scheme.size();
    size_t slash = url.find('/', hostStart);
    if (slash == std::string::npos || slash + 1 >= url.size()) return false;
    std::string authority = url.substr(hostStart, slash - hostStart);
    size_t colon = authority.find(':');
    std::string host = authority.substr(0, colon);
    if (colon != std::string::npos) {
        std::string port = authority.substr(colon + 1);
        // At most five digits keep strtol far from overflow; the range check then refuses values
        // such as 70000 and 0.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
        long value = std::strtol(port.c_str(), nullptr, 10);
        if (value < 1 || value > 65535) return false;
        target.port = static_cast<uint16_t>(value);
    }
    in_addr addr{};
    if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
    target.host = host;
    target.address = ntohl(addr.s_addr);
    target.name = url.substr(slash);
    return true;
}

namespace {

const char* ClientName(TftpClientKind kind)
{
    switch (kind) {
    case TftpClientKind::Curl:
        return "curl";
    case TftpClientKind::Atftp:
        return "atftp";
    case TftpClientKind::TftpHpa:
        return "tftp-hpa";
    default:
        return "own";
    }
}

// The version text at offset 92 of the 128-byte header, NUL-terminated inside it.
bool HeaderVersion(const std::vector<unsigned char>& image, std::string& version)
{
    if (image.size() < 128) return false;
    const char* start = reinterpret_cast<const char*>(image.data()) + 92;
    // The field covers the 36 bytes from 92 to 127, so a version has at most 35 characters.
    // Without a NUL in that range the header is refused, which keeps the text from running on into
    // the image data.
    const void* nul = std::memchr(start, 0, 128 - 92);
    if (nul == nullptr) return false;
    version.assign(start, static_cast<const char*>(nul));
    return true;
}

// Ends an upgrade that wrote nothing; the line comes after, so that a test that reads it may
// send the next upgrade request at once.
void EndUpgrade(const std::string& line)
{
    {
        std::lock_guard<std::mutex> guard(g_state.lock);
        g_state.upgrading = false;
    }
    Log(line);
}

// Runs on a detached thread, at most one at a time thanks to g_state.upgrading, which Serve sets
// beforehand. Each way out must clear that flag, or later upgrade requests would keep getting a
// 503. The target is taken by value because the caller's copy is gone once Serve returns.
void RunUpgrade(TftpTarget target)
{
    const Options& o = g_options;
    Log("upgrade tftp=" + target.host + ":" + std::to_string(target.port) + " name=" + target.name +
        " client=" + ClientName(o.tftpClient));
    if (o.fetchDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(o.fetchDelayMs));
    }
    if (!o.fetchWhenExists.empty()) {
        // A test's cue: it changes what it likes while the tool waits for the read request.
        Log("upgrade waiting for=" + o.fetchWhenExists);
        while (access(o.fetchWhenExists.c_str(), F_OK) != 0 && !g_state.exitRequested) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::vector<unsigned char> image;
    std::string reason;
    bool complete = FetchImage(target, image, reason);
    // The file is written before the result is checked, so a broken download leaves the part that
    // arrived for inspection.
    if (!o.imageOut.empty()) {
        std::ofstream out(o.imageOut, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    if (!complete) {
        EndUpgrade("tftp failed reason=" + reason + " bytes=" + std::to_string(image.size()));
        return;
    }
    Log("tftp done bytes=" + std::to_string(image.size()) + " sha256=" + Sha256Hex(image));

    // At most the first seven characters of the tag count, without regard to case: a ten-character
    // tag compares seven bytes, a four-character one four.
    const size_t tagLength = std::min<size_t>(7, o.productTag.size());
    std::string tag(reinterpret_cast<const char*>(image.data()), std::min(tagLength, image.size()));
    if (image.size() < tagLength || strncasecmp(tag.c_str(), o.productTag.c_str(), tagLength) != 0) {
        EndUpgrade("image rejected reason=product-tag");
        return;
    }
    std::string version;
    if (!HeaderVersion(image, version)) {
        EndUpgrade("image rejected reason=header");
        return;
    }
    // Until one image with the transition version has been taken, any other version is refused.
    // The mark then stays set, so the next upgrade may bring any version.
    if (o.needsTransition && !g_state.transitioned) {
        if (version != o.transitionVersion) {
            EndUpgrade("image rejected reason=needs-transition version=" + version);
            return;
        }
        g_state.transitioned = true;
    }
    Log("image accepted version=" + version);
    Log("write bytes=" + std::to_string(image.size()));

    TakeWebServerDown();
    Log("restart seconds=" + std::to_string(o.restartSeconds));
    std::this_thread::sleep_for(std::chrono::seconds(o.restartSeconds));
    std::string up;
    {
        // The new state is complete before down is cleared below, so the first request after the
        // restart already meets the new version and nonce. A client still using the old nonce gets
        // a 401, as after a real reboot, and the nc counters start afresh.
        std::lock_guard<std::mutex> guard(g_state.lock);
        g_state.nonce = RandomHex(16);
        g_state.lastNc.clear();
        g_state.version = o.reportVersion ? *o.reportVersion : version;
        g_state.upgraded = true;
        g_state.upgrading = false;
        // The line is put together under the lock but printed later, so it shows the nonce the
        // restart began with even if a challenge has replaced it since.
        up = "up version=" + g_state.version + " nonce=" + g_state.nonce;
    }
    // The accept loop now opens a new socket on its own thread. The wait below is limited to 500
    // steps of 10 ms, about five seconds, after which "up" is logged anyway.
    g_state.down = false;
    // "up" is printed once the web server takes connections again.
    for (int i = 0; i < 500 && !WebServerListening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Log(up);
}

}  // namespace

void StartUpgrade(const TftpTarget& target)
{
    std::thread(RunUpgrade, target).detach();
}

}  // namespace device

int main(int argc, char** argv)
{
    using namespace device;
    ParseOptions(argc, argv, g_options);
    // No lock is needed here, as no thread that uses the state has been started yet.
    g_state.nonce = g_options.nonce.empty() ? RandomHex(16) : g_options.nonce;
    g_state.version = g_options.version;

    const int lifetime = g_options.maxSeconds;
    // A time limit for the whole process, so that a device left behind by a test still ends. It
    // stops the TFTP client first, because _Exit runs no cleanup of its own.
    std::thread([lifetime] {
        std::this_thread::sleep_for(std::chrono::seconds(lifetime));
        Log("exit reason=max-seconds");
        StopClient();
        std::_Exit(0);
    }).detach();

    Log("start version=" + g_state.version + " nonce=" + g_state.nonce +
        (g_options.password.empty() ? " auth=off" : " auth=digest"));
    RunHttpServer();
    StopClient();
    std::fflush(stdout);
    // _Exit skips the destructors of global objects, which detached connection and upgrade threads
    // may still be using at this point.
    std::_Exit(0);
}
