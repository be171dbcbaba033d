// Window and control texts through the display rule, set as UTF-16.
#define TELOQ_PLATFORM_TEXT
#include "win32/platform.h"

#include <string>
#include <string_view>

#include "platform/display_text.h"

namespace {

// Each line as the display rule shows it, the CR LF between lines kept; then UTF-16.
std::wstring Shown(LPCSTR text)
{
    std::string_view rest(text);
    std::string shown;
    for (;;) {
        std::size_t end = rest.find("\r\n");
        shown += DisplayText(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        shown += "\r\n";
        rest.remove_prefix(end + 2);
    }
    int length = MultiByteToWideChar(CP_UTF8, 0, shown.data(), static_cast<int>(shown.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, shown.data(), static_cast<int>(shown.size()), wide.data(), length);
    return wide;
}

}  // namespace

BOOL TeloqSetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    return text == nullptr ? SetDlgItemTextW(dialog, id, nullptr) : SetDlgItemTextW(dialog, id, Shown(text).c_str());
}

BOOL TeloqSetWindowTextA(HWND window, LPCSTR text)
{
    return text == nullptr ? SetWindowTextW(window, nullptr) : SetWindowTextW(window, Shown(text).c_str());
}
