// Whole upgrade runs: the tool in a child process with the headless backend, a scripted person
// working its dialogs and noting each event with its time.
#pragma once

#include <string>
#include <vector>

using ImageBytes = std::vector<unsigned char>;

// An image from the sample-image maker: the product tag and version in the header, then bytes
// that depend on the seed.
ImageBytes MakeImage(const std::string& product, const std::string& version, int size, int seed);

// What the person does.
struct PersonPlan {
    std::string typedAddress = "127.0.0.5";  // typed into the address dialog
    std::string password;                    // for the password dialog ("" answers none)
    int cancelConnectingAfterMs = -1;        // Cancel a Connecting dialog that stayed this long
    bool cancelConfirm = false;              // Cancel instead of OK in the confirm dialog
    int restartWaitMs = 2500;                // real time given to the device's restart before the
                                             // clock is shifted past the settling wait
};

// In the child: start-up as the entry point does it, with the images in memory (a transition image
// makes a two-stage package) and the PC address 127.0.0.1 (none with noLocalAddresses), then the
// whole run. Notes "returned" when the device query returns.
void RunTool(const ImageBytes& target, const ImageBytes& transition = {}, bool noLocalAddresses = false);

// In the child: works every dialog as it comes until the process ends, noting "@MS EVENT" lines,
// MS being real milliseconds since the person started. The one scripted person of the whole-run
// tests. Events: "warning", "address <template id>", "password", "connecting", "connecting while
// another request runs", "connecting gone", "confirm <template id> <values>", "waiting with text"
// or "waiting without text", "uploading", "acked <bytes>" (each change of the bytes acknowledged),
// "settling <caption>", "success <version> | <caption>", "box <text>", "cancel connecting".
[[noreturn]] void Person(const PersonPlan& plan);

// Parent side: the time of the first (or last) event line starting with `event`, -1 when absent.
long EventTime(const std::string& transcript, const std::string& event, bool last = false);
// Parent side: the text after "@MS " of the first event line starting with `event`, "" when absent.
std::string EventLine(const std::string& transcript, const std::string& event);
