// Fuzzes VersionValue: no read past the text and no undefined arithmetic (the sanitizers watch),
// and the same value for the same text.
#include <cstdio>
#include <cstdlib>

#include "app/query.h"
#include "tests/fuzz/text_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto text = fuzz_text::Text(data, size);
    if (VersionValue(text.get()) != VersionValue(text.get())) {
        std::fprintf(stderr, "VersionValue is not a function of its text\n");
        std::abort();
    }
    return 0;
}
