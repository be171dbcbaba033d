// The Uploading dialog's captions as the transfer and the settling wait write them, read back.
#include "tftp/captions.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

// Writes captions with the shared format strings and reads them back, so a format and its reader
// cannot drift apart unnoticed. ReadUploadingCaption must return the two counts that went in, and
// IsUpdatingCaption must tell the two kinds of caption apart.
std::string Uploading(const char* stage, const char* device, int bytes, int total)
{
    char caption[256];
    wsprintfA(caption, UploadingCaptionFormat, stage, device, bytes, total);
    return caption;
}

std::string Updating(const char* stage, const char* device)
{
    char caption[256];
    wsprintfA(caption, UpdatingCaptionFormat, stage, device);
    return caption;
}

TEST(Captions, AWrittenUploadingCaptionReadsBackItsCounts)
{
    struct Case {
        const char* stage;
        const char* device;
        int bytes;
        int total;
    };
    const Case cases[] = {
        {"Target", "127.0.0.2", 393216, 753558},
        {"Transition", "10.1.0.123", 0, 128},
        {"Target", "010.001.000.009", 753558, 753558},  // the address as typed, leading zeros kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Uploading(c.stage, c.device, c.bytes, c.total));
        // No case has a count of -1, so a reader that returns true without storing a value is
        // caught. Zero would not do, because one case has 0 bytes.
        long bytes = -1;
        long total = -1;
        ASSERT_TRUE(ReadUploadingCaption(Uploading(c.stage, c.device, c.bytes, c.total), &bytes, &total));
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(total, c.total);
        EXPECT_FALSE(IsUpdatingCaption(Uploading(c.stage, c.device, c.bytes, c.total)));
    }
}

TEST(Captions, OtherCaptionsAreNoUploadingCaption)
{
    long bytes = -1;
    long total = -1;
    for (const std::string& caption : {std::string("Uploading Firmware To Teloq"), Updating("Target", "127.0.0.2"),
                                       std::string("Connecting with Teloq@127.0.0.2"), std::string("")}) {
        SCOPED_TRACE(caption);
        EXPECT_FALSE(ReadUploadingCaption(caption, &bytes, &total));
    }
    // One pair of variables serves all four captions, so a refused caption that still stored a
    // byte count would show here.
    EXPECT_EQ(bytes, -1);
    EXPECT_TRUE(IsUpdatingCaption(Updating("Transition", "10.1.0.123")));
    EXPECT_FALSE(IsUpdatingCaption("Uploading Firmware To Teloq"));
}

}  // namespace
