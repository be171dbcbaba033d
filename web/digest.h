// HTTP Digest access authentication, client side (RFC 2617), over the process-wide DigestState.
#pragma once

#include <cstdint>

#include "state/device.h"

int ParseDigestChallenge(const char* text, struct DigestState* state);
void ComputeSessionKey(const char* algorithm, const char* userName, const char* realm, const char* password,
                       const char* nonce, const char* cnonce, char out[33]);
void ComputeDigestResponse(const char* ha1, const char* nonce, const char* nonceCountText, const char* cnonce,
                           const char* qop, const char* method, const char* uri, const char* entityBody, char out[33]);
void HexDigest(const unsigned char digest[16], char out[33]);
// The longest line BuildAuthorizationHeader writes (every field full), without its NUL; the caller
// leaves room for it and the NUL.
constexpr int AuthorizationLineMax = 946;
int BuildAuthorizationHeader(struct DigestState* state, const char* requestPath, char* out);
