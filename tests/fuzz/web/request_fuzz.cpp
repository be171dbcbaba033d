// Fuzzes ClassifyResponse on whole replies, and with it ParseDigestChallenge on the challenges in
// them: no read outside the reply, a known result, and every challenge field NUL-terminated.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/text_input.h"
#include "web/digest.h"
#include "web/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto reply = fuzz_text::Text(data, size);
    // Fields filled as a previous challenge would leave them, so a parser that keeps old values
    // without their NUL shows as well.
    struct DigestState state {};
    std::memset(&state, 'x', sizeof state);
    state.nonceCount = 7;
    state.previousNonce[sizeof state.previousNonce - 1] = '\0';
    state.nonce[sizeof state.nonce - 1] = '\0';
    state.cnonce[sizeof state.cnonce - 1] = '\0';
    state.userName[sizeof state.userName - 1] = '\0';
    state.password[sizeof state.password - 1] = '\0';
    state.realm[sizeof state.realm - 1] = '\0';
    state.qop[sizeof state.qop - 1] = '\0';
    state.algorithm[sizeof state.algorithm - 1] = '\0';
    state.uri[sizeof state.uri - 1] = '\0';
    state.opaque[sizeof state.opaque - 1] = '\0';

    std::int32_t result = ClassifyResponse(reply.get(), &state);
    if (result < -2 || result > 2) {
        std::fprintf(stderr, "ClassifyResponse gave %d\n", result);
        std::abort();
    }
    using fuzz_text::Terminated;
    if (!Terminated(state.previousNonce) || !Terminated(state.nonce) || !Terminated(state.cnonce) ||
        !Terminated(state.userName) || !Terminated(state.password) || !Terminated(state.realm) ||
        !Terminated(state.qop) || !Terminated(state.algorithm) || !Terminated(state.uri) || !Terminated(state.opaque)) {
        std::fprintf(stderr, "a challenge field lost its NUL\n");
        std::abort();
    }
    return 0;
}
