// Whole upgrade runs for the fault scenarios: the tool in a child, the person working its dialogs.
#include "tests/support/whole_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "app/firmware.h"
#include "app/query.h"
#include "app/startup.h"
#include "backends/headless/driver.h"
#include "platform/crt.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "tests/support/child_run.h"
#include "tftp/captions.h"
#include "tftp/listener.h"
#include "ui/dialogs.h"
#include "ui/resource_ids.h"

ImageBytes MakeImage(const std::string& product, const std::string& version, int size, int seed)
{
    std::string path = "/tmp/teloq-fault-image-" + std::to_string(getpid()) + "-" + std::to_string(seed);
    std::string command = std::string(TELOQ_SAMPLE_IMAGE) + " --product " + product + " --firmware-version " + version +
                          " --size " + std::to_string(size) + " --seed " + std::to_string(seed) + " --output " + path +
                          " > /dev/null";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    ImageBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

namespace {

void Install(FirmwareImage& image, const ImageBytes& bytes)
{
    image.bytes = bytes.data();
    image.size = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(image.header.bytes, bytes.data(), ImageHeaderSize);
}

}  // namespace

void RunTool(const ImageBytes& target, const ImageBytes& transition, bool noLocalAddresses)
{
    constexpr std::uint32_t Loopback = 0x7F000001;
    WSADATA data;
    WSAStartup(0x0101, &data);
    AppInstance = GetModuleHandleA(nullptr);
    LocalAddressTable[0] = noLocalAddresses ? 0 : Loopback;
    LocalAddressTable[1] = 0;
    LocalAddress = LocalAddressTable[0];
    crt::srand(timeGetTime());
    Install(TargetImage, target);
    stageIsTarget.store(transition.empty() ? 1 : 0);
    if (!transition.empty()) {
        Install(TransitionImage, transition);
    }
    const ProductEntry* product = IdentifyProduct(TargetImage.header.bytes);
    std::strcpy(ProductDisplayName, product->displayName);
    ProductFamily = product->family;
    RunDeviceQuery();
    Note("returned");
}

namespace {

using Clock = std::chrono::steady_clock;

// The bytes acknowledged that an Uploading caption shows, as text; "" for another caption.
std::string AckedBytes(const std::string& caption)
{
    long bytes = 0;
    long total = 0;
    return ReadUploadingCaption(caption, &bytes, &total) ? std::to_string(bytes) : "";
}

}  // namespace

[[noreturn]] void Person(const PersonPlan& plan)
{
    const Clock::time_point start = Clock::now();
    auto note = [start](const std::string& event) {
        long ms =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        std::string line(1, '@');
        line += std::to_string(ms) + " " + event;
        Note(line);
    };
    std::set<HWND> handled;
    std::set<HWND> settled;
    std::map<HWND, Clock::time_point> connectingSince;
    std::map<HWND, std::string> acked;
    // 10 ms rounds for at most 200 s: longer than any scenario.
    for (int round = 0; round < 20000; ++round) {
        std::vector<HWND> windows = headless::TopLevelWindows();
        for (auto it = connectingSince.begin(); it != connectingSince.end();) {
            if (std::find(windows.begin(), windows.end(), it->first) == windows.end()) {
                note("connecting gone");
                it = connectingSince.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = handled.begin(); it != handled.end();) {
            it = std::find(windows.begin(), windows.end(), *it) == windows.end() ? handled.erase(it) : std::next(it);
        }
        for (HWND w : windows) {
            int id = headless::TemplateId(w);
            if (id == 0) {
                // A message box, or a window that has gone since the list was taken: every box of
                // this tool has a text, a window that has gone has none.
                std::string text = headless::MessageBoxText(w);
                if (!text.empty()) {
                    note("box " + text);
                    headless::DismissMessageBox(w);
                }
                continue;
            }
            if (id == IDD_UPLOADING && handled.count(w) != 0 && settled.count(w) == 0) {
                std::string caption = headless::Caption(w);
                if (IsUpdatingCaption(caption)) {
                    note("settling " + caption);
                    settled.insert(w);
                    Sleep(static_cast<DWORD>(plan.restartWaitMs));
                    ShiftClock(31000);
                } else if (!AckedBytes(caption).empty() && AckedBytes(caption) != acked[w]) {
                    acked[w] = AckedBytes(caption);
                    note("acked " + acked[w]);
                }
                continue;
            }
            if (id == IDD_CONNECTING && plan.cancelConnectingAfterMs >= 0 && connectingSince.count(w) != 0 &&
                Clock::now() - connectingSince[w] >= std::chrono::milliseconds(plan.cancelConnectingAfterMs)) {
                note("cancel connecting");
                headless::Click(w, IDCANCEL);
                connectingSince.erase(w);
                continue;
            }
            if (handled.count(w) != 0) {
                continue;
            }
            handled.insert(w);
            switch (id) {
            case IDD_WARNING:
                note("warning");
                headless::Click(w, IDOK);
                break;
            case IDD_ADDRESS_ADAPTER:
            case IDD_ADDRESS_PHONE:
                note("address " + std::to_string(id));
                headless::Type(w, IDC_ADDRESS, plan.typedAddress);
                headless::Click(w, IDOK);
                break;
            case IDD_PASSWORD:
                note("password");
                if (headless::ControlText(w, IDC_USER_NAME).empty()) {
                    headless::Type(w, IDC_USER_NAME, DefaultUserName);
                }
                headless::Type(w, IDC_PASSWORD, plan.password);
                headless::Click(w, IDOK);
                break;
            case IDD_CONNECTING:
                // Requests go one after the other: two Connecting dialogs mean two at once.
                note(connectingSince.empty() ? "connecting" : "connecting while another request runs");
                connectingSince[w] = Clock::now();
                break;
            case IDD_CONFIRM:
            case IDD_CONFIRM_TWO_STAGE:
                note("confirm " + std::to_string(id) + " " + headless::ControlText(w, IDC_PRODUCT_NAME) + "|" +
                     headless::ControlText(w, IDC_MAC_ADDRESS) + "|" + headless::ControlText(w, IDC_SOFTWARE_VERSION) +
                     "|" + headless::ControlText(w, IDC_HARDWARE_VERSION) + "|" +
                     headless::ControlText(w, IDC_SERIAL_NUMBER));
                headless::Click(w, plan.cancelConfirm ? IDCANCEL : IDOK);
                break;
            case IDD_WAITING: {
                std::string text = headless::ControlText(w, IDC_WAITING_TEXT);
                note(text.empty() ? "waiting without text" : text == WaitingText ? "waiting with text" : "waiting ?");
                break;
            }
            case IDD_UPLOADING:
                settled.erase(w);
                note("uploading");
                break;
            case IDD_SUCCESS:
                note("success " + headless::ControlText(w, IDC_SOFTWARE_VERSION) + " | " + headless::Caption(w));
                headless::Click(w, IDOK);
                break;
            default:
                break;
            }
        }
        Sleep(10);
    }
    Fail("the run did not end");
}

namespace {

// The event lines "@MS EVENT..." of a transcript, in order.
std::vector<std::pair<long, std::string>> Events(const std::string& transcript)
{
    std::vector<std::pair<long, std::string>> events;
    std::istringstream in(transcript);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 3 || line[0] != '@') {
            continue;
        }
        std::size_t space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        events.emplace_back(std::strtol(line.c_str() + 1, nullptr, 10), line.substr(space + 1));
    }
    return events;
}

}  // namespace

long EventTime(const std::string& transcript, const std::string& event, bool last)
{
    long found = -1;
    for (const auto& [ms, text] : Events(transcript)) {
        if (text.rfind(event, 0) == 0) {
            found = ms;
            if (!last) {
                break;
            }
        }
    }
    return found;
}

std::string EventLine(const std::string& transcript, const std::string& event)
{
    for (const auto& [ms, text] : Events(transcript)) {
        if (text.rfind(event, 0) == 0) {
            return text;
        }
    }
    return "";
}
