// The progress bar: a 16-bit range and a position kept within it.
#include <algorithm>

#include "platform/window_model.h"

namespace {

int Clamp(const Window* bar, int position)
{
    return std::clamp(position, std::min(bar->low, bar->high), std::max(bar->low, bar->high));
}

}  // namespace

LRESULT ProgressProcedure(Window* bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    {
        ModelGuard lock(ModelLock());
        switch (message) {
        case PBM_SETRANGE:
            // Lower bound in the low 16 bits of lParam, upper bound in the high 16 bits.
            result = MAKELONG(bar->low, bar->high);
            bar->low = LOWORD(lParam);
            bar->high = HIWORD(lParam);
            bar->position = Clamp(bar, bar->position);
            break;
        case PBM_SETRANGE32:
            result = MAKELONG(bar->low, bar->high);
            bar->low = static_cast<int>(static_cast<std::intptr_t>(wParam));
            bar->high = static_cast<int>(lParam);
            bar->position = Clamp(bar, bar->position);
            break;
        case PBM_SETPOS:
            result = bar->position;
            bar->position = Clamp(bar, static_cast<int>(static_cast<std::intptr_t>(wParam)));
            break;
        case PBM_DELTAPOS:
            result = bar->position;
            bar->position = Clamp(bar, bar->position + static_cast<int>(static_cast<std::intptr_t>(wParam)));
            break;
        case PBM_GETPOS:
            return bar->position;
        case PBM_GETRANGE:
            return wParam != 0 ? bar->low : bar->high;
        default:
            if (!TextMessageLocked(bar, message, wParam, lParam, &result)) {
                return 0;
            }
            break;
        }
    }
    ModelChanged();
    return result;
}
