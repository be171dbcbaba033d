// The tool's options, one entry each, for both front doors.
#include "launcher/tool_options.h"

#include "inventory/scan.h"
#include "unattended/unattended.h"

// Joins the tool's own options and the unattended mode's into one list on the first call; later
// calls return a reference to that same list.
const std::vector<OptionEntry>& ToolOptionTable()
{
    // The lambda lets the list be filled before it becomes const; the language runs it once, even
    // when several threads call first together.
    static const std::vector<OptionEntry> options = [] {
        std::vector<OptionEntry> table = {
            {"--info", nullptr,
             "print the product, each image's version, size and SHA-256, and the\n"
             "                        signature's key, then end; opens no dialog and no socket"},
            ScanOption,
        };
        const std::vector<OptionEntry>& unattended = UnattendedOptionOptionTable();
        table.insert(table.end(), unattended.begin(), unattended.end());
        return table;
    }();
    return options;
}
