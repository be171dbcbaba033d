// Model text to GTK text: the shared display rule, line breaks for text boxes, mnemonics translated.
#include "backends/desktop/text.h"

#include "platform/display_text.h"

std::string WidgetText(const std::string& text, bool lineBreaks)
{
    if (!lineBreaks) {
        return DisplayText(text);
    }
    std::string shown;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        std::size_t stop = end == std::string::npos ? text.size() : end;
        // CR LF is one break; the CR alone before it is not shown.
        std::size_t length =
            stop - start - (end != std::string::npos && stop > start && text[stop - 1] == '\r' ? 1 : 0);
        shown += DisplayText(std::string_view(text).substr(start, length));
        if (end == std::string::npos) {
            return shown;
        }
        shown += '\n';
        start = end + 1;
    }
}

std::string MnemonicLabel(const std::string& text)
{
    std::string label;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            label += "__";
        } else if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            label += text[i] == '&' ? "&" : "_" + std::string(1, text[i]);
        } else {
            label += text[i];
        }
    }
    return label;
}
