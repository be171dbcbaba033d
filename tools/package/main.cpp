// teloq-package: builds a self-contained upgrade tool, a copy of the generic teloq-upgrade with the
// firmware images appended (see platform/package_format.h), written atomically.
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
#include "platform/package_format.h"
#include "platform/package_reader.h"

namespace {

// The tool serves an image in 512-byte blocks numbered by a u16 and always ends with a short block,
// so an image of 65,535 whole blocks would need a 65,536th.
constexpr std::uint64_t largestImage = 65535ull * 512 - 1;  // 33,553,919 bytes

const char* const usage =
    "Usage: teloq-package --target IMAGE [--transition IMAGE] --output FILE [--tool PATH]\n"
    "\n"
    "Builds a self-contained upgrade tool: a copy of the generic teloq-upgrade with the firmware\n"
    "images appended. The product is identified from the target image's header.\n"
    "\n"
    "  --target IMAGE      the firmware the device ends up with (resource 112)\n"
    "  --transition IMAGE  an intermediate firmware for devices too old for the target (resource\n"
    "                      319); the package then decides per device whether it is needed\n"
    "  --output FILE       the executable to write; replaced atomically, left untouched on failure\n"
    "  --tool PATH         the generic teloq-upgrade (default: the one beside teloq-package)\n"
    "  --help              this text\n"
    "\n"
    "An image is refused when it cannot be read, is shorter than its 128-byte header, has no\n"
    "NUL-terminated version text at offset 92, or is larger than 33,553,919 bytes (more than\n"
    "65,535 TFTP blocks of 512 bytes). Nothing is written then, and the exit status is 1.\n"
    "\n"
    "The package serves TFTP on UDP port 69, which Linux gives only to privileged programs. To run\n"
    "it as a normal user, grant it that once:  sudo setcap cap_net_bind_service=+ep FILE\n"
    "or run it as root.\n";

int Refuse(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "teloq-package: %s: %s\n", file.c_str(), reason.c_str());
    return 1;
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "teloq-package: %s\n\n%s", message.c_str(), usage);
    return 2;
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

const char* Version(const std::vector<std::uint8_t>& image)
{
    return reinterpret_cast<const char*>(image.data() + ImageVersionOffset);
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

}  // namespace

int main(int argc, char** argv)
{
    std::string target, transition, output, tool;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        std::string* value = option == "--target"       ? &target
                             : option == "--transition" ? &transition
                             : option == "--output"     ? &output
                             : option == "--tool"       ? &tool
                                                        : nullptr;
        if (value == nullptr) {
            return UsageError("unknown option " + option);
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            return UsageError(option + " needs a value");
        }
        *value = argv[++i];
    }
    if (target.empty() || output.empty()) {
        return UsageError("--target and --output are required");
    }
    if (tool.empty()) {
        tool = ToolBesideThis();
    }

    std::vector<std::uint8_t> targetImage, transitionImage;
    std::string reason = LoadImage(target, &targetImage);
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
    LoadedPackage existing;
    ReadPackage(file.data(), file.size(), &existing);
    if (existing.info.state != PACKAGE_NONE) {
        return Refuse(tool, "not the generic teloq-upgrade: it already carries firmware");
    }

    std::vector<package::Image> images{{TargetImageId, targetImage}};
    if (!transition.empty()) {
        images.push_back({TransitionImageId, transitionImage});
    }
    // A package with a transition image starts by offering it; the stage decision may skip it.
    package::AppendPackage(file, images, transition.empty() ? 1 : 0);
    if (!WriteAtomically(output, file, &reason)) {
        return Refuse(output, reason);
    }

    const ProductEntry* product = IdentifyProduct(targetImage.data());
    std::printf("Wrote %s\n", output.c_str());
    std::printf("Product: %s (%s)\n", product != nullptr ? product->displayName : "ODM-Product",
                product != nullptr && product->family == ProductFamily::phone ? "phone" : "adapter");
    std::printf("Target version: %s (%zu bytes)\n", Version(targetImage), targetImage.size());
    if (!transition.empty()) {
        std::printf("Transition version: %s (%zu bytes)\n", Version(transitionImage), transitionImage.size());
    }
    std::printf("It serves TFTP on port 69; to run it as a normal user, grant that once:\n"
                "  sudo setcap cap_net_bind_service=+ep %s\n"
                "or run it as root.\n",
                output.c_str());
    return 0;
}
