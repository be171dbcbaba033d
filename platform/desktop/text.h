// Text of the window model made fit for GTK widgets: GTK takes UTF-8 only and draws what it is given.
#pragma once

#include <string>

// Valid UTF-8 kept as its characters; every byte of an invalid sequence and every control byte becomes
// U+FFFD, so that text from a device shows as text. With lineBreaks, CR LF and a lone LF become line
// breaks (the one control that is then kept).
std::string DisplayText(const std::string& text, bool lineBreaks);

// A platform label with '&' before its mnemonic ("&OK", "&&" for '&') as GTK's mnemonic form ("_OK",
// "__" for '_').
std::string MnemonicLabel(const std::string& text);
