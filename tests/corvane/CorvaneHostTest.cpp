// The Corvane back end inside a (stand-in) host: the display-graphs setting and a failing host call.
#include "corvane/CorvaneBackEnd.h"
#include "standins/host/StandInHost.h"
#include "support/Utf16.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

constexpr std::u16string_view kPlotDeck = u"*PLOT TRAN 0 0 A=out\n.END";

TEST(CorvaneBackEndInHost, KeepsGraphsAsCommentsWhenTheHostShowsThem) {
    const auto host = standin::InstallConverterHost(false);
    WideString converted;
    ASSERT_EQ(CreateCorvaneBackEnd()->ConvertDeck(WideString(kPlotDeck), nullptr, converted), kOk);
    EXPECT_EQ(
        WideToUtf8(converted),
        "*PLOT TRAN 0 0 A=out\r\n.PRINT tran V(out)\r\n"
        "*GRAPH out analysis=\"tran\" curveLabel=\"out\" xLog=\"auto\" yLog=\"auto\" nowarn=true \r\n.END");
}

class TFailingOptions : public standin::TCorvaneOptions {
public:
    HResult GetDisplayGraphs(bool&) override { return kUnexpected; }
};

TEST(CorvaneBackEndInHost, FailsWithEmptyTextWhenAHostCallFails) {
    const auto host = std::make_unique<standin::TStandInHost>();
    host->LoadSimServer()->Options = ComPtr<standin::TCorvaneOptions>::Share(new TFailingOptions);
    WideString converted = u"left over";
    EXPECT_EQ(CreateCorvaneBackEnd()->ConvertDeck(WideString(kPlotDeck), nullptr, converted), kUnexpected);
    EXPECT_TRUE(converted.empty());
    // A deck without plot requests never asks the host.
    EXPECT_EQ(CreateCorvaneBackEnd()->ConvertDeck(u"R1 a b 1k", nullptr, converted), kOk);
    EXPECT_EQ(converted, u"R1 a b 1k");
}

} // namespace
} // namespace corvane
