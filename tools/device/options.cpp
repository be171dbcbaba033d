// Command-line options of the simulated device and its help text.
#include "device.h"

#include <cstring>
#include <functional>

#include "cli/command_line.h"

namespace device {

namespace {

// Turns the command line into the Options object the caller hands in and holds the table the help
// is printed from. ParseOptions builds two tables of its own, one of switches and one of options
// with a value, whose entries point straight into that object. It has the line split by
// ParseCommandLine, then writes the switches, then runs the setter of each valued option that was
// given. A setter that refuses its value, or a transition demanded without a version, goes to
// ExitWithUsageError. An option's name stands in OptionTable for the help and again in one of the
// inner tables for its effect, so a new option needs both entries.
const ProgramInfo Program = {
    "teloq-device",
    TELOQ_VERSION,
    "[OPTION]...",
    "A simulated Teloq device for tests and the demo: the web server of /admin/advanced and\n"
    "/admin/upgrade with Digest authentication, the TFTP download of the image, the restart.\n"
    "Prints every request it receives and every event on stdout, one line each.",
    nullptr,
};

// Each option's name, value, help line; the help is printed in this order.
const std::vector<OptionEntry> OptionTable = {
    {"--address", "A", "listen address (default 127.0.0.1; 0.0.0.0 for all)"},
    {"--port", "P", "listen port (default 80)"},
    {"--product-name", "T", "Product Name of /admin/advanced"},
    {"--mac", "T", "MAC Address of /admin/advanced"},
    {"--firmware-version", "T", "Software Version of /admin/advanced until an upgrade"},
    {"--hardware", "T", "Hardware Version of /admin/advanced"},
    {"--serial", "T", "Serial Number of /admin/advanced"},
    {"--password", "P", "turn Digest authentication on (off while empty)"},
    {"--user", "U", "user name (default admin)"},
    {"--realm", "R", "realm (default \"Teloq Web Admin\")"},
    {"--qop", "Q", "auth|auth-int|auth,auth-int|none (default auth)"},
    {"--algorithm", "A", "MD5|MD5-sess|none (default MD5)"},
    {"--opaque", "TEXT", "TEXT|none (default a fixed value)"},
    {"--new-nonce-each-challenge", nullptr, "a fresh nonce in every 401"},
    {"--nonce", "TEXT", "the nonce until the first restart (default random)"},
    {"--fault", "F",
     "refuse|never-answer|keep-open|close|reset|drip|http10|no-challenge|\n"
     "                        no-nonce (the last two answer 401 even without --password)"},
    {"--reply-size", "N", "every reply exactly N bytes (a page padded, or cut)"},
    {"--drip-ms", "N", "pause between bytes for --fault drip (default 100)"},
    {"--hold-seconds", "N",
     "how long never-answer/keep-open hold a connection\n"
     "                        (default: until the peer closes it or the device ends)"},
    {"--product-tag", "T", "tag the image must start with, any case (default tlq4400)"},
    {"--restart-seconds", "N", "web server down after writing an image (default 20)"},
    {"--image-out", "PATH", "where the received image is written"},
    {"--report-version", "T", "version reported after an upgrade instead of the image's"},
    {"--needs-transition", nullptr, "reject any image but the transition image first"},
    {"--transition-version", "T", "version of that transition image"},
    {"--tftp-client", "C", "own|curl|atftp|tftp-hpa: who fetches the image (default own)"},
    {"--tftp-source", "A", "local address of the TFTP socket (own client)"},
    {"--blksize", "N", "blksize asked for (default 512; 0: not asked)"},
    {"--tftp-timeout", "S", "timeout asked for and expected back (default 5)"},
    {"--retransmit-ms", "N", "retransmission timer (default: that timeout)"},
    {"--tftp-retries", "N", "retransmissions before giving up (default 5)"},
    {"--answer-repeats", "N", "a repeated block is answered at once N times (default 1)"},
    {"--drop-ack-every", "N", "every Nth ACK is never sent"},
    {"--duplicate-acks", nullptr, "every ACK is sent twice"},
    {"--stop-ack-after", "N", "no ACK after the one for block N (0: not even the OACK's)"},
    {"--error-for-oack", nullptr, "answer the option acknowledgement with ERROR 8"},
    {"--rrq-from-other-port", nullptr, "send the read request from a second socket"},
    {"--never-fetch", nullptr, "answer the upgrade request but never ask for the image"},
    {"--fetch-delay-ms", "N", "wait N ms after the upgrade request before asking for the image"},
    {"--fetch-when-exists", "PATH", "ask for the image only once the file PATH exists"},
    {"--once-upgraded-exit", nullptr, "end after the page has been served once after an upgrade"},
    {"--max-seconds", "N", "end after N seconds whatever happens (default 600)"},
};

// Lets the word none stand for "leave this out" in --qop, --algorithm and --opaque. The match is
// exact: "None" comes back unchanged, and the qop and algorithm checks then refuse it.
std::string NoneIsEmpty(const std::string& text)
{
    return text == "none" ? std::string() : text;
}

}  // namespace

// Valued options that are not given keep what the caller had put in o, so defaults must be there
// before the call. Values are applied in the order of the valued table, not of the command line,
// so with two bad values the one earlier in that table is reported.
void ParseOptions(int argc, char** argv, Options& o)
{
    using Setter = std::function<bool(const char*)>;
    // Makes a setter that copies the argument into a string field and accepts any text, the empty
    // one included. The captured reference leads to the member of o itself, so the setter works
    // after this lambda has returned.
    auto text = [](std::string& field) {
        return Setter([&field](const char* v) {
            field = v;
            return true;
        });
    };
    // Makes a setter for a numeric field of whatever type. The limits are captured by value
    // because they are parameters that are gone when the setter runs. The range must fit the
    // field's type, since the cast below would narrow a larger number silently.
    auto number = [](auto& field, long low, long high) {
        return Setter([&field, low, high](const char* v) {
            long n = 0;
            // A refused number leaves the field untouched; the false travels back to the loop at
            // the end, which reports the option and its text.
            if (!ParseNumber(v, low, high, &n)) return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(n);
            return true;
        });
    };
    // Ties a switch without a value to the bool it controls.
    struct Flag {
        const char* name;
        bool* field;
    };
    const Flag flags[] = {
        {"--new-nonce-each-challenge", &o.newNonceEachChallenge},
        {"--needs-transition", &o.needsTransition},
        {"--duplicate-acks", &o.duplicateAcks},
        {"--error-for-oack", &o.errorForOack},
        {"--rrq-from-other-port", &o.rrqFromOtherPort},
        {"--never-fetch", &o.neverFetch},
        {"--once-upgraded-exit", &o.onceUpgradedExit},
    };
    // Ties an option to the function that checks and stores its value; false from the function
    // means the value is refused.
    struct Valued {
        const char* name;
        Setter set;
    };
    const Valued valued[] = {
        {"--address", text(o.address)},
        {"--port", number(o.port, 1, 65535)},
        {"--product-name", text(o.productName)},
        {"--mac", text(o.mac)},
        {"--firmware-version", text(o.version)},
        {"--hardware", text(o.hardware)},
        {"--serial", text(o.serial)},
        {"--password", text(o.password)},
        {"--user", text(o.user)},
        {"--realm", text(o.realm)},
        {"--nonce", text(o.nonce)},
        {"--qop",
         [&o](const char* v) {
             std::string q = NoneIsEmpty(v);
             // The empty string is in the list because none has already become empty here. The
             // pair is accepted in one spelling only: "auth,auth-int" passes, "auth-int,auth" does
             // not.
             if (q != "" && q != "auth" && q != "auth-int" && q != "auth,auth-int") return false;
             o.qop = q;
             return true;
         }},
        {"--algorithm",
         [&o](const char* v) {
             std::string a = NoneIsEmpty(v);
             // Upper and lower case count, so "md5" is refused while "MD5" passes.
             if (a != "" && a != "MD5" && a != "MD5-sess") return false;
             o.algorithm = a;
             return true;
         }},
        {"--opaque",
         [&o](const char* v) {
             // Any text is taken as it is, except that the literal word none cannot be used as an
             // opaque value.
             o.opaque = NoneIsEmpty(v);
             return true;
         }},
        {"--fault",
         [&o](const char* v) {
             static const std::pair<const char*, HttpFault> names[] = {
                 {"refuse", HttpFault::Refuse},      {"never-answer", HttpFault::NeverAnswer},
                 {"keep-open", HttpFault::KeepOpen}, {"close", HttpFault::Close},
                 {"reset", HttpFault::Reset},        {"drip", HttpFault::Drip},
                 {"http10", HttpFault::Http10},      {"no-challenge", HttpFault::NoChallenge},
                 {"no-nonce", HttpFault::NoNonce},
             };
             // Compares the whole word exactly. Without a match the fault keeps its former value
             // and the option is reported as bad.
             for (const auto& [name, fault] : names)
                 if (std::strcmp(v, name) == 0) {
                     o.fault = fault;
                     return true;
                 }
             return false;
         }},
        {"--reply-size", number(o.replySize, 1, 64L * 1024 * 1024)},
        {"--drip-ms", number(o.dripMs, 0, 10000)},
        {"--fetch-delay-ms", number(o.fetchDelayMs, 0, 600000)},
        {"--hold-seconds", number(o.holdSeconds, 0, 86400)},
        {"--product-tag", text(o.productTag)},
        {"--restart-seconds", number(o.restartSeconds, 0, 3600)},
        {"--image-out", text(o.imageOut)},
        {"--fetch-when-exists", text(o.fetchWhenExists)},
        {"--report-version",
         [&o](const char* v) {
             o.reportVersion = v;
             return true;
         }},
        {"--transition-version", text(o.transitionVersion)},
        {"--tftp-client",
         [&o](const char* v) {
             static const std::pair<const char*, TftpClientKind> names[] = {
                 {"own", TftpClientKind::Own},
                 {"curl", TftpClientKind::Curl},
                 {"atftp", TftpClientKind::Atftp},
                 {"tftp-hpa", TftpClientKind::TftpHpa},
             };
             for (const auto& [name, kind] : names)
                 if (std::strcmp(v, name) == 0) {
                     o.tftpClient = kind;
                     return true;
                 }
             return false;
         }},
        {"--tftp-source", text(o.tftpSource)},
        {"--blksize",
         [&o](const char* v) {
             long n = 0;
             // The allowed values have a gap, which the number helper cannot express: 0 means the
             // option is not asked for, 1 to 7 are refused, and 8 to 65464 is the range of RFC
             // 2348. So "7" gets through ParseNumber and fails on the second test.
             if (!ParseNumber(v, 0, 65464, &n) || (n != 0 && n < 8)) return false;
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

    CommandLine line = ParseCommandLine(argc, argv, Program, OptionTable);
    // Each switch is written whether it was given or not, so a true set by the caller beforehand
    // becomes false when the switch is absent.
    for (const Flag& f : flags) {
        *f.field = line.Has(f.name);
    }
    for (const Valued& v : valued) {
        // Has is asked first, so the setter of an absent option never runs and its default
        // survives.
        if (line.Has(v.name) && !v.set(line.Value(v.name).c_str())) {
            ExitWithUsageError(Program, OptionTable,
                               std::string("bad value for ") + v.name + ": " + line.Value(v.name));
        }
    }
    // Depends on two options that may come in either order, so it can only be checked once both
    // loops have filled o. An empty --transition-version counts as missing.
    if (o.needsTransition && o.transitionVersion.empty()) {
        ExitWithUsageError(Program, OptionTable, "--needs-transition needs --transition-version");
    }
}

}  // namespace device
