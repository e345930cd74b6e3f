// Names of nodes inside a device, made unique by the name of the device that owns them.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kInternalNodePrefix = "$LUMORA_INTERNAL_NODE$";
std::string MakeInternalNodeName(std::string_view owner, std::string_view node);
std::string GetInternalNodeNet(std::string_view node);
std::string GetInternalNodeOwner(std::string_view node);

} // namespace corvane
