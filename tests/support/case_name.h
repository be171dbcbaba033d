// Table-driven test cases print as their names (in ctest's list and in failures), not as raw bytes.
#pragma once

#include <ostream>

// The including file's own anonymous namespace, where its case records live, so that lookup by
// argument finds this printer.
namespace {

template <typename Case>
requires requires(const Case& c)
{
    c.name;
}
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

}  // namespace
