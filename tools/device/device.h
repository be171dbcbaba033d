// The simulated Teloq device: its options, its state and the pieces that share them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace device {

// How the web server misbehaves when asked to (--fault).
enum class HttpFault {
    None,
    Refuse,       // no listener at all: connections are refused
    NeverAnswer,  // accept, read the request, never answer (hold the connection)
    KeepOpen,     // answer, then hold the connection open
    Close,        // read the request, close without answering
    Reset,        // send half the reply, then reset the connection
    Drip,         // send the reply one byte at a time with a pause between bytes
    Http10,       // every status line says HTTP/1.0 (the 401 too)
    NoChallenge,  // a 401 without any WWW-Authenticate line
    NoNonce,      // a 401 whose challenge carries no nonce
};

enum class TftpClientKind { Own, Curl, Atftp, TftpHpa };

struct Options {
    std::string address = "127.0.0.1";
    int port = 80;

    // The identity page.
    std::string productName = "Teloq-4400";
    std::string mac = "00:0E:08:12:34:56";
    std::string version = "4.1.10";
    std::string hardware = "1.0";
    std::string serial = "TLQ0123456789";

    // Digest authentication; off while the password is empty.
    std::string user = "admin";
    std::string password;
    std::string realm = "Teloq Web Admin";
    std::string qop = "auth";                                 // "", "auth", "auth-int", "auth,auth-int"
    std::string algorithm = "MD5";                            // "", "MD5", "MD5-sess"
    std::string opaque = "5ccc069c403ebaf9f0171e9517f40e41";  // "" for none
    bool newNonceEachChallenge = false;
    std::string nonce;  // the first nonce; empty: random (restarts always draw one)

    HttpFault fault = HttpFault::None;
    long replySize = 0;  // 0: natural size
    int dripMs = 100;
    int holdSeconds = -1;  // never-answer / keep-open: -1 holds until the peer closes

    // The upgrade.
    std::string productTag = "tlq4400";
    int restartSeconds = 20;
    std::string imageOut;  // where received images go; empty: a temporary file
    std::optional<std::string> reportVersion;
    bool needsTransition = false;
    std::string transitionVersion;

    // The TFTP client.
    TftpClientKind tftpClient = TftpClientKind::Own;
    std::string tftpSource;  // local address of the TFTP socket; empty: any
    int blksize = 512;       // 0: do not ask for the option
    int tftpTimeout = 5;     // seconds asked for in the read request and expected in the OACK
    int retransmitMs = 0;    // the retransmission timer; 0: the timeout asked for
    int tftpRetries = 5;     // retransmissions of the last packet before giving up
    int answerRepeats = 1;   // how often a repeated block is answered at once
    int dropAckEvery = 0;    // 0: none; N: every Nth ACK is never sent
    bool duplicateAcks = false;
    int stopAckAfter = -1;  // -1: never; N: no ACK after the one for block N
    bool errorForOack = false;
    bool rrqFromOtherPort = false;

    bool onceUpgradedExit = false;
    bool neverFetch = false;      // answers the upgrade request and never asks for the image
    int fetchDelayMs = 0;         // pause between the upgrade request and the read request
    std::string fetchWhenExists;  // asks for the image only once this file exists; empty: at once
    int maxSeconds = 600;
};

// Reads the options; --help, --version and unusable options end the process (status 0 or 2).
void ParseOptions(int argc, char** argv, Options& options);

// One line on stdout, flushed at once; safe from any thread.
void Log(const std::string& line);

// What changes while the device runs. Guarded by `lock`.
struct State {
    std::mutex lock;
    std::string nonce;                            // current server nonce, new after each restart
    std::map<std::string, unsigned long> lastNc;  // highest nc seen per nonce
    std::string version;                          // reported Software Version
    bool transitioned = false;      // --needs-transition: the transition image arrived (upgrade thread only)
    bool upgraded = false;          // an image was written and the device restarted
    bool upgrading = false;         // a download or restart is under way
    std::atomic<bool> down{false};  // web server off during a restart
    std::atomic<bool> exitRequested{false};
};

extern Options g_options;  // written once by main before any thread starts
extern State g_state;

// Hex of a buffer (lowercase).
std::string Hex(const unsigned char* data, size_t size);
std::string Md5Hex(const std::string& text);
std::string Sha256Hex(const std::vector<unsigned char>& data);
std::string RandomHex(size_t bytes);

// Digest: the WWW-Authenticate value for the current nonce, and the check of an Authorization
// value. The check returns "" when the credentials are good, else a short reason.
std::string DigestChallenge(const std::string& nonce);
std::string CheckAuthorization(const std::string& header, const std::string& method, const std::string& target);

// Parses "name=value, name="value", ..." into lowercase names and raw values.
std::map<std::string, std::string> ParseAuthParams(const std::string& text);

// The web server's accept loop; returns when the device is to end.
void RunHttpServer();
// Starts a restart: from now on connections are refused until g_state.down is cleared.
void TakeWebServerDown();
bool WebServerListening();

// Builds the identity page reply (status line, headers, body), sized to --reply-size when set.
std::string BuildReply(int status, const std::string& reason, const std::string& body,
                       const std::vector<std::string>& extraHeaders, long exactSize);
std::string IdentityPage(const std::string& version);

// Upgrade: parse "tftp://A.B.C.D[:PORT]/NAME", then download in the background.
struct TftpTarget {
    std::string host;
    uint32_t address = 0;  // host order
    uint16_t port = 69;
    std::string name;  // as sent in the read request, the leading '/' included
};
bool ParseTftpUrl(const std::string& url, TftpTarget& target);
void StartUpgrade(const TftpTarget& target);

// Ends a real client still running (the device's own child, by its id); for the end of the lifetime.
void StopClient();

// Downloads with the chosen client; returns true with the image in `image`, else a reason.
bool FetchImage(const TftpTarget& target, std::vector<unsigned char>& image, std::string& reason);

}  // namespace device
