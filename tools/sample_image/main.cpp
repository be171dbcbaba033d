// teloq-sample-image: writes a firmware image for tests and the demo, a header that names the
// product and version, then deterministic pseudo-random bytes.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

// Builds a firmware image in memory from the command line and writes it to one file. All options
// are checked before the image is allocated or the output opened. The header is laid out first,
// then NextRandom fills the rest from the seed, so equal options give equal bytes. The size is
// free enough to make images that teloq-package refuses, such as one below 128 bytes.
constexpr std::size_t headerSize = 128;
constexpr std::size_t versionOffset = 92;
// 128 - 92 = 36 bytes, so 35 characters of text and the NUL.
constexpr std::size_t versionCapacity = headerSize - versionOffset;  // the text and its NUL

const ProgramInfo Program = {
    "teloq-sample-image",
    TELOQ_VERSION,
    "[--product TAG] [--firmware-version TEXT] [--size N] [--seed N] --output FILE",
    "Writes a firmware image as the upgrade tool reads it: the product tag at offset 0, the version\n"
    "text with its NUL at offset 92 of the 128-byte header, then pseudo-random bytes that depend\n"
    "only on the seed. A size below 128 cuts the header short.",
    nullptr,
};

const std::vector<OptionEntry> Options = {
    {"--product", "TAG", "product tag (default tlq4400), at most 91 characters"},
    {"--firmware-version", "TEXT", "version text (default 4.1.15), at most 35 characters"},
    {"--size", "N", "image size in bytes (default 753558), at most 4 GiB"},
    {"--seed", "N", "seed of the bytes after the header (default 1)"},
    {"--output", "FILE", "where to write the image"},
};

// splitmix64: a small generator whose output depends only on the seed.
std::uint64_t NextRandom(std::uint64_t& state)
{
    // The state is the caller's and moves on with each call, so the bytes of an image depend on
    // the order and number of calls.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Returns the exit status, so that main can report and leave in one statement.
int Refuse(const std::string& message)
{
    std::fprintf(stderr, "teloq-sample-image: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    CommandLine line = ParseCommandLine(argc, argv, Program, Options);
    std::string product = line.Value("--product", "tlq4400");
    std::string version = line.Value("--firmware-version", "4.1.15");
    std::string output = line.Value("--output");
    long size = 753558;
    long seed = 1;
    if (line.Has("--size") && !ParseNumber(line.Value("--size"), 0, 1L << 32, &size)) {
        ExitWithUsageError(Program, Options, "--size: not a number from 0 to 4294967296: " + line.Value("--size"));
    }
    if (line.Has("--seed") && !ParseNumber(line.Value("--seed"), 0, 999999999999999999L, &seed)) {
        ExitWithUsageError(Program, Options, "--seed: not a whole number: " + line.Value("--seed"));
    }
    if (output.empty()) {
        ExitWithUsageError(Program, Options, "--output is required");
    }
    // A tag of 91 characters still leaves the byte at offset 91 zero, which ends it before the
    // version text.
    if (product.size() >= versionOffset) {
        ExitWithUsageError(Program, Options, "--product: the tag must be shorter than 92 characters");
    }
    if (version.size() >= versionCapacity) {
        ExitWithUsageError(Program, Options, "--firmware-version: the text must be at most 35 characters");
    }

    std::vector<unsigned char> image(static_cast<std::size_t>(size));
    // The header is built in full at its own size and then cut to the image, so the copies into it
    // stay in bounds for a small --size. With 96 bytes the image ends after the first four version
    // characters, "4.1." by default.
    unsigned char header[headerSize] = {};
    std::memcpy(header, product.data(), product.size());
    std::memcpy(header + versionOffset, version.data(), version.size());
    std::memcpy(image.data(), header, std::min<std::size_t>(image.size(), headerSize));
    std::uint64_t state = static_cast<std::uint64_t>(seed);
    // Each call supplies eight bytes, and the inner bound cuts the last group. The default size
    // leaves 753430 bytes after the header: 94178 full groups and one of 6 bytes. At 128 bytes or
    // less the loop does not run.
    for (std::uint64_t at = headerSize; at < image.size(); at += 8) {
        std::uint64_t bits = NextRandom(state);
        for (std::uint64_t k = 0; k < 8 && at + k < image.size(); ++k) {
            // Taking the low byte first by shifting makes the file the same on hosts of either
            // byte order.
            image[at + k] = static_cast<unsigned char>(bits >> (8 * k));
        }
    }

    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
        return Refuse(output + ": cannot write: " + std::strerror(errno));
    }
    bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the expression so that the file is closed even after a failed fwrite.
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::remove(output.c_str());
        return Refuse(output + ": cannot write: " + std::strerror(errno));
    }
    std::printf("%s: %s version %s, %llu bytes\n", output.c_str(), product.c_str(), version.c_str(),
                static_cast<unsigned long long>(image.size()));
    return 0;
}
