// Server side of HTTP Digest access authentication (RFC 2617) for the simulated device, with
// OpenSSL's MD5 and its own parser, independent of the tool's client code.
#include "device.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <fstream>

namespace device {

// Each byte becomes two lowercase digits, high half first: 0x5c gives 5 and 12, so "5c".
std::string Hex(const unsigned char* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

namespace {

// Returns the raw digest bytes, 16 for MD5 and 32 for SHA-256. They may include NUL bytes, so the
// length is passed along explicitly. The raw form is kept because the MD5-sess step hashes these
// bytes again before they become text.
std::string Digest(const EVP_MD* md, const void* data, size_t size)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, out, &length, md, nullptr);
    return std::string(reinterpret_cast<char*>(out), length);
}

std::string ToHex(const std::string& raw)
{
    return Hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

bool IsHex(const std::string& s, size_t length)
{
    if (s.size() != length) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::string Md5Hex(const std::string& text)
{
    return ToHex(Digest(EVP_md5(), text.data(), text.size()));
}

std::string Sha256Hex(const std::vector<unsigned char>& data)
{
    return ToHex(Digest(EVP_sha256(), data.data(), data.size()));
}

// The result has twice as many characters as bytes: 16 bytes make a 32-character nonce. If
// OpenSSL's generator reports failure, the buffer is filled from /dev/urandom instead.
std::string RandomHex(size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1) {
        std::ifstream urandom("/dev/urandom", std::ios::binary);
        urandom.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(bytes));
    }
    return Hex(buffer.data(), bytes);
}

// Authorization: Digest username="admin",realm="Teloq Web Admin",nonce="7f3a...",
//   uri="/admin/advanced",algorithm="MD5",response="6629fae4...",opaque="5ccc...",qop=auth,
//   nc=00000001,cnonce="3fa2"
// Values may be quoted (backslash escapes a character) or bare tokens. A piece without '='
// continues the bare value before it, so that an unquoted list such as qop=auth,auth-int stays
// one value.
std::map<std::string, std::string> ParseAuthParams(const std::string& text)
{
    std::map<std::string, std::string> params;
    std::string lastBare;  // name of the last bare value, for continuations
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
        if (i >= n) break;
        size_t nameStart = i;
        while (i < n && text[i] != '=' && text[i] != ',') ++i;
        std::string name = Trim(text.substr(nameStart, i - nameStart));
        // In qop=auth,auth-int the second piece runs to the end of the text without '=', so it is
        // appended and qop becomes "auth,auth-int". With no bare value before it, the piece is
        // dropped. The index stays on the comma, which the skipping loop at the top passes over.
        if (i >= n || text[i] == ',') {
            if (!lastBare.empty()) params[lastBare] += "," + name;
            continue;
        }
        ++i;  // '='
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::string value;
        bool bare = true;
        if (i < n && text[i] == '"') {
            bare = false;
            ++i;
            while (i < n && text[i] != '"') {
                // An escaped quote is added to the value instead of ending it. A backslash that is
                // the very last character has nothing to escape and is kept as it is.
                if (text[i] == '\\' && i + 1 < n) ++i;
                value += text[i++];
            }
            if (i < n) ++i;  // closing quote
        } else {
            size_t start = i;
            while (i < n && text[i] != ',') ++i;
            value = Trim(text.substr(start, i - start));
        }
        // Lowercase names let the lookups in CheckAuthorization match any spelling the client
        // uses. If a name occurs twice, the later value replaces the earlier one.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        params[name] = value;
        lastBare = bare ? name : std::string();
    }
    return params;
}

// WWW-Authenticate: Digest realm="Teloq Web Admin", nonce="9b1c...", qop="auth",
//   algorithm="MD5", opaque="5ccc..."
std::string DigestChallenge(const std::string& nonce)
{
    const Options& o = g_options;
    std::string value = "Digest realm=\"" + o.realm + "\"";
    // Each attribute left out here changes what the client can send back; CheckAuthorization reads
    // the same options, so its demands on qop, algorithm and opaque follow the challenge.
    if (o.fault != HttpFault::NoNonce) value += ", nonce=\"" + nonce + "\"";
    if (!o.qop.empty()) value += ", qop=\"" + o.qop + "\"";
    if (!o.algorithm.empty()) value += ", algorithm=\"" + o.algorithm + "\"";
    if (!o.opaque.empty()) value += ", opaque=\"" + o.opaque + "\"";
    return value;
}

// Returns an empty string when the credentials are accepted, otherwise a short word that Serve
// logs after "bad:". The first failed check decides the word, so reordering the checks changes
// what the log reports. An accepted request that uses qop also records its nc, so the same header
// does not pass twice.
std::string CheckAuthorization(const std::string& header, const std::string& method, const std::string& target)
{
    const Options& o = g_options;
    std::string value = Trim(header);
    if (value.size() < 7 || !EqualNoCase(value.substr(0, 7), "Digest ")) return "scheme";
    auto params = ParseAuthParams(value.substr(7));
    auto get = [&params](const char* name) -> std::string {
        auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    };
    // get() returns an empty string both for a missing parameter and for an empty one; has() tells
    // the two apart where that matters.
    auto has = [&params](const char* name) { return params.count(name) != 0; };

    if (get("username") != o.user) return "username";
    if (get("realm") != o.realm) return "realm";
    // The uri must equal the request target character for character, query included, because the
    // target is what goes into the hash below.
    if (get("uri") != target) return "uri";

    const std::string algorithm = get("algorithm");
    // If no algorithm was offered, the client may omit it or name MD5. If MD5 was offered, it may
    // still be omitted, MD5 being the default. Any other offer, such as MD5-sess, must be repeated
    // by the client.
    if (o.algorithm.empty()) {
        if (!algorithm.empty() && !EqualNoCase(algorithm, "MD5")) return "algorithm";
    } else if (!EqualNoCase(algorithm, o.algorithm) && !(EqualNoCase(o.algorithm, "MD5") && !has("algorithm"))) {
        return "algorithm";
    }
    if (!o.opaque.empty() && get("opaque") != o.opaque) return "opaque";

    const std::string qop = get("qop");
    const std::string nc = get("nc");
    const std::string cnonce = get("cnonce");
    unsigned long ncValue = 0;
    // Without an offered qop the client must use the older form of the response, which has no nc
    // or cnonce, so sending a qop at all is an error.
    if (o.qop.empty()) {
        if (has("qop")) return "qop";
    } else {
        if (qop.empty()) return "qop";
        // Every option the client names must be one the challenge offered.
        std::string offered = "," + o.qop + ",";
        size_t start = 0;
        // The <= lets an empty last token be checked too: "auth," yields "auth" and then "", which
        // looks for ",," in the offer and fails.
        while (start <= qop.size()) {
            size_t comma = qop.find(',', start);
            std::string token = Trim(qop.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            std::string lowered;
            for (char c : token) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The commas on both sides force whole-token matches, so "auth" is not found inside an
            // offer of "auth-int" alone.
            if (offered.find("," + lowered + ",") == std::string::npos) return "qop";
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        // Exactly eight hexadecimal digits keep the value within 32 bits, so strtoul cannot
        // overflow: "0000000a" becomes 10.
        if (!IsHex(nc, 8)) return "nc";
        if (cnonce.empty()) return "cnonce";
        ncValue = std::strtoul(nc.c_str(), nullptr, 16);
    }
    const std::string response = get("response");
    if (!IsHex(response, 32)) return "response";

    std::string nonce;
    {
        std::lock_guard<std::mutex> guard(g_state.lock);
        // The nonce is copied so that hashing runs without the lock. Another thread may replace it
        // meanwhile, which is why it is compared again at the end.
        nonce = g_state.nonce;
    }
    const std::string clientNonce = get("nonce");
    if (clientNonce != nonce) return "stale-nonce";

    const std::string a1 = o.user + ":" + o.realm + ":" + o.password;
    std::string ha1raw = Digest(EVP_md5(), a1.data(), a1.size());
    if (EqualNoCase(o.algorithm, "MD5-sess")) {
        // The session key hashes the 16-byte value itself, not its hexadecimal text.
        std::string sess = ha1raw + ":" + nonce + ":" + cnonce;
        ha1raw = Digest(EVP_md5(), sess.data(), sess.size());
    }
    const std::string ha1 = ToHex(ha1raw);
    std::string a2 = method + ":" + target;
    // auth-int adds a hash of the body to A2; the body counts as empty, since Serve makes no use
    // of one.
    if (EqualNoCase(qop, "auth-int")) a2 += ":" + Md5Hex("");
    const std::string ha2 = Md5Hex(a2);
    // nc, cnonce and qop enter the hash exactly as the client wrote them, because it computed its
    // response from that spelling.
    const std::string expected = qop.empty()
                                     ? Md5Hex(ha1 + ":" + nonce + ":" + ha2)
                                     : Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
    if (!EqualNoCase(expected, response)) return "response";

    if (!o.qop.empty()) {
        std::lock_guard<std::mutex> guard(g_state.lock);
        // A nonce not seen before starts at 0, so the first nc must be at least 1. After 00000002,
        // a further 00000002 or 00000001 is a replay, while 00000005 passes, as gaps are allowed.
        // The counter moves only after the response has matched, so a wrong password does not use
        // up a number.
        unsigned long& last = g_state.lastNc[nonce];
        if (g_state.nonce != nonce) return "stale-nonce";
        if (ncValue <= last) return "nc-replay";
        last = ncValue;
    }
    return "";
}

}  // namespace device
