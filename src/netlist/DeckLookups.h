// Lookups of subcircuits, models and devices in a line list: indices into the list passed in, -1 for not
// found. Each call scans the list; a converter that looks up per card uses an index built once instead.
#pragma once

#include "netlist/LineHelpers.h"

#include <memory>
#include <string_view>

namespace corvane {

// Raises EListError for a negative index.
int FindSubcktEnd(const TLineList& lines, int subcktIndex);
// Body of the subcircuit enclosing index (index becomes the body's first list index); none at top level or
// for a negative index; an index beyond the list raises EListError.
std::unique_ptr<TLineList> GetEnclosingSubcktBody(const TLineList& lines, int& index);
int FindModelLine(const TLineList& lines, std::string_view name);
int FindModelInScope(const TLineList& lines, std::string_view name, int index);
int FindDeviceLine(const TLineList& lines, std::string_view name);
int FindDeviceInScope(const TLineList& lines, std::string_view name, int index);

} // namespace corvane
