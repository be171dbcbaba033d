// The simulated device's web server against plain clients: raw sockets on loopback and curl,
// which computes Digest itself.
#include "tests/support/device_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// Starts simulated devices as separate processes, sends them requests and checks both the reply
// and the line the device logs about it. With puts the common port in front of a test's options,
// Exchange makes one request, and QuotedParam takes the nonce from a challenge. For Digest, a test
// either leaves the arithmetic to curl or builds the response itself with Md5HexOf, in both cases
// under the nonce the device handed out or was given. Devices started through With share one port,
// so two must not be alive together; loops therefore declare the device inside their body.
constexpr int kPort = 18080;
// Must equal the opaque that the device sends by default, since most cases expect it without
// passing --opaque.
const std::string kOpaque = "5ccc069c403ebaf9f0171e9517f40e41";

// Takes a copy, so the caller's list stays as it was. The arguments must not name a port
// themselves, because the device refuses an option given twice.
std::vector<std::string> With(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--port", std::to_string(kPort)});
    return args;
}

// Returns the status of the last reply as text, such as "200", or an empty string if the command
// could not be started. With --digest curl first fetches the challenge and then answers it;
// --noproxy keeps a proxy set in the environment out of the way. The credentials stand between
// single quotes in a shell command and so must not contain one.
std::string Curl(const std::string& credentials, const std::string& target = "/admin/advanced")
{
    std::string command = "curl -s --noproxy '*' -o /dev/null -w '%{http_code}' --digest -u '" + credentials +
                          "' http://127.0.0.1:" + std::to_string(kPort) + target;
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[64];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

// Returns the whole line, name included and line end removed. The search starts with a line end,
// so the name matches only at the start of a line, and in the given letter case. In "A\r\nB:
// 1\r\n" the match is at 1 and the next line end at 7, so four characters from 3 are taken: "B:
// 1".
std::string HeaderLine(const std::string& reply, const std::string& name)
{
    size_t at = reply.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    size_t end = reply.find("\r\n", at + 2);
    return reply.substr(at + 2, end - at - 2);
}

// Turns each pair of digits into one byte: "4142" becomes "AB", and the 32 digits of an MD5 become
// its 16 bytes. A single digit left at the end is dropped, and a pair that starts with no hex
// digit makes stoi throw.
std::string Unhex(const std::string& hex)
{
    std::string raw;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return raw;
}

TEST(DeviceWeb, PageCarriesTheFiveValuesInTableCellsAndClosesAfterTheReply)
{
    // No --password is given, so the page comes without a challenge and the log says auth=off.
    DeviceProcess device(With({"--product-name", "Teloq-2210", "--mac", "00:0E:08:AA:BB:CC", "--firmware-version",
                               "3.1.4(NT)", "--hardware", "2.1", "--serial", "SN-42"}));
    HttpExchange page = Exchange(kPort, GetRequest("/admin/advanced"));
    ASSERT_TRUE(page.connected);
    EXPECT_FALSE(page.timedOut) << "the device closes after its reply";
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // reply begins. The same form is used throughout the tests below.
    EXPECT_EQ(page.reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page.reply;
    for (const char* cell :
         {"<tr><td>Product Name:</td><td>Teloq-2210</td></tr>",
          "<tr><td>MAC Address:</td><td>00:0E:08:AA:BB:CC</td></tr>",
          "<tr><td>Software Version:</td><td>3.1.4(NT)</td></tr>", "<tr><td>Hardware Version:</td><td>2.1</td></tr>",
          "<tr><td>Serial Number:</td><td>SN-42</td></tr>"})
        EXPECT_NE(page.reply.find(cell), std::string::npos) << cell;
    EXPECT_EQ(Exchange(kPort, GetRequest("/admin/other")).reply.rfind("HTTP/1.1 404", 0), 0u);
    // The log is read from another process and may lag behind the reply, hence a wait of up to a
    // second instead of a single look. An empty result means the text did not come.
    EXPECT_NE(device.WaitFor("http GET /admin/advanced auth=off", 1000), "");
}

// curl answers every challenge variant it supports; a wrong password gets 401. The challenge
// is quoted exactly as the device writes it.
TEST(DeviceWeb, CurlDigestSucceedsAndAWrongPasswordFails)
{
    struct Case {
        std::vector<std::string> args;
        std::string challengeTail;  // after the nonce parameter
    };
    const Case cases[] = {
        {{}, ", qop=\"auth\", algorithm=\"MD5\", opaque=\"" + kOpaque + "\""},
        {{"--qop", "auth-int"}, ", qop=\"auth-int\", algorithm=\"MD5\", opaque=\"" + kOpaque + "\""},
        {{"--qop", "auth,auth-int"}, ", qop=\"auth,auth-int\", algorithm=\"MD5\", opaque=\"" + kOpaque + "\""},
        {{"--qop", "none"}, ", algorithm=\"MD5\", opaque=\"" + kOpaque + "\""},
        {{"--algorithm", "none", "--opaque", "none"}, ", qop=\"auth\""},
        {{"--qop", "none", "--algorithm", "none", "--opaque", "none", "--realm", "r1"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--password", "s3cret"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DeviceProcess device(With(args));
        std::string label = device.Transcript();
        HttpExchange challenge = Exchange(kPort, GetRequest("/admin/advanced"));
        // The last row is recognised by its length: it has eight arguments, the others four at
        // most. A new row with more than six would also be expected to use the realm r1.
        const std::string realm = c.args.size() > 6 ? "r1" : "Teloq Web Admin";
        const std::string nonce = QuotedParam(challenge.reply, "nonce");
        EXPECT_EQ(nonce.size(), 32u);
        // The line is rebuilt around the nonce just received and compared as a whole, so the
        // order, quoting and spacing of the parameters are all checked.
        EXPECT_EQ(HeaderLine(challenge.reply, "WWW-Authenticate"),
                  "WWW-Authenticate: Digest realm=\"" + realm + "\", nonce=\"" + nonce + "\"" + c.challengeTail);
        // The good login comes once per device. Each curl process starts counting at nc=00000001,
        // and the device keeps its nonce, so where qop is in use a second good login would be
        // refused as a replay.
        EXPECT_EQ(Curl("admin:s3cret"), "200") << label;
        EXPECT_EQ(Curl("admin:wrong"), "401") << label;
        EXPECT_EQ(Curl("root:s3cret"), "401") << label;
        EXPECT_NE(device.WaitFor("auth=ok", 1000), "") << device.Transcript();
        EXPECT_NE(device.WaitFor("auth=bad:response", 1000), "") << device.Transcript();
        EXPECT_NE(device.WaitFor("auth=bad:username", 1000), "") << device.Transcript();
    }
}

// The worked example of RFC 2617, section 3.5, byte for byte.
TEST(DeviceWeb, AcceptsTheRfcExampleOnceAndRefusesItsReplay)
{
    // The nonce is fixed because the response in the line below was computed for it; with a nonce
    // of the device's own it could not match.
    DeviceProcess device(
        With({"--user", "Mufasa", "--realm", "testrealm@host.com", "--password", "Circle Of Life", "--nonce",
              "dcd98b7102dd2f0e8b11d0f600bfb0c093", "--qop", "auth,auth-int", "--opaque", kOpaque}));
    const std::string line =
        "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
        "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"" +
        kOpaque + "\"";
    // The device has no such page, so 404 is the sign of success here: the credentials were
    // accepted and only then was the page looked up. Refused credentials would give 401.
    HttpExchange first = Exchange(kPort, GetRequest("/dir/index.html", line));
    EXPECT_EQ(first.reply.rfind("HTTP/1.1 404", 0), 0u) << first.reply;
    EXPECT_NE(device.WaitFor("http GET /dir/index.html auth=ok", 1000), "");

    HttpExchange replay = Exchange(kPort, GetRequest("/dir/index.html", line));
    EXPECT_EQ(replay.reply.rfind("HTTP/1.1 401", 0), 0u);
    EXPECT_EQ(QuotedParam(replay.reply, "nonce"), "dcd98b7102dd2f0e8b11d0f600bfb0c093") << "same nonce after a refusal";
    EXPECT_NE(device.WaitFor("auth=bad:nc-replay", 1000), "");

    std::string wrong = line;
    // The 11 is the length of "nc=00000001". The response is left as it was, so it no longer fits
    // the count.
    wrong.replace(wrong.find("nc=00000001"), 11, "nc=00000002");
    Exchange(kPort, GetRequest("/dir/index.html", wrong));
    EXPECT_NE(device.WaitFor("auth=bad:response", 1000), "") << "nc enters the hash";
}

// Lines written as the tool writes them (no blank after a comma, qop bare and unchanged,
// algorithm always quoted), each checked against what the device demands.
TEST(DeviceWeb, ChecksEveryPartOfAnAuthorizationLine)
{
    // The defaults form a line that a device with default options accepts; each case changes just
    // what it is about. With staleNonce the line carries a nonce the device did not issue, and
    // with hexSessionKey the session key is built from the hex text instead of the raw bytes.
    struct Line {
        std::string user = "admin", realm = "Teloq Web Admin", uri = "/admin/advanced", algorithm = "MD5";
        std::string qop = "auth", nc = "00000001", cnonce = "3fa2", opaque = kOpaque;
        bool staleNonce = false, hexSessionKey = false;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Works on a fresh Line for each case, so no change carries over to the next.
        std::function<void(Line&)> edit;
        std::string expected;  // "ok" or "bad:<reason>"
    };
    const std::vector<Case> cases = {
        {"md5 with qop auth", {}, [](Line&) {}, "ok"},
        {"md5-sess over the 16-byte key", {"--algorithm", "MD5-sess"}, [](Line& l) { l.algorithm = "MD5-sess"; }, "ok"},
        {"md5-sess over the hex key",
         {"--algorithm", "MD5-sess"},
         [](Line& l) {
             l.algorithm = "MD5-sess";
             l.hexSessionKey = true;
         },
         "bad:response"},
        {"md5-sess named in lower case", {"--algorithm", "MD5-sess"}, [](Line& l) { l.algorithm = "md5-sess"; }, "ok"},
        {"auth-int over the empty body", {"--qop", "auth-int"}, [](Line& l) { l.qop = "auth-int"; }, "ok"},
        {"qop list hashed as sent", {"--qop", "auth,auth-int"}, [](Line& l) { l.qop = "auth,auth-int"; }, "ok"},
        {"no qop", {"--qop", "none"}, [](Line& l) { l.qop = ""; }, "ok"},
        {"no algorithm, sent empty", {"--algorithm", "none"}, [](Line& l) { l.algorithm = ""; }, "ok"},
        {"no opaque", {"--opaque", "none"}, [](Line& l) { l.opaque = ""; }, "ok"},
        {"uri other than the target", {}, [](Line& l) { l.uri = "/admin/upgrade"; }, "bad:uri"},
        {"other realm", {}, [](Line& l) { l.realm = "Teloq"; }, "bad:realm"},
        {"other user", {}, [](Line& l) { l.user = "Admin"; }, "bad:username"},
        {"old nonce", {}, [](Line& l) { l.staleNonce = true; }, "bad:stale-nonce"},
        {"opaque changed", {}, [](Line& l) { l.opaque = "x"; }, "bad:opaque"},
        {"opaque left out", {}, [](Line& l) { l.opaque = ""; }, "bad:opaque"},
        {"qop not offered", {}, [](Line& l) { l.qop = "auth-int"; }, "bad:qop"},
        {"qop left out", {}, [](Line& l) { l.qop = ""; }, "bad:qop"},
        {"qop where none was offered", {"--qop", "none"}, [](Line&) {}, "bad:qop"},
        {"nc not eight digits", {}, [](Line& l) { l.nc = "1"; }, "bad:nc"},
        {"no cnonce", {}, [](Line& l) { l.cnonce = ""; }, "bad:cnonce"},
        {"nc zero", {}, [](Line& l) { l.nc = "00000000"; }, "bad:nc-replay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--password", "pw"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DeviceProcess device(With(args));
        // A request without credentials brings the challenge whose nonce the line has to use.
        const std::string nonce = QuotedParam(Exchange(kPort, GetRequest("/admin/advanced")).reply, "nonce");
        ASSERT_FALSE(nonce.empty());
        Line l;
        c.edit(l);
        // The chosen nonce also goes into the hash, as do the changed user, realm and uri. The
        // response therefore fits the line, and the refusal has to come from the check of that one
        // field, not from a wrong response.
        const std::string usedNonce = l.staleNonce ? "0123456789abcdef0123456789abcdef" : nonce;
        // The "pw" must be the password given to the device above.
        std::string ha1 = Md5HexOf(l.user + ":" + l.realm + ":pw");
        // For MD5-sess the first hash is hashed again together with the nonce and cnonce. It goes
        // in as 16 raw bytes; using its 32 hex digits gives another key, which the device must
        // refuse with bad:response.
        if (l.algorithm == "MD5-sess" || l.algorithm == "md5-sess")
            ha1 = Md5HexOf((l.hexSessionKey ? ha1 : Unhex(ha1)) + ":" + usedNonce + ":" + l.cnonce);
        std::string a2 = "GET:" + l.uri;
        // With auth-int the hash of the body is added, and a GET has an empty body. The comparison
        // is exact, so the list "auth,auth-int" adds no body hash although it goes into the
        // response as written.
        if (l.qop == "auth-int") a2 += ":" + Md5HexOf("");
        const std::string ha2 = Md5HexOf(a2);
        // Without qop the response covers just the key, the nonce and the request hash. With the
        // defaults it covers key, nonce, 00000001, 3fa2, auth and the request hash, joined by
        // colons.
        const std::string response =
            l.qop.empty() ? Md5HexOf(ha1 + ":" + usedNonce + ":" + ha2)
                          : Md5HexOf(ha1 + ":" + usedNonce + ":" + l.nc + ":" + l.cnonce + ":" + l.qop + ":" + ha2);
        // The algorithm is written even when it is empty, as algorithm="", which a device that
        // named none must accept.
        std::string line = "Digest username=\"" + l.user + "\",realm=\"" + l.realm + "\",nonce=\"" + usedNonce +
                           "\",uri=\"" + l.uri + "\",algorithm=\"" + l.algorithm + "\",response=\"" + response + "\"";
        if (!l.opaque.empty()) line += ",opaque=\"" + l.opaque + "\"";
        // nc and cnonce belong to qop and are left out with it. An empty cnonce is left out on its
        // own, which is how the case without one is made.
        if (!l.qop.empty()) {
            line += ",qop=" + l.qop + ",nc=" + l.nc;
            if (!l.cnonce.empty()) line += ",cnonce=\"" + l.cnonce + "\"";
        }
        HttpExchange reply = Exchange(kPort, GetRequest("/admin/advanced", line));
        // The log is where the reason can be seen; all refusals look alike to the client, as a
        // 401.
        EXPECT_NE(device.WaitFor("http GET /admin/advanced auth=" + c.expected, 1000), "") << device.Transcript();
        if (c.expected == "ok") {
            EXPECT_EQ(reply.reply.rfind("HTTP/1.1 200", 0), 0u);
        } else {
            EXPECT_EQ(reply.reply.rfind("HTTP/1.1 401", 0), 0u);
            // A refusal repeats the nonce already handed out, so a client can correct its line and
            // try again under it.
            EXPECT_EQ(QuotedParam(reply.reply, "nonce"), nonce);
        }
    }
}

TEST(DeviceWeb, NonceCountMustGrowUnderOneNonce)
{
    // Without an opaque in the challenge, the lines built below can do without one too.
    DeviceProcess device(With({"--password", "pw", "--opaque", "none"}));
    const std::string nonce = QuotedParam(Exchange(kPort, GetRequest("/admin/advanced")).reply, "nonce");
    auto line = [&](const std::string& nc) {
        const std::string ha1 = Md5HexOf("admin:Teloq Web Admin:pw");
        const std::string ha2 = Md5HexOf("GET:/admin/advanced");
        const std::string response = Md5HexOf(ha1 + ":" + nonce + ":" + nc + ":c1:auth:" + ha2);
        return "Digest username=\"admin\",realm=\"Teloq Web Admin\",nonce=\"" + nonce +
               "\",uri=\"/admin/advanced\",algorithm=\"MD5\",response=\"" + response + "\",qop=auth,nc=" + nc +
               ",cnonce=\"c1\"";
    };
    // Each count must be greater than the last accepted one: 2 is refused the second time, and 1
    // after it. The count is hexadecimal and may skip numbers, so 0000000a, which is ten, is
    // accepted after 2.
    const std::pair<const char*, const char*> steps[] = {
        {"00000001", "200"}, {"00000002", "200"}, {"00000002", "401"}, {"00000001", "401"}, {"0000000a", "200"}};
    // "HTTP/1.1 " is nine characters long, so the three from position 9 are the status. A reply
    // shorter than that makes substr throw, which fails the test.
    for (const auto& [nc, status] : steps)
        EXPECT_EQ(Exchange(kPort, GetRequest("/admin/advanced", line(nc))).reply.substr(9, 3), status) << nc;
}

TEST(DeviceWeb, KeepsItsNonceUnlessAskedToRenewItOnEveryChallenge)
{
    for (bool renew : {false, true}) {
        std::vector<std::string> args = {"--password", "pw"};
        if (renew) args.push_back("--new-nonce-each-challenge");
        DeviceProcess device(With(args));
        const std::string a = QuotedParam(Exchange(kPort, GetRequest("/admin/advanced")).reply, "nonce");
        const std::string b = QuotedParam(Exchange(kPort, GetRequest("/admin/advanced")).reply, "nonce");
        // Two empty nonces would compare as equal and let the first pass succeed without any
        // challenge at all.
        ASSERT_FALSE(a.empty());
        // Covers both directions: the nonces must be equal without the option and differ with it.
        EXPECT_EQ(a != b, renew);
    }
}

TEST(DeviceWeb, FaultModes)
{
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Gets the finished exchange and its duration in seconds; cases that do not depend on time
        // ignore the second argument.
        std::function<void(const HttpExchange&, double seconds)> check;
    };
    const std::vector<Case> cases = {
        {"http10 challenge",
         {"--fault", "http10", "--password", "pw"},
         [](const HttpExchange& e, double) {
             EXPECT_EQ(e.reply.rfind("HTTP/1.0 401 ", 0), 0u);
             EXPECT_NE(e.reply.find("\r\nWWW-Authenticate: Digest realm="), std::string::npos);
         }},
        {"http10 page",
         {"--fault", "http10"},
         [](const HttpExchange& e, double) { EXPECT_EQ(e.reply.rfind("HTTP/1.0 200 ", 0), 0u); }},
        {"401 without challenge",
         {"--fault", "no-challenge", "--password", "pw"},
         [](const HttpExchange& e, double) {
             EXPECT_EQ(e.reply.rfind("HTTP/1.1 401 ", 0), 0u);
             EXPECT_EQ(e.reply.find("WWW-Authenticate"), std::string::npos);
         }},
        {"401 without challenge and without password",
         {"--fault", "no-challenge"},
         [](const HttpExchange& e, double) {
             EXPECT_EQ(e.reply.rfind("HTTP/1.1 401 ", 0), 0u);
             EXPECT_EQ(e.reply.find("WWW-Authenticate"), std::string::npos);
         }},
        {"401 without nonce",
         {"--fault", "no-nonce"},
         [](const HttpExchange& e, double) {
             // The realm is followed directly by qop, so the nonce is gone from its usual place
             // and not merely empty. The device challenges here although no password was set.
             EXPECT_NE(e.reply.find("WWW-Authenticate: Digest realm=\"Teloq Web Admin\", qop="), std::string::npos);
             EXPECT_EQ(e.reply.find("nonce="), std::string::npos);
         }},
        {"reply of 259 bytes",
         {"--reply-size", "259"},
         [](const HttpExchange& e, double) {
             // The size counts the whole reply, status line and headers included, not just the
             // body.
             EXPECT_EQ(e.reply.size(), 259u);
             EXPECT_EQ(e.reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
         }},
        {"reply of 140000 bytes",
         {"--reply-size", "140000"},
         [](const HttpExchange& e, double) {
             EXPECT_EQ(e.reply.size(), 140000u);
             EXPECT_NE(e.reply.find("<td>Serial Number:</td><td>"), std::string::npos);
             EXPECT_EQ(e.reply.substr(e.reply.size() - 15), "</body></html>\n");
             // The body is what remains after the blank line and its four characters. If the
             // headers end at 196, the announced length must be 140000 - 196 - 4 = 139800.
             EXPECT_NE(
                 e.reply.find("Content-Length: " + std::to_string(140000 - e.reply.find("\r\n\r\n") - 4) + "\r\n"),
                 std::string::npos);
         }},
        {"close without answer",
         {"--fault", "close"},
         [](const HttpExchange& e, double) {
             EXPECT_TRUE(e.connected);
             EXPECT_EQ(e.reply, "");
             // An end without an error is an orderly close, which tells this mode from the reset
             // below, where part of the reply arrives and the connection then fails with
             // ECONNRESET.
             EXPECT_EQ(e.endError, 0);
             EXPECT_FALSE(e.timedOut);
         }},
        {"reset in the middle",
         {"--fault", "reset"},
         [](const HttpExchange& e, double) {
             EXPECT_GT(e.reply.size(), 0u);
             EXPECT_EQ(e.reply.find("</html>"), std::string::npos);
             EXPECT_EQ(e.endError, ECONNRESET);
         }},
        {"refuse",
         {"--fault", "refuse"},
         [](const HttpExchange& e, double) {
             EXPECT_FALSE(e.connected);
             EXPECT_EQ(e.endError, ECONNREFUSED);
         }},
        {"never answer",
         {"--fault", "never-answer", "--hold-seconds", "1"},
         [](const HttpExchange& e, double seconds) {
             EXPECT_EQ(e.reply, "");
             EXPECT_FALSE(e.timedOut);
             // The device holds the connection for one second; the bound is a little lower to
             // allow for differences in timing.
             EXPECT_GE(seconds, 0.9);
         }},
        {"keep open after the reply",
         {"--fault", "keep-open", "--hold-seconds", "1"},
         [](const HttpExchange& e, double seconds) {
             EXPECT_NE(e.reply.find("</html>"), std::string::npos);
             EXPECT_FALSE(e.timedOut);
             EXPECT_GE(seconds, 0.9);
         }},
        {"drip",
         {"--fault", "drip", "--drip-ms", "2"},
         [](const HttpExchange& e, double seconds) {
             EXPECT_NE(e.reply.find("</html>"), std::string::npos);
             // A reply of n bytes has n - 1 pauses of 2 ms between them, and a tenth is allowed
             // off. For 1001 bytes the exchange must take at least 1.8 seconds.
             EXPECT_GE(seconds, 0.002 * static_cast<double>(e.reply.size() - 1) * 0.9);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProcess device(With(c.args));
        // Taken after the device has been constructed, so that its start does not count towards
        // the measured time.
        const auto start = Clock::now();
        // The limit has to leave room for the one-second holds and the slow drip, since the hold
        // cases require that the client did not time out.
        HttpExchange e = Exchange(kPort, GetRequest("/admin/advanced"), 8000);
        c.check(e, std::chrono::duration<double>(Clock::now() - start).count());
    }
}

TEST(DeviceWeb, RefusesUnusableOptions)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--qop", "auth-conf"}, {"--algorithm", "SHA-256"}, {"--fault", "slow"},  {"--port", "0"},
        {"--port", "65536"},    {"--reply-size", "x"},      {"--blksize", "4"},   {"--tftp-client", "wget"},
        {"--needs-transition"}, {"--restart-seconds"},      {"--no-such-option"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        // The arguments go in without With: a second --port would be refused as a repeat, and the
        // bad port values would not be what is tested.
        DeviceProcess device(args);
        EXPECT_EQ(device.WaitExit(3000), 2);
        // Together with the exit status this shows that the option was refused before the device
        // announced any port.
        EXPECT_EQ(device.Count("listening"), 0);
    }
}

}  // namespace
