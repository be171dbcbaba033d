// Text of the window model made fit for GTK widgets: GTK takes UTF-8 only and draws what it is given.
#pragma once

#include <string>

// The text as a widget shows it: the shared display rule (platform/display_text.h: valid UTF-8 as
// its characters, every invalid byte and control character as U+FFFD). With lineBreaks, CR LF and a
// lone LF become line breaks, the one control that is then kept.
std::string WidgetText(const std::string& text, bool lineBreaks);

// A platform label with '&' before its mnemonic ("&OK", "&&" for '&') as GTK's mnemonic form ("_OK",
// "__" for '_').
std::string MnemonicLabel(const std::string& text);
