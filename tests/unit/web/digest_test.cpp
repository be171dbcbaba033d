// Digest authentication: the RFC 2617 example and its variants, challenge parsing with its cuts and
// odd forms, the nonce bookkeeping, and the Authorization line byte for byte. Expected digests come
// from an independent MD5.
#include "web/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/crt.h"

namespace {

// The example of RFC 2617 section 3.5.
constexpr const char* kUser = "Mufasa";
constexpr const char* kRealm = "testrealm@host.com";
constexpr const char* kPassword = "Circle Of Life";
constexpr const char* kNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
constexpr const char* kCnonce = "0a4f113b";
constexpr const char* kUri = "/dir/index.html";
constexpr const char* kOpaque = "5ccc069c403ebaf9f0171e9517f40e41";

TEST(Digest, SessionKeyAndResponse)
{
    struct Case {
        const char* name;
        const char* algorithm;
        const char* qop;
        const char* nonceCountText;
        const char* ha1;
        const char* response;
    };
    const Case cases[] = {
        {"RFC 2617 example", "", "auth", "00000001", "939e7578ed9e3c518a452acee763bce9",
         "6629fae49393a05397450978507c4ef1"},
        {"algorithm MD5 is the plain key", "MD5", "auth", "00000001", "939e7578ed9e3c518a452acee763bce9",
         "6629fae49393a05397450978507c4ef1"},
        // The raw 16 bytes of the first hash enter the second; its hex text would give 5edb191b....
        {"md5-sess", "md5-sess", "auth", "00000001", "71f45625a6e5fcdd072ce44e8e101a01", nullptr},
        {"MD5-sess in other case", "MD5-SESS", "auth", "00000001", "71f45625a6e5fcdd072ce44e8e101a01", nullptr},
        {"md5-sess with a suffix is not md5-sess", "md5-sessx", "auth", "00000001", "939e7578ed9e3c518a452acee763bce9",
         nullptr},
        // HA2 covers the digest of the empty body, d41d8cd98f00b204e9800998ecf8427e.
        {"auth-int", "", "auth-int", "00000001", nullptr, "5e6610ecf9ba3017a4870ad48e3ad30b"},
        // The body form of HA2 in any letter case; the qop enters the response as stored.
        {"auth-int in other case", "", "AUTH-INT", "00000001", nullptr, "03b30671546babef62af594bd514544f"},
        // A list is hashed as received, with the plain HA2.
        {"qop list", "", "auth,auth-int", "00000001", nullptr, "fa167f81fd109501f1c4b3788b17b9c3"},
        {"no qop", "", "", "", nullptr, "670fd8c2df070c60b045671b8b24ff02"},
        {"nonce count in hex", "", "auth", "0000001a", nullptr, "26da19fec4a52f5ae2b9c89f6f431099"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char ha1[33];
        ComputeSessionKey(c.algorithm, kUser, kRealm, kPassword, kNonce, kCnonce, ha1);
        if (c.ha1 != nullptr) {
            EXPECT_STREQ(ha1, c.ha1);
        }
        char response[33];
        ComputeDigestResponse(ha1, kNonce, c.nonceCountText, kCnonce, c.qop, "GET", kUri, "", response);
        if (c.response != nullptr) {
            EXPECT_STREQ(response, c.response);
        }
    }
}

TEST(Digest, HexDigestIsLowercase)
{
    const unsigned char digest[16] = {0xab, 0x00, 0x0f, 0xf0, 0x12, 0x34, 0x56, 0x78,
                                      0x9a, 0xbc, 0xde, 0xff, 0x01, 0x10, 0xa0, 0x0a};
    char hex[33];
    std::memset(hex, 'X', sizeof hex);
    HexDigest(digest, hex);
    EXPECT_STREQ(hex, "ab000ff0123456789abcdeff0110a00a");
}

// A state with a mark in every text field, so that a test sees what a parse leaves alone.
struct DigestState MarkedState()
{
    struct DigestState state {};
    state.nonceCount = 7;
    std::strcpy(state.previousNonce, "old-nonce");
    std::strcpy(state.nonce, "old-nonce");
    std::strcpy(state.cnonce, "old");
    std::strcpy(state.userName, "admin");
    std::strcpy(state.password, "secret");
    std::strcpy(state.realm, "old-realm");
    std::strcpy(state.qop, "old-qop");
    std::strcpy(state.algorithm, "old-alg");
    std::strcpy(state.uri, "/old");
    std::strcpy(state.opaque, "old-opaque");
    return state;
}

TEST(Digest, ParseAcceptedChallenges)
{
    const std::string long200(200, 'n');
    const std::string longQop = "auth,auth-int,auth-conf";
    struct Case {
        const char* name;
        std::string text;
        const char* realm;
        std::string nonce;
        const char* qop;
        const char* algorithm;
        const char* opaque;
    };
    const Case cases[] = {
        {"device challenge",
         "WWW-Authenticate: Digest realm=\"Teloq\", nonce=\"abc123\", qop=\"auth\", algorithm=\"MD5\", "
         "opaque=\"xyz\"\r\n\r\n",
         "Teloq", "abc123", "auth", "MD5", "xyz"},
        {"no opaque, no qop, no algorithm", "WWW-Authenticate: Digest realm=\"r\",nonce=\"n\"\r\n", "r", "n", "", "",
         ""},
        {"unquoted algorithm and qop count as absent",
         "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess, qop=auth\r\n", "r", "n", "", "", ""},
        {"qop list kept as received", "WWW-Authenticate: Digest qop=\"auth,auth-int\", realm=\"r\", nonce=\"n\"", "r",
         "n", "auth,auth-int", "", ""},
        {"values cut to their fields",
         "WWW-Authenticate: Digest realm=\"r\", nonce=\"" + long200 + "\", qop=\"" + longQop + "\", algorithm=\"" +
             longQop + "\"",
         "r", long200.substr(0, 127), "auth,auth-int,a", "auth,auth-int,a", ""},
        {"parameters found in later lines and the body",
         "WWW-Authenticate: Digest realm=\"r\"\r\nX: nonce=\"n\"\r\n\r\n<p>opaque=\"body\"</p>", "r", "n", "", "",
         "body"},
        {"a name inside a longer word is found", "WWW-Authenticate: Digest xrealm=\"r\", cnonce=\"c\", nonce=\"n\"",
         "r", "c", "", "", ""},
        {"backslashes copied unchanged", "WWW-Authenticate: Digest realm=\"a\\b\", nonce=\"n\"", "a\\b", "n", "", "",
         ""},
        {"missing closing quote runs to the next quote",
         "WWW-Authenticate: Digest realm=\"Teloq, nonce=\"n\", qop=\"auth\"", "Teloq, nonce=", "n", "auth", "", ""},
        {"missing closing quote at the end runs to the end", "WWW-Authenticate: Digest nonce=\"n\", realm=\"open end",
         "open end", "n", "", "", ""},
        {"empty values", "WWW-Authenticate: Digest realm=\"\", nonce=\"\", opaque=\"\"", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct DigestState state = MarkedState();
        // An exact-size copy, so that a sanitizer sees any read past the NUL.
        std::vector<char> text(c.text.begin(), c.text.end());
        text.push_back('\0');
        ASSERT_EQ(ParseDigestChallenge(text.data(), &state), 0);
        EXPECT_STREQ(state.realm, c.realm);
        EXPECT_EQ(std::string(state.nonce), c.nonce);
        EXPECT_STREQ(state.previousNonce, state.nonce);
        EXPECT_EQ(state.nonceCount, 0u);
        EXPECT_STREQ(state.qop, c.qop);
        EXPECT_STREQ(state.algorithm, c.algorithm);
        EXPECT_STREQ(state.opaque, c.opaque);
        EXPECT_STREQ(state.userName, "admin");
        EXPECT_STREQ(state.password, "secret");
        EXPECT_STREQ(state.uri, "/old");
    }
}

TEST(Digest, ParseRejectedChallenges)
{
    struct Case {
        const char* name;
        const char* text;
        const char* realmAfter;  // realm is the only field a rejected challenge may change
    };
    const Case cases[] = {
        {"no realm", "WWW-Authenticate: Digest nonce=\"n\", qop=\"auth\"", "old-realm"},
        {"realm in other case", "WWW-Authenticate: Digest Realm=\"r\", nonce=\"n\"", "old-realm"},
        {"blank before the equals sign", "WWW-Authenticate: Digest realm =\"r\", nonce=\"n\"", "old-realm"},
        {"blank after the equals sign", "WWW-Authenticate: Digest realm= \"r\", nonce=\"n\"", "old-realm"},
        {"unquoted realm", "WWW-Authenticate: Digest realm=r, nonce=\"n\"", "old-realm"},
        {"realm but no nonce", "WWW-Authenticate: Digest realm=\"r\", qop=\"auth\", opaque=\"o\"", "r"},
        {"Basic scheme", "WWW-Authenticate: Basic realm=\"Teloq Basic\"\r\n\r\n", "Teloq Basic"},
        {"nonce in other case", "WWW-Authenticate: Digest realm=\"r\", Nonce=\"n\"", "r"},
        {"empty text", "", "old-realm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        crt::srand(5);
        const int firstDraw = crt::rand();
        crt::srand(5);
        struct DigestState state = MarkedState();
        ASSERT_EQ(ParseDigestChallenge(c.text, &state), 1);
        struct DigestState expected = MarkedState();
        std::strcpy(expected.realm, c.realmAfter);
        EXPECT_EQ(std::memcmp(&state, &expected, sizeof state), 0) << "realm now \"" << state.realm << '"';
        // No client nonce was drawn: the sequence is where the seed left it.
        EXPECT_EQ(crt::rand(), firstDraw);
    }
}

TEST(Digest, NonceBookkeeping)
{
    struct DigestState state {};
    crt::srand(1);  // draws 0x29, 0x4823, 0x18be, 0x6784

    ASSERT_EQ(ParseDigestChallenge("WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\"", &state), 0);
    EXPECT_STREQ(state.previousNonce, "abc");
    EXPECT_EQ(state.nonceCount, 0u);
    EXPECT_STREQ(state.cnonce, "29");

    // Same nonce: the credentials were refused; the count stays, a new client nonce is drawn.
    state.nonceCount = 3;
    ASSERT_EQ(ParseDigestChallenge("WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\"", &state), 0);
    EXPECT_EQ(state.nonceCount, 3u);
    EXPECT_STREQ(state.previousNonce, "abc");
    EXPECT_STREQ(state.cnonce, "4823");

    // A nonce differing only in letter case is new.
    ASSERT_EQ(ParseDigestChallenge("WWW-Authenticate: Digest realm=\"r\", nonce=\"ABC\"", &state), 0);
    EXPECT_EQ(state.nonceCount, 0u);
    EXPECT_STREQ(state.previousNonce, "ABC");
    EXPECT_STREQ(state.cnonce, "18be");

    // A nonce longer than the field is compared after its cut: the same 127 characters are not new.
    const std::string longText = "WWW-Authenticate: Digest realm=\"r\", nonce=\"" + std::string(200, 'q') + "\"";
    ASSERT_EQ(ParseDigestChallenge(longText.c_str(), &state), 0);
    state.nonceCount = 2;
    ASSERT_EQ(ParseDigestChallenge(longText.c_str(), &state), 0);
    EXPECT_EQ(state.nonceCount, 2u);
    EXPECT_EQ(std::strlen(state.previousNonce), 127u);
}

TEST(Digest, ClientNonceIsOneDrawInLowercaseHex)
{
    struct Case {
        unsigned seed;  // chosen so that the first draw is the value below
        const char* cnonce;
    };
    const Case cases[] = {{2395141697u, "a"}, {4028364353u, "7fff"}, {1u, "29"}};
    for (const Case& c : cases) {
        struct DigestState state {};
        crt::srand(c.seed);
        ASSERT_EQ(ParseDigestChallenge("realm=\"r\" nonce=\"n\"", &state), 0);
        EXPECT_STREQ(state.cnonce, c.cnonce) << "seed " << c.seed;
    }
}

// A state holding the RFC 2617 example, as a challenge and the password dialog would leave it.
struct DigestState ExampleState(const char* qop, const char* algorithm, const char* opaque, unsigned nonceCount)
{
    struct DigestState state {};
    state.nonceCount = nonceCount;
    std::strcpy(state.previousNonce, kNonce);
    std::strcpy(state.nonce, kNonce);
    std::strcpy(state.cnonce, kCnonce);
    std::strcpy(state.userName, kUser);
    std::strcpy(state.password, kPassword);
    std::strcpy(state.realm, kRealm);
    std::strcpy(state.qop, qop);
    std::strcpy(state.algorithm, algorithm);
    std::strcpy(state.opaque, opaque);
    return state;
}

TEST(Digest, AuthorizationLine)
{
    const std::string head =
        "Authorization: Digest username=\"Mufasa\",realm=\"testrealm@host.com\","
        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",";
    const std::string longPath = "/admin/upgrade?tftp://10.1.0.20:69/" + std::string(200, 'x');
    struct Case {
        const char* name;
        struct DigestState state;
        std::string path;
        std::string line;
    };
    const Case cases[] = {
        {"qop auth with opaque", ExampleState("auth", "", kOpaque, 1), kUri,
         head + "uri=\"/dir/index.html\",algorithm=\"\",response=\"6629fae49393a05397450978507c4ef1\","
                "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\",qop=auth,nc=00000001,cnonce=\"0a4f113b\"\r\n"},
        {"no qop, no opaque", ExampleState("", "", "", 1), kUri,
         head + "uri=\"/dir/index.html\",algorithm=\"\",response=\"670fd8c2df070c60b045671b8b24ff02\"\r\n"},
        {"algorithm repeated as stored", ExampleState("auth", "MD5", "", 1), kUri,
         head + "uri=\"/dir/index.html\",algorithm=\"MD5\",response=\"6629fae49393a05397450978507c4ef1\","
                "qop=auth,nc=00000001,cnonce=\"0a4f113b\"\r\n"},
        {"nonce count 26", ExampleState("auth", "", "", 26), kUri,
         head + "uri=\"/dir/index.html\",algorithm=\"\",response=\"26da19fec4a52f5ae2b9c89f6f431099\","
                "qop=auth,nc=0000001a,cnonce=\"0a4f113b\"\r\n"},
        {"qop list sent unquoted", ExampleState("auth,auth-int", "", "", 1), kUri,
         head + "uri=\"/dir/index.html\",algorithm=\"\",response=\"fa167f81fd109501f1c4b3788b17b9c3\","
                "qop=auth,auth-int,nc=00000001,cnonce=\"0a4f113b\"\r\n"},
        {"long path cut to 127 characters", ExampleState("auth", "", "", 1), longPath,
         head + "uri=\"" + longPath.substr(0, 127) +
             "\",algorithm=\"\",response=\"d3c90a5c12487fe37b21c4f5fed1c895\",qop=auth,nc=00000001,"
             "cnonce=\"0a4f113b\"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct DigestState state = c.state;
        char out[AuthorizationLineMax + 1 + 16];
        std::memset(out, 'X', sizeof out);
        const int length = BuildAuthorizationHeader(&state, c.path.c_str(), out);
        EXPECT_EQ(std::string(out), c.line);
        EXPECT_EQ(length, static_cast<int>(c.line.size()));
        EXPECT_EQ(std::string(state.uri), c.path.substr(0, 127));
    }
}

TEST(Digest, AuthorizationLineWithEveryFieldFull)
{
    struct DigestState state {};
    state.nonceCount = 0xffffffffu;
    for (char* field :
         {state.previousNonce, state.nonce, state.cnonce, state.userName, state.password, state.realm, state.opaque}) {
        std::memset(field, 'z', 127);
    }
    std::memset(state.qop, 'q', 15);
    std::memset(state.algorithm, 'a', 15);
    const std::string path(300, '/');
    char out[AuthorizationLineMax + 1 + 64];
    std::memset(out, 'X', sizeof out);
    const int length = BuildAuthorizationHeader(&state, path.c_str(), out);
    EXPECT_EQ(length, AuthorizationLineMax);
    EXPECT_EQ(std::strlen(out), static_cast<std::size_t>(AuthorizationLineMax));
    for (std::size_t i = AuthorizationLineMax + 1; i < sizeof out; ++i) ASSERT_EQ(out[i], 'X') << "written at " << i;
    EXPECT_NE(std::string(out).find(",nc=ffffffff,"), std::string::npos);
}

// The run as the request runner drives it: challenge, first request, refused, same nonce again.
TEST(Digest, ChallengeThenRequestsForASeed)
{
    struct DigestState state {};
    crt::srand(1);
    const char* challenge =
        "WWW-Authenticate: Digest realm=\"Teloq\", nonce=\"5f2b9c1e0d7a\", qop=\"auth\", algorithm=\"MD5\", "
        "opaque=\"0123abcd\"\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(ParseDigestChallenge(challenge, &state), 0);
    std::strcpy(state.userName, "admin");
    std::strcpy(state.password, "secret");
    char out[AuthorizationLineMax + 1];

    ++state.nonceCount;
    BuildAuthorizationHeader(&state, "/admin/advanced", out);
    EXPECT_STREQ(out,
                 "Authorization: Digest username=\"admin\",realm=\"Teloq\",nonce=\"5f2b9c1e0d7a\","
                 "uri=\"/admin/advanced\",algorithm=\"MD5\",response=\"0b332a42ea668d1db3131747841b3187\","
                 "opaque=\"0123abcd\",qop=auth,nc=00000001,cnonce=\"29\"\r\n");

    ASSERT_EQ(ParseDigestChallenge(challenge, &state), 0);
    ++state.nonceCount;
    BuildAuthorizationHeader(&state, "/admin/advanced", out);
    EXPECT_STREQ(out,
                 "Authorization: Digest username=\"admin\",realm=\"Teloq\",nonce=\"5f2b9c1e0d7a\","
                 "uri=\"/admin/advanced\",algorithm=\"MD5\",response=\"09d8be7df939fb2b481ca9d29687b77b\","
                 "opaque=\"0123abcd\",qop=auth,nc=00000002,cnonce=\"4823\"\r\n");
}

TEST(Digest, ProcessWideStateStartsEmpty)
{
    const struct DigestState zero {
    };
    EXPECT_EQ(std::memcmp(&DigestState, &zero, sizeof zero), 0);
}

}  // namespace
