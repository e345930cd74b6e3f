// The simulator's netlist pre-processor: continuation lines joined, and each subcircuit whose header declares
// pre-processor variables ("VARS:") expanded for the values of its instance.
#pragma once

#include <string>
#include <vector>

namespace corvane::standin {

// A subcircuit with VARS: is written in place of its definition, for the values of the first instance line
// that calls it with VARS: (its own defaults for the names that line leaves out), with {NAME} and bare NAME
// replaced by the value, .IF/.ELSE/.ENDIF blocks decided, and a header without VARS:. Instance lines stay as
// they are. Raises std::runtime_error for an .IF without its .ENDIF or a condition it cannot read.
std::vector<std::string> PreProcessNetlist(std::vector<std::string> lines);

// The value of a pre-processor condition, such as "5>2 && (1==1)", in the script language's expressions, with
// bare words read as texts. Raises std::runtime_error for a condition it cannot read.
bool EvaluateCondition(const std::string& condition);

} // namespace corvane::standin
