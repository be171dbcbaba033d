// Fuzzes the running listener (its real thread behind the Waiting dialog) with arbitrary datagrams
// from two senders: it must answer none of them, keep polling and keep its dialog.
//
// Input: datagrams as tests/fuzz/tftp/datagrams.h reads them. Inputs that contain the announced
// file name are skipped: a read request for it would rightly start a transfer.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "tests/fuzz/tftp/datagrams.h"
#include "tftp/listener.h"
#include "ui/resource_ids.h"

namespace {

using namespace fuzz_datagrams;

// Written once by LLVMFuzzerInitialize; read by each input.
int senders[2] = {-1, -1};
std::uint16_t listenerPort = 0;
std::string announcedName;

[[noreturn]] void Fault(const char* what)
{
    std::fprintf(stderr, "listener fault: %s\n", what);
    std::abort();
}

// Waits until the waiting loop has polled an empty socket twice more: everything sent before has
// been handled by then. Ten seconds without a step (for a loaded machine) is a hang.
void AwaitTwoEmptyPolls()
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int polls = 0; polls < 2; ++polls) {
        int before = headless::ProgressPosition(WaitingDialog, IDC_PROGRESS);
        while (headless::ProgressPosition(WaitingDialog, IDC_PROGRESS) == before) {
            if (std::chrono::steady_clock::now() > limit) {
                Fault("the waiting loop stopped polling");
            }
            usleep(100);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartHeadlessTool();
    // A name no input is likely to hold, fixed per run.
    char name[64];
    std::snprintf(name, sizeof name, "/teloq-fuzz-%08x%08x.bi1", static_cast<unsigned>(getpid()) * 2654435761u,
                  static_cast<unsigned>(time(nullptr)));
    announcedName = name;
    SetUpgradeFileName(name);
    std::uint16_t unused = 0;
    senders[0] = BoundSocket(&unused);
    senders[1] = BoundSocket(&unused);
    listenerPort = StartTftpListener(INADDR_LOOPBACK);
    if (headless::WaitForDialog(IDD_WAITING) == nullptr) {
        Fault("no Waiting dialog");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (std::string(reinterpret_cast<const char*>(data), size).find(announcedName.c_str() + 1) != std::string::npos) {
        return 0;
    }
    for (const Datagram& d : Split(data, size)) {
        SendTo(senders[d.foreign ? 1 : 0], listenerPort, d.bytes, d.size);
    }
    AwaitTwoEmptyPolls();
    std::uint8_t buffer[2048];
    for (int sender : senders) {
        if (Receive(sender, buffer, sizeof buffer, 0) >= 0) {
            Fault("the listener answered a datagram that was not a read request for its file");
        }
    }
    if (!headless::IsVisible(WaitingDialog) || headless::TemplateId(WaitingDialog) != IDD_WAITING) {
        Fault("the Waiting dialog is gone");
    }
    return 0;
}
