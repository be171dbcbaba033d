// teloq-sample-image: the header it writes, and bytes after it that depend only on the seed.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/run_command.h"

namespace {

// Runs the sample image generator in a scratch directory and reads back the file it wrote. Make
// returns the bytes of a successful run, which the tests compare with fixed header offsets or with
// each other; refused options are run directly, since Make expects exit code 0.
class SampleImage : public ::testing::Test {
protected:
    std::string Make(const std::vector<std::string>& options)
    {
        std::vector<std::string> command{TELOQ_SAMPLE_IMAGE, "--output", dir / "image.bin"};
        command.insert(command.end(), options.begin(), options.end());
        CommandResult r = RunCommand(command, dir.path);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Each call overwrites the same file, so results are kept as strings and can be compared
        // after later calls.
        return ReadWholeFile(dir / "image.bin");
    }
    ScratchDirectory dir;
};

TEST_F(SampleImage, DefaultsAndHeaderLayout)
{
    std::string image = Make({});
    ASSERT_EQ(image.size(), 753558u);
    // The explicit length keeps the NUL, at which a plain literal would end.
    EXPECT_EQ(image.substr(0, 8), std::string("tlq4400\0", 8));
    EXPECT_EQ(image.substr(7, 85), std::string(85, '\0'));
    // Reads up to the first NUL, so it checks the terminator too. The text's 6 bytes end at 98,
    // and the 30 zeros checked next reach the header's end at 128.
    EXPECT_STREQ(image.c_str() + 92, "4.1.15");
    EXPECT_EQ(image.substr(98, 30), std::string(30, '\0'));

    // The longest version that fits: 35 characters and a NUL fill the 36 bytes.
    std::string other = Make({"--product", "lorvex5", "--firmware-version", std::string(35, 'v'), "--size", "600"});
    ASSERT_EQ(other.size(), 600u);
    EXPECT_EQ(other.substr(0, 7), "lorvex5");
    EXPECT_EQ(other.substr(92, 36), std::string(35, 'v') + '\0');
}

TEST_F(SampleImage, BytesAfterTheHeaderDependOnlyOnTheSeed)
{
    std::string first = Make({"--size", "5000"});
    std::string again = Make({"--size", "5000"});
    std::string otherVersion = Make({"--size", "5000", "--firmware-version", "9.9"});
    std::string otherSeed = Make({"--size", "5000", "--seed", "2"});
    EXPECT_EQ(first, again);
    EXPECT_EQ(first.substr(128), otherVersion.substr(128));
    EXPECT_NE(first.substr(128), otherSeed.substr(128));
    // Not a constant fill: many distinct byte values.
    bool seen[256] = {};
    int distinct = 0;
    for (std::size_t i = 128; i < first.size(); ++i) {
        // Counts a value the first time it appears. The cast avoids a negative index where char is
        // signed.
        distinct += !seen[static_cast<unsigned char>(first[i])];
        seen[static_cast<unsigned char>(first[i])] = true;
    }
    EXPECT_GT(distinct, 200);
    // A smaller size is a prefix of the larger one, so a cut image is the same image cut.
    EXPECT_EQ(Make({"--size", "1000"}), first.substr(0, 1000));
    // This cut falls inside the header, before the version at 92.
    EXPECT_EQ(Make({"--size", "50"}), first.substr(0, 50));
}

TEST_F(SampleImage, RefusesWhatDoesNotFitTheHeader)
{
    // Each is a usage error that names the option, and nothing is written.
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"--firmware-version", std::string(36, 'v')},
                                               {"--product", std::string(92, 'p')},
                                               {"--size", "12x"},
                                               {"--size", "-1"}}) {
        // A 36-character version or a 92-character product would fill its field and leave no room
        // for the NUL.
        std::vector<std::string> command{TELOQ_SAMPLE_IMAGE, "--output", dir / "refused.bin"};
        command.insert(command.end(), options.begin(), options.end());
        CommandResult r = RunCommand(command, dir.path);
        EXPECT_EQ(r.exitCode, 2) << options[0];
        EXPECT_EQ(r.err.rfind("teloq-sample-image: " + options[0], 0), 0u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "refused.bin"));
    }
}

}  // namespace
