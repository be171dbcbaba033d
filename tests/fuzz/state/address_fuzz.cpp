// Fuzzes ParseDottedAddress: no read past the text, a known status, and an accepted address that
// reads back the same when written out in dots.
#include <cstdio>
#include <cstdlib>

#include "state/address.h"
#include "tests/fuzz/text_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto text = fuzz_text::Text(data, size);
    std::uint32_t address = 0xdeadbeef;
    int status = ParseDottedAddress(text.get(), &address);
    if (status < 0 || status > 5) {
        std::fprintf(stderr, "ParseDottedAddress gave status %d\n", status);
        std::abort();
    }
    if (status != 0) {
        return 0;
    }
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff,
                  address & 0xff);
    std::uint32_t again = 0;
    if (ParseDottedAddress(dotted, &again) != 0 || again != address) {
        std::fprintf(stderr, "\"%s\" gave %s, which does not read back\n", text.get(), dotted);
        std::abort();
    }
    return 0;
}
