// A small program that starts up as the tool does and prints what it found in its own package, as
// "key=value" lines; a failure box is read, printed and dismissed. Packaged by the tests.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/firmware.h"
#include "app/startup.h"
#include "backends/headless/driver.h"
#include "ui/resource_script.h"

namespace {

std::vector<unsigned char> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The permissions and file of the mapping that holds 'address' ("private" for anonymous memory),
// from /proc/self/maps.
std::string MappingOf(const void* address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    auto at = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode >> path;
        std::uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        if (at >= start && at < end) {
            char self[4096] = {};
            ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
            bool thisFile = length > 0 && path == std::string(self, static_cast<std::size_t>(length));
            // Anonymous memory has no inode: it belongs to this process alone.
            return permissions.substr(0, 3) + (inode == "0" ? " private" : thisFile ? " executable" : " other:" + path);
        }
    }
    return "none";
}

void PrintImage(const char* role, const FirmwareImage& image, const char* originalPath)
{
    std::printf("%s.size=%u\n", role, image.size);
    std::printf("%s.version=%s\n", role, ImageVersion(image));
    std::printf("%s.mapping=%s\n", role, MappingOf(image.bytes).c_str());
    if (originalPath != nullptr) {
        std::vector<unsigned char> original = ReadFile(originalPath);
        bool same = original.size() == image.size && std::memcmp(original.data(), image.bytes, image.size) == 0;
        bool header = original.size() >= ImageHeaderSize &&
                      std::memcmp(original.data(), image.header.bytes, ImageHeaderSize) == 0;
        std::printf("%s.bytes=%s\n", role, same ? "same" : "different");
        std::printf("%s.header=%s\n", role, header ? "copy" : "different");
    }
}

}  // namespace

// argv[1]: the target image file to compare with; argv[2]: the transition image file.
int main(int argc, char** argv)
{
    headless::Start();
    SetResourceScript(&TeloqResourceScript);
    std::thread([] {
        HWND box = headless::WaitForMessageBox(30000);
        if (box != nullptr) {
            std::printf("failure=%s\ncaption=%s\n", headless::MessageBoxText(box).c_str(),
                        headless::Caption(box).c_str());
            std::fflush(stdout);
            headless::DismissMessageBox(box);
        }
    }).detach();
    StartUp();
    std::printf("stage=%d\n", stageIsTarget.load());
    std::printf("product=%s\n", ProductDisplayName);
    std::printf("family=%s\n", ProductFamily == ProductFamily::phone ? "phone" : "adapter");
    PrintImage("target", TargetImage, argc > 1 ? argv[1] : nullptr);
    if (stageIsTarget.load() == 0) {
        PrintImage("transition", TransitionImage, argc > 2 ? argv[2] : nullptr);
    }
    std::fflush(stdout);
    return 0;
}
