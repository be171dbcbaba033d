// teloq-package: builds a self-contained upgrade tool, a copy of the generic teloq-upgrade with the
// firmware images appended (see package/format.h), signed on request, written atomically.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/firmware.h"
#include "cli/command_line.h"
#include "package/executable.h"
#include "package/format.h"
#include "package/reader.h"
#include "platform/display_text.h"
#include "tools/package/signing.h"

namespace {

// The tool serves an image in 512-byte blocks numbered by a u16 and always ends with a short block,
// so an image of 65,535 whole blocks would need a 65,536th.
constexpr std::uint64_t largestImage = 65535ull * 512 - 1;  // 33,553,919 bytes

const ProgramInfo program{
    "teloq-package", TELOQ_VERSION, "--target IMAGE [--transition IMAGE] --output FILE [--tool PATH] [--sign KEY]",
    "Builds a self-contained upgrade tool: a copy of the generic teloq-upgrade with the firmware\n"
    "images appended. The product is identified from the target image's header.",
    "An image is refused when it cannot be read, is shorter than its 128-byte header, has no\n"
    "NUL-terminated version text at offset 92, or is larger than 33,553,919 bytes (more than\n"
    "65,535 TFTP blocks of 512 bytes). The output may not be any of the input files, however it is\n"
    "named (a link, another spelling of the path). Nothing is written then, and the exit status is 1.\n"
    "\n"
    "A signed package carries a minisign signature over its directory, which holds each image's\n"
    "SHA-256. Make a key pair with:  minisign -G -p maker.pub -s maker.key\n"
    "An encrypted key's password is asked on the terminal, or read as one line from standard input.\n"
    "A tool built with trusted keys (or given some in /etc/teloq-upgrade/keys) runs only packages\n"
    "signed by one of them.\n"
    "\n"
    "The package serves TFTP on UDP port 69, which Linux gives only to privileged programs. Started\n"
    "by a normal user, it hands itself over to the installed teloq-upgrade, whose port helper binds\n"
    "the port (install the teloq-upgrade Debian package once); run as root, it binds the port itself.\n"
    "A Windows package (made from teloq-upgrade.exe) needs no such right; sign it for Windows\n"
    "afterwards, if at all, with osslsigncode: the package survives that signature.\n"};

const std::vector<OptionEntry> options{
    {"--target", "IMAGE", "the firmware the device ends up with (resource 112)"},
    {"--transition", "IMAGE",
     "an intermediate firmware for devices too old for the target (resource\n"
     "                        319); the package then decides per device whether it is needed"},
    {"--output", "FILE", "the executable to write; replaced atomically, left untouched on failure"},
    {"--tool", "PATH",
     "the generic teloq-upgrade (default: the one beside teloq-package); the\n"
     "                        Windows one (teloq-upgrade.exe) makes a Windows package"},
    {"--sign", "KEY", "sign the package with this minisign secret key file"},
    {"--allow-debug-tool", nullptr,
     "accept a generic tool that carries debug sections (a development build;\n"
     "                        the carried tool is then several times larger)"},
};

int Refuse(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "teloq-package: %s: %s\n", file.c_str(), reason.c_str());
    return 1;
}

// The whole file, or false with the reason.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* reason)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        *reason = "cannot read: is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *reason = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *reason = "cannot read: read error";
        return false;
    }
    return true;
}

// Reads and checks one image; the empty string when it is fit, else the reason.
std::string LoadImage(const std::string& path, std::vector<std::uint8_t>* bytes)
{
    std::string reason;
    if (!ReadFile(path, bytes, &reason)) {
        return reason;
    }
    if (bytes->size() < ImageHeaderSize) {
        return "too short: " + std::to_string(bytes->size()) + " bytes, a firmware image has a 128-byte header";
    }
    if (std::memchr(bytes->data() + ImageVersionOffset, 0, ImageHeaderSize - ImageVersionOffset) == nullptr) {
        return "no NUL-terminated version text at offset 92 of the header";
    }
    if (bytes->size() > largestImage) {
        return "too large: " + std::to_string(bytes->size()) +
               " bytes need more than 65,535 TFTP blocks of 512 bytes (at most 33,553,919 bytes)";
    }
    return "";
}

// The header's version text as it is shown: through the display rule, so that no byte of it steers
// a terminal or breaks the one line of the signature's trusted comment.
std::string Version(const std::vector<std::uint8_t>& image)
{
    return DisplayText(reinterpret_cast<const char*>(image.data() + ImageVersionOffset));
}

// Writes the bytes to a temporary file beside 'output', makes it executable and renames it over
// 'output', so that readers see the old file or the whole new one. False with the reason.
bool WriteAtomically(const std::string& output, const std::vector<std::uint8_t>& bytes, std::string* reason)
{
    std::string temporary = output + ".XXXXXX";
    int file = mkstemp(temporary.data());
    if (file < 0) {
        *reason = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(file, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    bool ok = done == bytes.size() && fchmod(file, 0755) == 0 && fsync(file) == 0;
    int error = errno;
    ok = close(file) == 0 && ok;
    if (ok && rename(temporary.c_str(), output.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        unlink(temporary.c_str());
        *reason = std::string("cannot write: ") + std::strerror(error != 0 ? error : EIO);
    }
    return ok;
}

std::string ToolBesideThis()
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? "teloq-upgrade" : (self.parent_path() / "teloq-upgrade").string();
}

// The input among 'inputs' that is the same file as 'output' (the same device and inode, so links
// and other spellings of a path count), or null. An output that does not exist yet is none of them.
const std::string* SameFileAsOutput(const std::string& output, const std::vector<const std::string*>& inputs)
{
    struct stat out {};
    if (stat(output.c_str(), &out) != 0) {
        return nullptr;
    }
    for (const std::string* input : inputs) {
        struct stat in {};
        if (!input->empty() && stat(input->c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            return input;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    CommandLine line = ParseCommandLine(argc, argv, program, options);
    std::string target = line.Value("--target");
    std::string transition = line.Value("--transition");
    std::string output = line.Value("--output");
    std::string tool = line.Value("--tool");
    std::string key = line.Value("--sign");
    for (const char* name : {"--target", "--transition", "--output", "--tool", "--sign"}) {
        if (line.Has(name) && line.Value(name).empty()) {
            ExitWithUsageError(program, options, std::string(name) + " needs a value");
        }
    }
    if (target.empty() || output.empty()) {
        ExitWithUsageError(program, options, "--target and --output are required");
    }
    if (tool.empty()) {
        tool = ToolBesideThis();
    }
    // An output that is an input by another name would replace it (the same path, a hard link) or
    // replace the link that leads to it: refused before anything is read or written.
    if (const std::string* input = SameFileAsOutput(output, {&target, &transition, &tool, &key})) {
        return Refuse(output, "is the same file as the input " + *input + "; choose another output");
    }

    SigningKey signingKey;
    std::string reason;
    if (!key.empty()) {
        std::vector<std::uint8_t> text;
        if (!ReadFile(key, &text, &reason)) {
            return Refuse(key, reason + " (the signing key)");
        }
        if (!LoadSigningKey(key, std::string(text.begin(), text.end()), &signingKey, &reason)) {
            return Refuse(key, reason);
        }
    }
    std::vector<std::uint8_t> targetImage, transitionImage;
    reason = LoadImage(target, &targetImage);
    if (!reason.empty()) {
        return Refuse(target, reason);
    }
    if (!transition.empty()) {
        reason = LoadImage(transition, &transitionImage);
        if (!reason.empty()) {
            return Refuse(transition, reason);
        }
    }
    std::vector<std::uint8_t> file;
    if (!ReadFile(tool, &file, &reason)) {
        return Refuse(tool, reason + " (the generic teloq-upgrade; give its path with --tool)");
    }
    // The generic tool of either platform: a Linux (ELF) or a Windows (PE) program, unsigned, so that
    // the package can be appended and the whole signed afterwards.
    std::string platform = ExecutablePlatform(file.data(), file.size());
    ExecutableLayout layout = ReadExecutableLayout(file.data(), file.size());
    if (platform.empty() || layout.isLibrary) {
        return Refuse(tool,
                      "not a generic teloq-upgrade: neither a Linux (ELF) nor a Windows (PE) program; give the "
                      "tool with --tool");
    }
    if (layout.certificates != 0) {
        return Refuse(tool,
                      "is signed with Authenticode, and appending would break that signature; package the "
                      "unsigned tool, then sign the package (osslsigncode sign ... -in PACKAGE)");
    }
    LoadedPackage existing;
    ReadPackage(file.data(), file.size(), &existing);
    if (existing.info.state == PACKAGE_DAMAGED) {
        return Refuse(tool, "not the generic teloq-upgrade: damaged package: " + existing.problem);
    }
    if (existing.info.state != PACKAGE_NONE) {
        return Refuse(tool, "not the generic teloq-upgrade: it already carries firmware");
    }
    if (HasDebugSections(file.data(), file.size()) && !line.Has("--allow-debug-tool")) {
        return Refuse(tool,
                      "carries debug sections (a development build); use a stripped release build, or "
                      "--allow-debug-tool");
    }

    const ProductEntry* product = IdentifyProduct(targetImage.data());
    const char* productName = product != nullptr ? product->displayName : "ODM-Product";
    std::vector<package::Image> images{{TargetImageId, targetImage}};
    if (!transition.empty()) {
        images.push_back({TransitionImageId, transitionImage});
    }
    // The trusted comment says what the signer vouched for; minisign -V shows it.
    std::string comment = std::string("teloq-package ") + productName + " target " + Version(targetImage);
    if (!transition.empty()) {
        comment += " transition " + Version(transitionImage);
    }
    package::DirectorySigner sign;
    if (!key.empty()) {
        sign = [&](const std::vector<std::uint8_t>& directory) {
            return SignDirectory(signingKey, directory, comment);
        };
    }
    // A package with a transition image starts by offering it; the stage decision may skip it.
    package::AppendPackage(file, images, transition.empty() ? 1 : 0, sign);
    if (!WriteAtomically(output, file, &reason)) {
        return Refuse(output, reason);
    }

    std::printf("Wrote %s\n", output.c_str());
    std::printf("Product: %s (%s)\n", productName,
                product != nullptr && product->family == ProductFamily::phone ? "phone" : "adapter");
    std::printf("Target version: %s (%zu bytes)\n", Version(targetImage).c_str(), targetImage.size());
    if (!transition.empty()) {
        std::printf("Transition version: %s (%zu bytes)\n", Version(transitionImage).c_str(), transitionImage.size());
    }
    if (!key.empty()) {
        std::printf("Signed by key %s\n", KeyIdText(signingKey.keyId).c_str());
    }
    std::printf("Tool: %s\n", platform.c_str());
    if (layout.kind == ExecutableKind::elf64) {
        std::printf(
            "It serves TFTP on port 69: started by a normal user, it hands itself over to the installed\n"
            "teloq-upgrade (from the teloq-upgrade Debian package), whose port helper binds the port.\n");
    } else {
        std::printf(
            "It serves TFTP on UDP port 69: Windows Defender Firewall asks once whether to allow it on\n"
            "private networks; allow it, or the device cannot fetch the firmware.\n");
    }
    return 0;
}
