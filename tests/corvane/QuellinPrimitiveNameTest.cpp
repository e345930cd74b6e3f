/*
 * Checks that ParseQuellinPrimitiveName accepts only a QUELLIN_ prefix in any case followed by a
 * listed type and an underscore. The type comes back upper-cased and the instance keeps its
 * letters as written. Where several splits are possible the listed type decides: XOR_A_B gives XOR
 * with instance A_B, while CLK_DFF is one type.
 */
#include "corvane/QuellinPrimitiveName.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(QuellinPrimitiveName, ParsesKnownTypesOnly) {
    struct Case {
        std::string_view ModelName;
        bool Known;
        std::string_view Type;
        std::string_view Instance;
    };
    const Case cases[] = {
        {"QUELLIN_AND2_U1", true, "AND2", "U1"},
        {"quellin_clk_dff_Ff3", true, "CLK_DFF", "Ff3"},
        {"Quellin_Nand3_u_7", true, "NAND3", "u_7"},
        {"QUELLIN_OR4_X", true, "OR4", "X"},
        {"QUELLIN_NOR_X", true, "NOR", "X"},
        {"QUELLIN_comp_C1", true, "COMP", "C1"},
        {"QUELLIN_VPWLR_", true, "VPWLR", ""},
        {"QUELLIN_CLK_TFF_T1", true, "CLK_TFF", "T1"},
        {"QUELLIN_ICQPOS_Q", true, "ICQPOS", "Q"},
        {"QUELLIN_XOR_A_B", true, "XOR", "A_B"},
        {"QUELLIN_BUF_U2", false, "", ""},
        {"QUELLIN_CLK_U1", false, "", ""},    // no second underscore: the type would be CLK
        {"QUELLIN_CLK_DF_U1", false, "", ""}, // CLK_DF is no type
        {"QUELLIN_INV", false, "", ""},       // no underscore after the type
        {"QUELLIN_", false, "", ""},
        {"QUELLIN", false, "", ""},
        {"XQUELLIN_AND2_U1", false, "", ""},
        {"", false, "", ""},
        {"QUELLIN_XNOR_U1", false, "", ""},
    };
    for (const Case& c : cases) {
        // The outputs start stale, so a successful parse must overwrite both.
        std::string instance = "stale", type = "stale";
        EXPECT_EQ(ParseQuellinPrimitiveName(c.ModelName, instance, type), c.Known) << c.ModelName;
        // Outputs after a rejected name are not checked.
        if (!c.Known) continue;
        EXPECT_EQ(type, c.Type) << c.ModelName;
        EXPECT_EQ(instance, c.Instance) << c.ModelName;
    }
}

} // namespace
} // namespace corvane
