// Both front ends with the simulator's own pre-processor: without an installation a "VARS:" subcircuit gives
// an error dialog and an empty text, and the host still gets success.
#include "corvane/CorvaneFrontEnd.h"
#include "quellin/QuellinFrontEnd.h"
#include "standins/host/StandInHost.h"
#include "support/Utf16.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(FrontEndPreProcessor, WithoutAnInstallationTheUserIsToldAndTheTextIsEmpty) {
    for (const auto create :
         {+[] { return CreateCorvaneFrontEnd(); }, +[] { return CreateQuellinFrontEnd(); }}) {
        testing::PrivateEnvironment environment;
        standin::TStandInHost host;
        const auto server = host.LoadSimServer();
        WideString converted = u"old";
        EXPECT_EQ(create()->ConvertModel(u".SUBCKT S 1 2 VARS: A=1\nR1 1 2 {A}\n.ENDS S", u"S_1", u"A=2",
                                         converted),
                  kOk);
        EXPECT_EQ(converted, u"");
        ASSERT_EQ(host.Dialogs.Dialogs.size(), 1u);
        EXPECT_EQ(host.Dialogs.Dialogs[0].Kind, DialogKind::Error);
        EXPECT_EQ(host.Dialogs.Dialogs[0].Text, "Can't find valid Corvane installation");
    }
}

} // namespace
} // namespace corvane
