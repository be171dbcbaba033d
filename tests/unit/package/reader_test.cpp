// The package reader over packages built from this test's own executable: a sound package gives
// its images from a copy of its own that later changes to the bytes leave alone; a package cut short,
// altered anywhere, with an image id twice or with ELF headers that point past the file is reported
// damaged; so is a package after a PE file whose headers point past it; the signature block is read.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "package/format.h"
#include "package/reader.h"

namespace {

std::vector<std::uint8_t> ThisExecutable()
{
    std::ifstream in("/proc/self/exe", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Pattern(std::size_t size, int seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed) * 13) ^ (i >> 8));
    }
    return bytes;
}

class PackageReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        executable = ThisExecutable();
        ASSERT_GT(executable.size(), 4096u);
        twoStage = executable;
        package::AppendPackage(twoStage, {{112, target}, {319, transition}}, 0);
    }
    LoadedPackage Read(const std::vector<std::uint8_t>& file)
    {
        LoadedPackage loaded;
        ReadPackage(file.data(), file.size(), &loaded);
        return loaded;
    }
    std::vector<std::uint8_t> executable;
    std::vector<std::uint8_t> target = Pattern(753558, 1);
    std::vector<std::uint8_t> transition = Pattern(1024, 2);  // ends on a block boundary
    std::vector<std::uint8_t> twoStage;
};

TEST_F(PackageReader, TheExecutableAloneHasNoPackage)
{
    LoadedPackage loaded = Read(executable);
    EXPECT_EQ(loaded.info.state, PACKAGE_NONE);
    EXPECT_EQ(loaded.info.stageIsTarget, 1);
    EXPECT_TRUE(loaded.firmware.empty());
}

TEST_F(PackageReader, ImagesAreCopiedOutWithTheStageStartValue)
{
    for (int stage : {0, 1}) {
        SCOPED_TRACE(stage);
        std::vector<std::uint8_t> file = executable;
        std::vector<package::Image> images{{112, target}};
        if (stage == 0) {
            images.push_back({319, transition});
        }
        package::AppendPackage(file, images, static_cast<std::uint32_t>(stage));
        LoadedPackage loaded = Read(file);
        ASSERT_EQ(loaded.info.state, PACKAGE_PRESENT) << loaded.info.problem;
        EXPECT_EQ(loaded.info.stageIsTarget, stage);
        // What was checked is what is served: the bytes rewritten afterwards change no image.
        std::fill(file.begin(), file.end(), 0xA5);
        ASSERT_EQ(loaded.firmware.size(), images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            const ResourceInfo& info = loaded.firmware[i];
            EXPECT_EQ(info.id, images[i].id);
            ASSERT_EQ(info.size, images[i].bytes.size());
            const auto* at = static_cast<const std::uint8_t*>(info.data);
            EXPECT_TRUE(at + info.size <= file.data() || at >= file.data() + file.size());
            EXPECT_TRUE(std::equal(at, at + info.size, images[i].bytes.begin()));
        }
    }
}

TEST_F(PackageReader, DamageAnywhereIsDetected)
{
    ASSERT_EQ(Read(twoStage).info.state, PACKAGE_PRESENT);
    std::size_t packageStart = executable.size();
    std::size_t trailerStart = twoStage.size() - package::trailerSize;
    std::size_t directoryStart = trailerStart - (package::directoryHeaderSize + 2 * package::entrySize);
    struct Case {
        const char* what;
        std::size_t flipAt;  // SIZE_MAX: no flip
        std::size_t keep;    // bytes kept; SIZE_MAX: all
        std::size_t append;  // bytes added at the end
    };
    const std::size_t all = SIZE_MAX;
    const Case cases[] = {
        {"first byte of the target image", packageStart, all, 0},
        {"last byte of the target image", packageStart + target.size() - 1, all, 0},
        {"a byte of the transition image", packageStart + target.size() + 100, all, 0},
        {"the stage value in the directory", directoryStart + 4, all, 0},
        {"an image offset in the directory", directoryStart + package::directoryHeaderSize + 24, all, 0},
        {"the trailer's directory offset", trailerStart + 8, all, 0},
        {"the trailer's format version", trailerStart + 20, all, 0},
        {"cut by one byte", all, twoStage.size() - 1, 0},
        {"cut to the end of the images", all, directoryStart, 0},
        {"cut inside the target image", all, packageStart + 1000, 0},
        {"cut to one byte past the executable", all, packageStart + 1, 0},
        {"one byte appended", all, all, 1},
        {"a whole trailer's worth appended", all, all, package::trailerSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> file = twoStage;
        if (c.flipAt != all) {
            file[c.flipAt] ^= 0x01;
        }
        if (c.keep != all) {
            file.resize(c.keep);
        }
        file.resize(file.size() + c.append, 0);
        LoadedPackage loaded = Read(file);
        EXPECT_EQ(loaded.info.state, PACKAGE_DAMAGED);
        EXPECT_STRNE(loaded.info.problem, "");
        EXPECT_TRUE(loaded.firmware.empty());
    }
}

TEST_F(PackageReader, EveryChangedByteAndEveryCutOfASmallPackageIsDetected)
{
    std::vector<std::uint8_t> file = executable;
    package::AppendPackage(file, {{112, Pattern(300, 3)}, {319, Pattern(130, 4)}}, 0);
    ASSERT_EQ(Read(file).info.state, PACKAGE_PRESENT);
    int undetected = 0;
    for (std::size_t at = executable.size(); at < file.size(); ++at) {
        for (std::uint8_t change : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
            file[at] ^= change;
            undetected += Read(file).info.state != PACKAGE_DAMAGED;
            file[at] ^= change;
        }
    }
    EXPECT_EQ(undetected, 0);
    std::vector<std::uint8_t> cut;
    for (std::size_t keep = executable.size() + 1; keep < file.size(); ++keep) {
        cut.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
        EXPECT_EQ(Read(cut).info.state, PACKAGE_DAMAGED) << keep;
    }
}

// What the packager never writes, and headers whose offsets wrap around 2^64 when added to: damage,
// never a read outside the bytes (AddressSanitizer watches that in its build).
TEST_F(PackageReader, AnImageIdTwiceOrElfHeadersPastTheFileAreDamage)
{
    std::vector<std::uint8_t> twice = executable;
    package::AppendPackage(twice, {{112, Pattern(300, 3)}, {112, Pattern(300, 4)}}, 1);
    LoadedPackage loaded = Read(twice);
    EXPECT_EQ(loaded.info.state, PACKAGE_DAMAGED);
    EXPECT_EQ(loaded.problem, "two images with the same id");

    Elf64_Ehdr header;
    std::memcpy(&header, executable.data(), sizeof header);
    Elf64_Shdr firstSection;
    std::memcpy(&firstSection, executable.data() + header.e_shoff + header.e_shentsize, sizeof firstSection);
    struct Case {
        const char* what;
        std::size_t at;  // where in the executable the 64-bit value goes
        std::uint64_t value;
    };
    const std::size_t sectionAt = header.e_shoff + header.e_shentsize;
    const Case cases[] = {
        {"section table offset one record short of 2^64", offsetof(Elf64_Ehdr, e_shoff), 0 - sizeof(Elf64_Shdr)},
        {"section table offset 2^64 - 8", offsetof(Elf64_Ehdr, e_shoff), 0 - std::uint64_t{8}},
        {"program table offset one record short of 2^64", offsetof(Elf64_Ehdr, e_phoff), 0 - sizeof(Elf64_Phdr)},
        {"program table offset 2^63", offsetof(Elf64_Ehdr, e_phoff), std::uint64_t{1} << 63},
        {"a section's offset near 2^64", sectionAt + offsetof(Elf64_Shdr, sh_offset), 0 - std::uint64_t{16}},
        {"a section's size near 2^64", sectionAt + offsetof(Elf64_Shdr, sh_size), 0 - std::uint64_t{16}},
    };
    ASSERT_NE(firstSection.sh_type, SHT_NOBITS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool packaged : {false, true}) {
            SCOPED_TRACE(packaged ? "with a package" : "the executable alone");
            std::vector<std::uint8_t> file = executable;
            std::memcpy(file.data() + c.at, &c.value, sizeof c.value);
            if (packaged) {
                package::AppendPackage(file, {{112, Pattern(300, 3)}}, 1);
            }
            loaded = Read(file);
            EXPECT_EQ(loaded.info.state, PACKAGE_DAMAGED);
            EXPECT_TRUE(loaded.firmware.empty());
        }
    }
}

TEST_F(PackageReader, AnEmptyPackageHasNoImages)
{
    std::vector<std::uint8_t> file = executable;
    package::AppendPackage(file, {}, 1);
    LoadedPackage loaded = Read(file);
    EXPECT_EQ(loaded.info.state, PACKAGE_PRESENT);
    EXPECT_TRUE(loaded.firmware.empty());
}

// The signature lies between the directory and the trailer: a well-formed one is read (its check
// against keys is the trust's business), anything else there is damage.
TEST_F(PackageReader, TheSignatureBlockIsReadOrTheDamageReported)
{
    Signature sample;
    sample.keyId = {1, 2, 3, 4, 5, 6, 7, 8};
    sample.trustedComment = "teloq-package Teloq-4400 target 4.1.15";
    const std::string wellFormed = FormatSignature(sample, "signature from minisign secret key");
    struct Case {
        const char* what;
        std::string block;
        int state;
    };
    const Case cases[] = {
        {"none", "", PACKAGE_PRESENT},
        {"a signature file's text", wellFormed, PACKAGE_PRESENT},
        {"cut by a line", wellFormed.substr(0, wellFormed.rfind('\n', wellFormed.size() - 2) + 1), PACKAGE_DAMAGED},
        {"not a signature", "untrusted comment: x\nnonsense\n", PACKAGE_DAMAGED},
        {"larger than any signature", wellFormed + std::string(package::largestSignature, ' '), PACKAGE_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> file = executable;
        package::AppendPackage(file, {{112, Pattern(300, 3)}}, 1,
                               [&](const std::vector<std::uint8_t>&) { return c.block; });
        LoadedPackage loaded = Read(file);
        EXPECT_EQ(loaded.info.state, c.state) << loaded.problem;
        EXPECT_EQ(loaded.isSigned, c.state == PACKAGE_PRESENT && !c.block.empty());
        EXPECT_EQ(loaded.firmware.size(), c.state == PACKAGE_PRESENT ? 1u : 0u);
        if (loaded.isSigned) {
            EXPECT_EQ(loaded.signature.keyId, sample.keyId);
            EXPECT_EQ(loaded.signature.trustedComment, sample.trustedComment);
        }
    }
}

// A PE file of one section as mingw-w64 lays it out: headers, then the section's bytes. 'is64'
// chooses PE32+ (the x86_64 tool) or PE32 (the i686 one).
struct PeFile {
    bool is64;
    std::vector<std::uint8_t> bytes;
    std::size_t coff = 0x44;      // the COFF header, after "PE\0\0" at 0x40
    std::size_t optional = 0x58;  // the optional header
    std::size_t directories() const { return optional + (is64 ? 112 : 96); }
    std::size_t section() const { return optional + (is64 ? 240 : 224); }

    explicit PeFile(bool is64_) : is64(is64_), bytes(0x400)
    {
        Put(0, 'M' | 'Z' << 8, 2);
        Put(0x3c, 0x40, 4);
        Put(0x40, 0x4550, 4);
        Put(coff, is64 ? 0x8664 : 0x14c, 2);
        Put(coff + 2, 1, 2);                  // one section
        Put(coff + 16, is64 ? 240 : 224, 2);  // the optional header's size
        Put(optional, is64 ? 0x20b : 0x10b, 2);
        Put(optional + 60, 0x200, 4);  // the headers' size
        Put(directories() - 4, 16, 4);
        Put(section() + 16, 0x200, 4);  // the section's size in the file, and where it starts
        Put(section() + 20, 0x200, 4);
    }
    void Put(std::size_t at, std::uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i) {
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    // Appends an Authenticode certificate table as signing does: aligned to 8 bytes, at the end,
    // named by the security data directory.
    void Certify()
    {
        bytes.resize((bytes.size() + 7) / 8 * 8);
        std::size_t at = bytes.size();
        bytes.resize(at + 24, 0x30);
        Put(directories() + 4 * 8, at, 4);
        Put(directories() + 4 * 8 + 4, 24, 4);
    }
};

// The Windows tool's packages: the package after the PE file's own bytes is read, before an
// Authenticode certificate table too (after the zero bytes that align it); PE headers that point
// past the file are damage, never a read outside the bytes.
TEST_F(PackageReader, APackageAfterAPeFileIsReadAndItsHeadersPastTheFileAreDamage)
{
    const std::vector<std::uint8_t> image = Pattern(301, 5);  // leaves the package unaligned
    for (bool is64 : {true, false}) {
        SCOPED_TRACE(is64 ? "PE32+" : "PE32");
        for (bool certified : {false, true}) {
            SCOPED_TRACE(certified ? "with a certificate table" : "unsigned");
            PeFile pe(is64);
            package::AppendPackage(pe.bytes, {{112, image}}, 1);
            if (certified) {
                pe.Certify();
            }
            LoadedPackage loaded = Read(pe.bytes);
            ASSERT_EQ(loaded.info.state, PACKAGE_PRESENT) << loaded.info.problem;
            ASSERT_EQ(loaded.firmware.size(), 1u);
            EXPECT_EQ(std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(loaded.firmware[0].data),
                                                static_cast<const std::uint8_t*>(loaded.firmware[0].data) + 301),
                      image);
        }
    }
    struct Case {
        const char* what;
        std::size_t (*at)(const PeFile& pe);
        std::uint64_t value;
        int width;
    };
    const Case cases[] = {
        {"a section past the file", [](const PeFile& pe) { return pe.section() + 20; }, 0xFFFFFF00, 4},
        {"a section's size past the file", [](const PeFile& pe) { return pe.section() + 16; }, 0xFFFFFFFF, 4},
        {"the headers' size past the file", [](const PeFile& pe) { return pe.optional + 60; }, 0xFFFFFFF0, 4},
        {"65,535 sections", [](const PeFile& pe) { return pe.coff + 2; }, 0xFFFF, 2},
        {"a symbol table past the file", [](const PeFile& pe) { return pe.coff + 8; }, 0xFFFFFFF0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeFile pe(true);
        pe.Put(c.at(pe), c.value, c.width);
        package::AppendPackage(pe.bytes, {{112, image}}, 1);
        LoadedPackage loaded = Read(pe.bytes);
        EXPECT_EQ(loaded.info.state, PACKAGE_DAMAGED);
        EXPECT_EQ(loaded.problem, "executable headers point outside the file");
        EXPECT_TRUE(loaded.firmware.empty());
    }
}

}  // namespace
