// Command-line options of the simulated device and its help text.
#include "device.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace device {

const char* HelpText() {
    return R"(teloq-device: a simulated Teloq device for tests and the demo.
Prints every request it receives and every event on stdout, one line each.

Web server
  --address A            listen address (default 127.0.0.1; 0.0.0.0 for all)
  --port P               listen port (default 80)
  --product-name T --mac T --version T --hardware T --serial T
                         the five values of /admin/advanced
  --password P           turn Digest authentication on (off while empty)
  --user U               user name (default admin)
  --realm R              realm (default "Teloq Web Admin")
  --qop auth|auth-int|auth,auth-int|none        (default auth)
  --algorithm MD5|MD5-sess|none                 (default MD5)
  --opaque TEXT|none                            (default a fixed value)
  --new-nonce-each-challenge   a fresh nonce in every 401
  --nonce TEXT           the nonce until the first restart (default random)
  --fault refuse|never-answer|keep-open|close|reset|drip|http10|no-challenge|no-nonce
                         (no-challenge and no-nonce answer 401 even without --password)
  --reply-size N         every reply exactly N bytes (a page padded, or cut)
  --drip-ms N            pause between bytes for --fault drip (default 100)
  --hold-seconds N       how long never-answer/keep-open hold a connection
                         (default: until the peer closes it or the device ends)

Upgrade (/admin/upgrade?tftp://A.B.C.D:PORT/NAME)
  --product-tag T        tag the image must start with, any case (default tlq4400)
  --restart-seconds N    web server down after writing an image (default 20)
  --image-out PATH       where the received image is written
  --report-version T     version reported after an upgrade instead of the image's
  --needs-transition     reject any image but the transition image first
  --transition-version T version of that transition image
  --tftp-client own|curl|atftp|tftp-hpa   who fetches the image (default own)
  --tftp-source A        local address of the TFTP socket (own client)
  --blksize N            blksize asked for (default 512; 0: not asked)
  --tftp-timeout S       timeout asked for and expected back (default 5)
  --retransmit-ms N      retransmission timer (default: that timeout)
  --tftp-retries N       retransmissions before giving up (default 5)
  --answer-repeats N     a repeated block is answered at once N times (default 1)
  --drop-ack-every N     every Nth ACK is never sent
  --duplicate-acks       every ACK is sent twice
  --stop-ack-after N     no ACK after the one for block N (0: not even the OACK's)
  --error-for-oack       answer the option acknowledgement with ERROR 8
  --rrq-from-other-port  send the read request from a second socket

Lifetime
  --once-upgraded-exit   end after the page has been served once after an upgrade
  --max-seconds N        end after N seconds whatever happens (default 600)
  --help
)";
}

namespace {

bool ToInt(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

std::string NoneIsEmpty(const std::string& text) { return text == "none" ? std::string() : text; }

}  // namespace

bool ParseOptions(int argc, char** argv, Options& o, std::string& error, bool& help) {
    help = false;
    using Setter = std::function<bool(const char*)>;
    auto text = [](std::string& field) { return Setter([&field](const char* v) { field = v; return true; }); };
    auto number = [](auto& field, long low, long high) {
        return Setter([&field, low, high](const char* v) {
            long n = 0;
            if (!ToInt(v, low, high, n)) return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(n);
            return true;
        });
    };
    struct Flag { const char* name; bool* field; };
    const Flag flags[] = {
        {"--new-nonce-each-challenge", &o.newNonceEachChallenge},
        {"--needs-transition", &o.needsTransition},
        {"--duplicate-acks", &o.duplicateAcks},
        {"--error-for-oack", &o.errorForOack},
        {"--rrq-from-other-port", &o.rrqFromOtherPort},
        {"--once-upgraded-exit", &o.onceUpgradedExit},
    };
    struct Valued { const char* name; Setter set; };
    const Valued valued[] = {
        {"--address", text(o.address)},
        {"--port", number(o.port, 1, 65535)},
        {"--product-name", text(o.productName)},
        {"--mac", text(o.mac)},
        {"--version", text(o.version)},
        {"--hardware", text(o.hardware)},
        {"--serial", text(o.serial)},
        {"--password", text(o.password)},
        {"--user", text(o.user)},
        {"--realm", text(o.realm)},
        {"--nonce", text(o.nonce)},
        {"--qop", [&o](const char* v) {
             std::string q = NoneIsEmpty(v);
             if (q != "" && q != "auth" && q != "auth-int" && q != "auth,auth-int") return false;
             o.qop = q;
             return true;
         }},
        {"--algorithm", [&o](const char* v) {
             std::string a = NoneIsEmpty(v);
             if (a != "" && a != "MD5" && a != "MD5-sess") return false;
             o.algorithm = a;
             return true;
         }},
        {"--opaque", [&o](const char* v) { o.opaque = NoneIsEmpty(v); return true; }},
        {"--fault", [&o](const char* v) {
             static const std::pair<const char*, HttpFault> names[] = {
                 {"refuse", HttpFault::Refuse},       {"never-answer", HttpFault::NeverAnswer},
                 {"keep-open", HttpFault::KeepOpen},  {"close", HttpFault::Close},
                 {"reset", HttpFault::Reset},         {"drip", HttpFault::Drip},
                 {"http10", HttpFault::Http10},       {"no-challenge", HttpFault::NoChallenge},
                 {"no-nonce", HttpFault::NoNonce},
             };
             for (const auto& [name, fault] : names)
                 if (std::strcmp(v, name) == 0) { o.fault = fault; return true; }
             return false;
         }},
        {"--reply-size", number(o.replySize, 1, 64L * 1024 * 1024)},
        {"--drip-ms", number(o.dripMs, 0, 10000)},
        {"--hold-seconds", number(o.holdSeconds, 0, 86400)},
        {"--product-tag", text(o.productTag)},
        {"--restart-seconds", number(o.restartSeconds, 0, 3600)},
        {"--image-out", text(o.imageOut)},
        {"--report-version", [&o](const char* v) { o.reportVersion = v; return true; }},
        {"--transition-version", text(o.transitionVersion)},
        {"--tftp-client", [&o](const char* v) {
             static const std::pair<const char*, TftpClientKind> names[] = {
                 {"own", TftpClientKind::Own}, {"curl", TftpClientKind::Curl},
                 {"atftp", TftpClientKind::Atftp}, {"tftp-hpa", TftpClientKind::TftpHpa},
             };
             for (const auto& [name, kind] : names)
                 if (std::strcmp(v, name) == 0) { o.tftpClient = kind; return true; }
             return false;
         }},
        {"--tftp-source", text(o.tftpSource)},
        {"--blksize", [&o](const char* v) {
             long n = 0;
             if (!ToInt(v, 0, 65464, n) || (n != 0 && n < 8)) return false;
             o.blksize = static_cast<int>(n);
             return true;
         }},
        {"--tftp-timeout", number(o.tftpTimeout, 1, 255)},
        {"--retransmit-ms", number(o.retransmitMs, 1, 600000)},
        {"--tftp-retries", number(o.tftpRetries, 0, 100)},
        {"--answer-repeats", number(o.answerRepeats, 0, 1000)},
        {"--drop-ack-every", number(o.dropAckEvery, 0, 1000000)},
        {"--stop-ack-after", number(o.stopAckAfter, 0, 65535)},
        {"--max-seconds", number(o.maxSeconds, 1, 86400)},
    };

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            help = true;
            return true;
        }
        bool known = false;
        for (const Flag& f : flags) {
            if (std::strcmp(arg, f.name) == 0) { *f.field = true; known = true; break; }
        }
        if (known) continue;
        for (const Valued& v : valued) {
            if (std::strcmp(arg, v.name) != 0) continue;
            known = true;
            if (i + 1 >= argc) { error = std::string(arg) + " needs a value"; return false; }
            if (!v.set(argv[++i])) {
                error = std::string("bad value for ") + arg + ": " + argv[i];
                return false;
            }
            break;
        }
        if (!known) { error = std::string("unknown option ") + arg; return false; }
    }
    if (o.needsTransition && o.transitionVersion.empty()) {
        error = "--needs-transition needs --transition-version";
        return false;
    }
    return true;
}

}  // namespace device
