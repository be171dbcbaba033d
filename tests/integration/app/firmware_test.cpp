// The images in a packaged executable: loaded through the resource calls from the package's private
// read-only copy, identified, the
// stage start value taken from the package; a damaged, cut or unusable package refused at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "package/format.h"
#include "tests/support/run_command.h"

namespace {

// An image of 'size' bytes whose header names row 8 of the product table and version "1.0"; cut
// short when size is below 128.
std::vector<std::uint8_t> ImageBytes(std::size_t size)
{
    // The header is built at its full 128 bytes first and cut only at the end, so the copies at
    // offsets 0 and 92 stay in bounds for any size. ImageBytes(100) still holds the version text,
    // which ends at byte 96.
    std::vector<std::uint8_t> bytes(size < 128 ? 128 : size, 0x5a);
    // The zeros also end the product name, which is copied below without its own NUL.
    std::fill(bytes.begin(), bytes.begin() + 128, 0);
    std::memcpy(bytes.data(), "tlq3300", 7);
    // Four bytes, so the NUL after "1.0" is written too.
    std::memcpy(bytes.data() + 92, "1.0", 4);
    bytes.resize(size);
    return bytes;
}

// The probe's "key=value" lines.
std::map<std::string, std::string> Fields(const std::string& out)
{
    std::map<std::string, std::string> fields;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t equals = line.find('=');
        // Splits at the first '=', so a value may itself contain one. Lines without '=' are
        // dropped, and a repeated key keeps its last value.
        if (equals != std::string::npos) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return fields;
}

// Builds a package around the probe program in a scratch directory, runs it and hands back the
// printed lines as a map. The helpers report a failed command with EXPECT, so the test goes on
// after it.
class PackagedProbe : public ::testing::Test {
protected:
    std::string Image(const std::string& name, const std::vector<std::string>& options = {})
    {
        return MakeSampleImage(dir, name, options);
    }
    // Returns the path of the packaged probe. The output name is fixed, so a second call in the
    // same test writes to the same path.
    std::string Package(const std::string& target, const std::string& transition = "")
    {
        std::vector<std::string> command{TELOQ_PACKAGE,        "--target",          target,
                                         "--output",           dir / "probe",       "--tool",
                                         TELOQ_FIRMWARE_PROBE, "--allow-debug-tool"};
        // An empty path means a single-stage package: the option is left out altogether.
        if (!transition.empty()) {
            command.insert(command.end(), {"--transition", transition});
        }
        CommandResult r = RunCommand(command, dir.path);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return dir / "probe";
    }
    // Writes a package by hand, for contents the packager would refuse.
    std::string HandMadePackage(const std::vector<package::Image>& images, std::uint32_t stage)
    {
        // The bare probe comes first and the images are appended behind it, so the result still
        // runs as a program.
        std::string tool = ReadWholeFile(TELOQ_FIRMWARE_PROBE);
        std::vector<std::uint8_t> file(tool.begin(), tool.end());
        package::AppendPackage(file, images, stage);
        std::string path = dir / "handmade";
        WriteWholeFile(path, std::string(file.begin(), file.end()));
        // Run starts this file directly, so it needs the execute permission.
        chmod(path.c_str(), 0755);
        return path;
    }
    std::map<std::string, std::string> Run(const std::vector<std::string>& command)
    {
        CommandResult r = RunCommand(command, dir.path);
        // The exit code can't tell a refused package from a good one; the tests look for the
        // "failure" and "stage" keys instead.
        EXPECT_EQ(r.exitCode, 0) << r.err;  // every end of the tool has exit code 0
        return Fields(r.out);
    }
    ScratchDirectory dir;
};

TEST_F(PackagedProbe, ImagesLoadFromAPrivateReadOnlyCopyWithTheStageStartValue)
{
    struct Case {
        const char* what;
        std::vector<std::string> target;
        std::vector<std::string> transition;  // empty: single-stage package
        // Only the keys listed here are compared; other lines the probe prints are ignored.
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {"single stage, the sample image",
         {},
         {},
         {{"stage", "1"},
          {"product", "Teloq-4400"},
          {"family", "adapter"},
          {"target.size", "753558"},
          {"target.version", "4.1.15"},
          {"target.bytes", "same"},
          {"target.header", "copy"},
          {"target.mapping", "r-- private"}}},  // a copy the file cannot change
        {"two stages, a phone",
         {"--product", "lorvex5", "--firmware-version", "5.2.0", "--size", "4096"},
         {"--product", "lorvex5", "--firmware-version", "5.0.0", "--seed", "9"},
         {{"stage", "0"},
          {"product", "Teloq-550/Teloq-530"},
          {"family", "phone"},
          {"target.size", "4096"},
          {"target.version", "5.2.0"},
          {"target.bytes", "same"},
          {"target.header", "copy"},
          {"target.mapping", "r-- private"},
          {"transition.size", "753558"},
          {"transition.version", "5.0.0"},
          {"transition.bytes", "same"},
          {"transition.header", "copy"},
          {"transition.mapping", "r-- private"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string target = Image("target.bin", c.target);
        // The probe takes the target file as argv[1] and the transition file as argv[2]. Slot 0 is
        // filled in below, once the images exist and can be packaged.
        std::vector<std::string> command{"", target};
        std::string transition;
        if (!c.transition.empty()) {
            transition = Image("transition.bin", c.transition);
            command.push_back(transition);
        }
        command[0] = Package(target, transition);
        auto found = Run(command);
        EXPECT_EQ(found.count("failure"), 0u) << found["failure"];
        // Must come before the loop: found[key] inserts a missing key, which would make this count
        // 1 even if the probe had printed no such line.
        EXPECT_EQ(found.count("transition.size"), c.transition.empty() ? 0u : 1u);
        for (const auto& [key, value] : c.expected) {
            // A key the probe did not print reads as an empty string and so fails the comparison.
            EXPECT_EQ(found[key], value) << key;
        }
    }
}

TEST_F(PackagedProbe, DamagedOrCutPackagesAreRefusedAtStartUp)
{
    std::string target = Image("target.bin");
    std::string packaged = Package(target);
    std::string original = ReadWholeFile(packaged);
    // The length of the bare probe serves as the offset of the target image in the package.
    std::size_t imageStart = ReadWholeFile(TELOQ_FIRMWARE_PROBE).size();
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* failure;
    };
    // With the sample image of 753558 bytes, offset 500000 lies well inside the image, offset 1
    // inside its 128-byte header, and a cut at 1000 keeps the header but loses most of the data.
    // Cutting at imageStart leaves just the bare probe, hence the different message.
    const Case cases[] = {
        {"one flipped image byte", [&](std::string& f) { f[imageStart + 500000] ^= 0x20; },
         "Upgrade Failed: Damaged firmware package"},
        {"a flipped header byte", [&](std::string& f) { f[imageStart + 1] ^= 0x01; },
         "Upgrade Failed: Damaged firmware package"},
        {"cut by one byte", [](std::string& f) { f.pop_back(); }, "Upgrade Failed: Damaged firmware package"},
        {"cut inside the image", [&](std::string& f) { f.resize(imageStart + 1000); },
         "Upgrade Failed: Damaged firmware package"},
        {"the whole package cut off", [&](std::string& f) { f.resize(imageStart); },
         "Upgrade Failed: No firmware image in this package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so the damage does not add up from case to case.
        std::string file = original;
        c.damage(file);
        WriteWholeFile(packaged, file);
        auto f = Run({packaged});
        EXPECT_EQ(f["failure"], c.failure);
        EXPECT_EQ(f["caption"], "Teloq Firwmare Upgrade Error");
        // The probe prints "stage" only after StartUp has returned.
        EXPECT_EQ(f.count("stage"), 0u);  // the run ended at start-up
    }
}

TEST_F(PackagedProbe, PackagesThePackagerWouldRefuseAreReportedNotRead)
{
    std::vector<std::uint8_t> header = ImageBytes(128);
    std::vector<std::uint8_t> noVersion = header;
    // Overwrites bytes 92 to 127, the version text and the rest of the header, so no NUL is left
    // there to end the version.
    std::fill(noVersion.begin() + 92, noVersion.end(), '9');
    struct Case {
        const char* what;
        std::vector<package::Image> images;
        std::uint32_t stage;
        const char* failure;
    };
    // Image 112 is the target and 319 the transition image; stage 0 needs both, stage 1 only the
    // target. Sizes 100 and 127 both fall short of the 128-byte header, the latter by a single
    // byte.
    const Case cases[] = {
        {"no image at all", {}, 1, "Upgrade Failed: No firmware image in this package"},
        {"only a transition image", {{319, header}}, 1, "Upgrade Failed: No firmware image in this package"},
        {"two stages without the transition image",
         {{112, header}},
         0,
         "Upgrade Failed: No firmware image in this package"},
        {"an image shorter than its header", {{112, ImageBytes(100)}}, 1, "Upgrade Failed: Firmware image too short"},
        {"an empty image", {{112, {}}}, 1, "Upgrade Failed: Firmware image too short"},
        {"a header without a version text",
         {{112, noVersion}},
         1,
         "Upgrade Failed: No version text in the firmware image"},
        {"a short transition image",
         {{112, header}, {319, ImageBytes(127)}},
         0,
         "Upgrade Failed: Firmware image too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = Run({HandMadePackage(c.images, c.stage)});
        EXPECT_EQ(f["failure"], c.failure);
        EXPECT_EQ(f.count("stage"), 0u);
    }
    // The smallest usable image: exactly its header.
    auto f = Run({HandMadePackage({{112, header}}, 1)});
    // Together with the 127-byte case above, this pins the size limit from both sides.
    EXPECT_EQ(f.count("failure"), 0u) << f["failure"];
    EXPECT_EQ(f["target.size"], "128");
    EXPECT_EQ(f["target.version"], "1.0");
    // Comes from the "tlq3300" that ImageBytes puts at the start of the header.
    EXPECT_EQ(f["product"], "Teloq-3300");
}

}  // namespace
