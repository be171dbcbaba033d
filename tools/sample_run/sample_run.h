// The tool started without its dialogs, and the values of a sample run for its dialogs to show:
// shared by the dialog viewer, the benchmarks, the fuzzers and the tests.
#pragma once

#include <cstdint>

#include "state/images.h"

// The headless backend, the tool's resource script and instance, the socket library and the
// common controls: what StartUp does, without this PC's addresses and without the images.
void StartHeadlessTool();

// The PC's three addresses of the sample run: 192.168.1.20, 10.1.0.2 and 172.16.254.9.
constexpr std::uint32_t SampleAddresses[3] = {0xC0A80114u, 0x0A010002u, 0xAC10FE09u};

struct SampleRun {
    enum ProductFamily family = ProductFamily::adapter;
    bool twoStage = false;                // the transition image first
    const char* deviceVersion = "4.0.9";  // what the device reports as its software version
};

// A Teloq-4400 package with firmware 4.1.15 (transition image 3.1.4), a PC with the sample
// addresses, and a device at 10.1.0.123 that reported its identity.
void FillSampleRun(const SampleRun& run = {});

// An image that holds only a header with the version text.
void SetImageVersion(FirmwareImage& image, const char* version);
