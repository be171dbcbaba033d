// Model text made fit for GTK (backends/desktop/text.cpp): what reaches a widget is valid UTF-8 in
// which every byte the device sent shows as a character, and labels' mnemonics in GTK's form.
#include "backends/desktop/text.h"

#include <gtest/gtest.h>

namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct Shown {
    const char* why;
    std::string text;
    bool lineBreaks;
    std::string shown;
};

TEST(DesktopText, EveryByteShowsAsACharacter)
{
    const Shown cases[] = {
        {"plain ASCII", "Teloq-4400 4.1.15", false, "Teloq-4400 4.1.15"},
        {"valid UTF-8 kept", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x93\x9E", false,
         "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x93\x9E"},
        {"a Latin-1 byte alone", "caf\xE9", false, "caf" + fffd},
        {"a sequence cut short at the end", "ab\xE2\x82", false, "ab" + fffd + fffd},
        {"an overlong slash", "\xC0\xAF", false, fffd + fffd},
        {"a surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
        {"a lone continuation byte", "a\x80z", false, "a" + fffd + "z"},
        {"control bytes, escape and DEL", std::string("a\x1B[2Jb\x7F\0c", 9), false,
         "a" + fffd + "[2Jb" + fffd + fffd + "c"},
        {"a C1 control", "x\xC2\x9By", false, "x" + fffd + "y"},
        {"line breaks in one line", "one\r\ntwo\nthree", false, "one" + fffd + fffd + "two" + fffd + "three"},
        {"line breaks in a text box", "one\r\ntwo\nthree\rfour", true, "one\ntwo\nthree" + fffd + "four"},
        {"empty", "", true, ""},
    };
    for (const Shown& c : cases) {
        EXPECT_EQ(WidgetText(c.text, c.lineBreaks), c.shown) << c.why;
    }
}

TEST(DesktopText, MnemonicsInGtksForm)
{
    const std::pair<const char*, const char*> cases[] = {
        {"&OK", "_OK"},
        {"Can&cel", "Can_cel"},
        {"Save && Quit", "Save & Quit"},
        {"snake_case", "snake__case"},
        {"trailing&", "trailing&"},
        {"Upgrade", "Upgrade"},
    };
    for (const auto& [text, label] : cases) {
        EXPECT_EQ(MnemonicLabel(text), label) << text;
    }
}

}  // namespace
