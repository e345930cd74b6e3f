// Recognises the subcircuit names that stand for the Quellin simulator's native primitives.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// True for "QUELLIN_" (any case), a known primitive type and "_" and an instance name; typeName is then the
// type in upper case and instanceName the rest with its case kept. The outputs mean nothing on false.
bool ParseQuellinPrimitiveName(std::string_view modelName, std::string& instanceName, std::string& typeName);

} // namespace corvane
