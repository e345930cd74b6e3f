#include "netlist/InternalNodeNames.h"

namespace corvane {

std::string MakeInternalNodeName(std::string_view owner, std::string_view node) {
    std::string name(kInternalNodePrefix);
    for (char c : owner) name += c == '!' ? '$' : c;
    name += '$';
    name += node;
    return name;
}

std::string GetInternalNodeNet(std::string_view node) {
    if (!node.starts_with(kInternalNodePrefix)) return std::string(node);
    return std::string(node.substr(node.rfind('$') + 1));
}

std::string GetInternalNodeOwner(std::string_view node) {
    if (!node.starts_with(kInternalNodePrefix)) return std::string(node);
    // The prefix ends with "$", so a name without an owner part gives an empty owner.
    const std::size_t last = node.rfind('$');
    return last < kInternalNodePrefix.size()
               ? std::string()
               : std::string(node.substr(kInternalNodePrefix.size(), last - kInternalNodePrefix.size()));
}

} // namespace corvane
