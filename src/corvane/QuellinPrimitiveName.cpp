#include "corvane/QuellinPrimitiveName.h"

#include "support/Text.h"

#include <array>

namespace corvane {
namespace {

constexpr std::string_view kPrimitivePrefix = "QUELLIN_";
constexpr std::string_view kClockedPrefix = "CLK_";

// Gates come with any input count (AND2, NAND3, OR4), so only their stem is listed.
constexpr std::array<std::string_view, 4> kGateStems = {"AND", "NAND", "NOR", "OR"};
constexpr std::array<std::string_view, 17> kPrimitiveTypes = {
    "CLK_DFF", "CLK_JKFF", "CLK_SRFF", "CLK_TFF", "COMP",   "INV",    "IPWLR",  "LATCH", "PWLC",
    "PWLL",    "SRFF",     "XOR",      "ICQNEG",  "ICQPOS", "VCQNEG", "VCQPOS", "VPWLR"};

bool IsKnownPrimitiveType(std::string_view type) {
    for (std::string_view stem : kGateStems)
        if (type.starts_with(stem)) return true;
    for (std::string_view known : kPrimitiveTypes)
        if (type == known) return true;
    return false;
}

} // namespace

bool ParseQuellinPrimitiveName(std::string_view modelName, std::string& instanceName, std::string& typeName) {
    instanceName.clear();
    typeName.clear();
    if (!StartsWithText(modelName, kPrimitivePrefix)) return false;
    const std::string_view rest = modelName.substr(kPrimitivePrefix.size());
    // A clocked type carries an underscore of its own (CLK_DFF), so its end is the underscore after it.
    const std::size_t searchFrom = StartsWithText(rest, kClockedPrefix) ? kClockedPrefix.size() : 0;
    const std::size_t typeEnd = rest.find('_', searchFrom);
    if (typeEnd == std::string_view::npos) return false;
    typeName = UpperCase(rest.substr(0, typeEnd));
    if (!IsKnownPrimitiveType(typeName)) return false;
    instanceName = std::string(rest.substr(typeEnd + 1));
    return true;
}

} // namespace corvane
