// HTTP Digest access authentication, client side (RFC 2617), with MD5 (RFC 1321).
#include "web/digest.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "web/md5.h"

// All zero at process start: no credentials, no challenge, nonceCount 0.

namespace {

// Copies text up to, not including, the first stop character or the end of the text, cut to
// capacity - 1 characters and NUL-terminated.
void CopyUntil(const char* value, char stop, char* field, std::size_t capacity)
{
    std::size_t length = 0;
    while (length + 1 < capacity && value[length] != '\0' && value[length] != stop) {
        field[length] = value[length];
        ++length;
    }
    field[length] = '\0';
}

// A parameter value runs to the next double quote, or to the end of the text when there is none.
void CopyValue(const char* value, char* field, std::size_t capacity)
{
    CopyUntil(value, '"', field, capacity);
}

// The start of the value of the first occurrence of name (written with its '=' and opening quote),
// or null when the text has none.
const char* FindValue(const char* text, const char* name)
{
    const char* found = std::strstr(text, name);
    return found != nullptr ? found + std::strlen(name) : nullptr;
}

// Stores the value of the parameter into field, or empties the field when the text has none.
void ReadOptionalParameter(const char* text, const char* name, char* field, std::size_t capacity)
{
    const char* value = FindValue(text, name);
    if (value != nullptr) {
        CopyValue(value, field, capacity);
    } else {
        field[0] = '\0';
    }
}

void Md5AddText(Md5Context* context, const char* text)
{
    Md5Update(context, text, std::strlen(text));
}

// MD5 over the texts joined by single ':' bytes, as a hex digest.
void HashJoined(const char* const* parts, int count, char out[33])
{
    Md5Context context;
    Md5Init(&context);
    for (int i = 0; i < count; ++i) {
        if (i > 0) Md5Update(&context, ":", 1);
        Md5AddText(&context, parts[i]);
    }
    unsigned char digest[16];
    Md5Final(digest, &context);
    HexDigest(digest, out);
}

}  // namespace

// A challenge as the device sends it; the text handed in starts at the header and runs to the end
// of the reply:
//
//   WWW-Authenticate: Digest realm="testrealm@host.com", qop="auth", algorithm="MD5",
//                     nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", opaque="5ccc069c403ebaf9f0171e9517f40e41"
//
// Each parameter is the first occurrence of its exact lowercase name with '="' anywhere in the text;
// an unquoted parameter is not found.
int ParseDigestChallenge(const char* text, struct DigestState* state)
{
    const char* realm = FindValue(text, "realm=\"");
    if (realm == nullptr) return 1;
    CopyValue(realm, state->realm, sizeof state->realm);

    const char* nonce = FindValue(text, "nonce=\"");
    if (nonce == nullptr) return 1;
    CopyValue(nonce, state->nonce, sizeof state->nonce);

    // A nonce that no request has used yet starts the count again.
    if (std::strcmp(state->nonce, state->previousNonce) != 0) {
        std::memcpy(state->previousNonce, state->nonce, sizeof state->previousNonce);
        state->nonceCount = 0;
    }
    std::snprintf(state->cnonce, sizeof state->cnonce, "%x", static_cast<unsigned>(crt::rand()));

    ReadOptionalParameter(text, "algorithm=\"", state->algorithm, sizeof state->algorithm);
    ReadOptionalParameter(text, "qop=\"", state->qop, sizeof state->qop);
    ReadOptionalParameter(text, "opaque=\"", state->opaque, sizeof state->opaque);
    return 0;
}

// HA1 = MD5(userName:realm:password); for md5-sess, MD5 of those 16 raw bytes, ":nonce:cnonce".
void ComputeSessionKey(const char* algorithm, const char* userName, const char* realm, const char* password,
                       const char* nonce, const char* cnonce, char out[33])
{
    Md5Context context;
    Md5Init(&context);
    Md5AddText(&context, userName);
    Md5Update(&context, ":", 1);
    Md5AddText(&context, realm);
    Md5Update(&context, ":", 1);
    Md5AddText(&context, password);
    unsigned char digest[16];
    Md5Final(digest, &context);

    if (stricmp(algorithm, "md5-sess") == 0) {
        Md5Init(&context);
        Md5Update(&context, digest, sizeof digest);
        Md5Update(&context, ":", 1);
        Md5AddText(&context, nonce);
        Md5Update(&context, ":", 1);
        Md5AddText(&context, cnonce);
        Md5Final(digest, &context);
    }
    HexDigest(digest, out);
}

// The request digest of RFC 2617 3.2.2.1. Only a qop of exactly "auth-int" (any letter case) hashes
// the body into HA2; a list of options takes the plain form and enters the response as received.
void ComputeDigestResponse(const char* ha1, const char* nonce, const char* nonceCountText, const char* cnonce,
                           const char* qop, const char* method, const char* uri, const char* entityBody, char out[33])
{
    char ha2[33];
    if (stricmp(qop, "auth-int") == 0) {
        char bodyHash[33];
        const char* body[] = {entityBody != nullptr ? entityBody : ""};
        HashJoined(body, 1, bodyHash);
        const char* parts[] = {method, uri, bodyHash};
        HashJoined(parts, 3, ha2);
    } else {
        const char* parts[] = {method, uri};
        HashJoined(parts, 2, ha2);
    }

    if (qop[0] != '\0') {
        const char* parts[] = {ha1, nonce, nonceCountText, cnonce, qop, ha2};
        HashJoined(parts, 6, out);
    } else {
        const char* parts[] = {ha1, nonce, ha2};
        HashJoined(parts, 3, out);
    }
}

void HexDigest(const unsigned char digest[16], char out[33])
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 0x0f];
    }
    out[32] = '\0';
}

// The line, on one line, with no blank after any comma (opaque only when the challenge had one,
// qop/nc/cnonce only when it had a qop):
//
//   Authorization: Digest username="admin",realm="Teloq",nonce="4f1c0a",uri="/admin/advanced",
//   algorithm="MD5",response="...",opaque="5ccc",qop=auth,nc=00000001,cnonce="1a2b"\r\n
//
// Each text goes between its quotes as stored, unescaped; the precisions bound every read to its field.
int BuildAuthorizationHeader(struct DigestState* state, const char* requestPath, char* out)
{
    CopyUntil(requestPath, '\0', state->uri, sizeof state->uri);

    char nonceCountText[9] = "";
    if (state->qop[0] != '\0') std::snprintf(nonceCountText, sizeof nonceCountText, "%08x", state->nonceCount);

    char ha1[33];
    ComputeSessionKey(state->algorithm, state->userName, state->realm, state->password, state->nonce, state->cnonce,
                      ha1);
    char response[33];
    ComputeDigestResponse(ha1, state->nonce, nonceCountText, state->cnonce, state->qop, "GET", state->uri, "",
                          response);

    const std::size_t room = AuthorizationLineMax + 1;
    int length = std::snprintf(out, room,
                               "Authorization: Digest username=\"%.127s\",realm=\"%.127s\",nonce=\"%.127s\","
                               "uri=\"%.127s\",algorithm=\"%.15s\",response=\"%s\"",
                               state->userName, state->realm, state->nonce, state->uri, state->algorithm, response);
    if (state->opaque[0] != '\0') {
        length +=
            std::snprintf(out + length, room - static_cast<std::size_t>(length), ",opaque=\"%.127s\"", state->opaque);
    }
    if (state->qop[0] != '\0') {
        length += std::snprintf(out + length, room - static_cast<std::size_t>(length),
                                ",qop=%.15s,nc=%s,cnonce=\"%.127s\"", state->qop, nonceCountText, state->cnonce);
    }
    length += std::snprintf(out + length, room - static_cast<std::size_t>(length), "\r\n");
    return length;
}
