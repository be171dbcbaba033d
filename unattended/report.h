// The reports of the unattended mode and the scan: rows written as CSV or JSON by the extension.
#pragma once

#include <string>
#include <vector>

#include "unattended/json.h"

// A field of the CSV report: its text as shown (line breaks kept), quoted when it holds a comma, a
// quote or a line break, and with an apostrophe before a first character that a spreadsheet takes
// as the start of a formula (= + - @, tab, carriage return).
std::string CsvField(const std::string& text);

// One row of a report, built field by field in the order of the columns.
class ReportRow {
public:
    ReportRow& Text(const std::string& name, const std::string& value);
    ReportRow& Number(const std::string& name, double value);  // three decimals
    ReportRow& Integer(const std::string& name, long long value);

    std::string CsvLine() const;  // without its line end
    std::string JsonLine() const;

private:
    std::vector<std::string> csv_;
    JsonObject json_;
};

// The rows as CSV (a line naming the columns, then a line per row, each ending in CR LF), or, for a
// path ending in .json, as a JSON array of one object a line. False when the file cannot be written.
bool WriteReport(const std::string& path, const std::vector<std::string>& columns, const std::vector<ReportRow>& rows);
