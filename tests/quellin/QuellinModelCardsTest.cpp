// Hostile model and subcircuit cards: each converts with its message, without deep recursion or quadratic
// work. No simulator is installed, so every extraction fails at once with a recorded dialog.
#include "quellin/QuellinBackEnd.h"
#include "standins/host/StandInHost.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// Builds the text repeated count times. Reserving the full size first keeps a 100000-fold build
// from reallocating as it grows.
std::string Repeat(std::string_view text, std::size_t count) {
    std::string result;
    result.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) result += text;
    return result;
}

// Each Convert clears the recorded dialogs and panel messages first, so the counts reflect that
// one conversion only. The back end is reused across calls within a test, so its state (depth,
// node numbering) carries over.
class QuellinModelCards : public ::testing::Test {
protected:
    std::string Convert(const std::string& deck) {
        host.Dialogs.Dialogs.clear();
        host.Workspace->Panel->Records.clear();
        return backEnd->Convert(deck, nullptr);
    }
    std::size_t MessageCount() const { return host.Workspace->Panel->Records.size(); }
    std::size_t DialogCount() const { return host.Dialogs.Dialogs.size(); }

    // Members are built in declaration order, so the environment exists before the host and back
    // end are created.
    const testing::PrivateEnvironment environment;
    standin::TStandInHost host;
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
};

constexpr std::size_t kDeep = 100000;

TEST_F(QuellinModelCards, SubcircuitsNestedVeryDeepConvertCardByCard) {
    const std::string converted =
        Convert(Repeat(".SUBCKT S a b\n", kDeep) + "R1 a b 1\n" + Repeat(".ENDS\n", kDeep) + "J1 a b c JM\n");
    EXPECT_TRUE(converted.ends_with(".ENDS\r\nJ1 a b c JM"));
    // 100000 openings and 100000 endings bring the depth back to 0. The single message is the one
    // for the J1 card.
    EXPECT_EQ(backEnd->SubcktDepth, 0);
    EXPECT_EQ(MessageCount(), 1u);
}

// The outermost definition is replaced as a whole: the definitions inside it are its body and skipped.
TEST_F(QuellinModelCards, ADeepZenerSubcircuitIsReplacedOnceAsAWhole) {
    const std::string converted =
        Convert(Repeat(".SUBCKT Z a k\n", kDeep) + "D1 a k DM\nD2 k a DM\n" + Repeat(".ENDS\n", kDeep));
    // The pins a and k become nodes 1 and 2. None of the nested definitions or diode cards survive
    // in the output.
    EXPECT_EQ(converted,
              ".SUBCKT Z 1 2\r\n.NODE_MAP P 1\r\n.NODE_MAP N 2\r\nXx 1 2 ZENER_DIODE vars: \r\n.ENDS");
    // One dialog shows a single failed extraction, for the outermost definition only.
    EXPECT_EQ(DialogCount(), 1u);
}

TEST_F(QuellinModelCards, SubcircuitsNeverEndedAreEachReported) {
    Convert(Repeat(".SUBCKT OPEN a b\nR1 a b 1\n", kDeep));
    // Each of the 100000 unclosed definitions gets its own error message.
    ASSERT_EQ(MessageCount(), kDeep);
    EXPECT_EQ(host.Workspace->Panel->Records.front().Line(), "[Error] Corvane: Subcircuit OPEN unterminated");
}

TEST_F(QuellinModelCards, CardsWithVeryManyPinsConvertInOnePass) {
    const std::string pins = Repeat("p ", kDeep);
    // The 100000 pins disappear from the model card, which keeps only RON.
    EXPECT_EQ(Convert(".SUBCKT QUELLIN_VCQPOS_W " + pins + "PARAMS: RON=1 IC=0\n.ENDS\n"),
              ".MODEL W VCQPOS RON=1");
    EXPECT_TRUE(Convert(".SUBCKT IDEALTRANSCT " + pins + "q\nE1 a b c d 1\n.ENDS\n")
                    .ends_with("!Tx N_WIND=2 6 1 N1={NP2} 1 1 N2={NS2}\r\n.ENDS"));
    EXPECT_TRUE(Convert("X1 " + pins + "SUB PARAMS: G=1\n").ends_with(" 1 SUB vars: G=1"));
}

TEST_F(QuellinModelCards, AModelNameOfOneMegabyteConverts) {
    const std::string name(1 << 20, 'N');
    for (const std::string type : {"D", "D(BV=5)", "NMOS", "SW", "NPN", "NJF"}) {
        SCOPED_TRACE(type);
        const std::string converted = Convert(".MODEL " + name + " " + type + "\n");
        // The output is longer than the name alone, so the name was not truncated.
        EXPECT_GT(converted.size(), name.size());
    }
}

} // namespace
} // namespace corvane
