// What the conversion tells the host: cross-probes, their absence, and a failing host call.
#include "quellin/QuellinBackEnd.h"
#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

class QuellinMessages : public ::testing::Test {
protected:
    const std::vector<standin::TMessageRecord>& Records() const { return host_.Workspace->Panel->Records; }

    standin::TStandInHost host_;
    ComPtr<standin::TNetlist> netlist_ = standin::Make<standin::TNetlist>();
    ComPtr<TQuellinBackEnd> backEnd_ = TQuellinBackEnd::Create();
};

TEST_F(QuellinMessages, ARefusedDeviceLeadsToItsSchematicPart) {
    netlist_->AddComponent("J1", "Amp.SchDoc");
    WideString converted;
    ASSERT_EQ(backEnd_->ConvertDeck(u"j1 d g s JMOD", netlist_.Get(), converted), kOk);
    EXPECT_EQ(converted, u"j1 d g s JMOD");
    ASSERT_EQ(Records().size(), 1u);
    const standin::TMessageRecord& record = Records()[0];
    EXPECT_EQ(record.Class, "[Error]");
    EXPECT_EQ(record.Text, "J1 - JFET device not supported by Quellin");
    EXPECT_EQ(record.Source, "Corvane");
    EXPECT_EQ(record.CallbackProcess, "SIM:ViewError");
    EXPECT_EQ(record.Document, "Amp.SchDoc");
    EXPECT_EQ(record.ImageIndex, 74);
    // The host's netlist is held only while a conversion runs.
    EXPECT_EQ(backEnd_->Netlist.Get(), nullptr);
}

TEST_F(QuellinMessages, NoCrossProbeWithoutNetlistForUnknownDesignatorsOrInsideSubcircuits) {
    netlist_->AddComponent("J1");
    backEnd_->Convert("J2 d g s JMOD", netlist_.Get());
    backEnd_->Convert("J1 d g s JMOD", nullptr);
    backEnd_->Netlist = ComPtr<IHostNetlist>::Share(netlist_.Get());
    backEnd_->SubcktDepth = 1;
    backEnd_->ReportNetlistMessage(kMessageWarning, "J1", "inside");
    ASSERT_EQ(Records().size(), 3u);
    EXPECT_EQ(Records()[0].Text, "JFET device not supported by Quellin");
    EXPECT_EQ(Records()[1].Text, "JFET device not supported by Quellin");
    EXPECT_EQ(Records()[2].Text, "inside");
    EXPECT_EQ(Records()[2].Class, "[Warning]");
    for (const auto& record : Records()) EXPECT_EQ(record.CallbackProcess, "");
    EXPECT_EQ(backEnd_->FindNetlistObject("J1").Get(), nullptr);
    backEnd_->SubcktDepth = 0;
    EXPECT_NE(backEnd_->FindNetlistObject("j1").Get(), nullptr);
}

// A message about a card that is no device goes under the card's keyword and name, which no schematic part
// carries: a host netlist that lists the deck's cards leads to the card, one inside a definition never does.
TEST_F(QuellinMessages, ACardsMessageLeadsToTheCardOnlyWhereTheNetlistListsIt) {
    const std::string deck =
        ".model jm njf\n.SUBCKT AMP a b\n.MODEL JM2 NJF\n.ENDS\n.PARAM TRIG_GATE=X5\n.POP\n";
    const auto cards = standin::BuildNetlistFromDeck(deck, "Amp.SchDoc", true);
    cards->AddComponent(".MODEL JM2"); // as if the definition's cards were listed too
    backEnd_->Convert(deck, cards.Get());
    backEnd_->Convert(deck, netlist_.Get());
    std::vector<std::string> texts;
    for (const auto& record : Records()) texts.push_back(record.CallbackProcess + " " + record.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "SIM:ViewError .model jm - JFET model not supported by Quellin",
                         " JFET model not supported by Quellin",
                         "SIM:ViewError .POP - Using X5 as POP analysis trigger",
                         " JFET model not supported by Quellin", " JFET model not supported by Quellin",
                         " Using X5 as POP analysis trigger"}));
    EXPECT_EQ(CardMessageName(".MODEL", ""), ".MODEL");
    EXPECT_EQ(CardMessageName(".tran", "1u"), ".tran");
}

TEST_F(QuellinMessages, AFailingHostCallFailsTheConversionWithAnEmptyResult) {
    host_.Workspace->Panel->AddMessageStatus = kUnexpected;
    WideString converted = u"stale";
    EXPECT_EQ(backEnd_->ConvertDeck(u"R1 a b 1k\r\nT1 a 0 b 0 Z0=50", netlist_.Get(), converted),
              kUnexpected);
    EXPECT_EQ(converted, u"");
    // The next conversion works and numbering goes on from the nodes already met.
    host_.Workspace->Panel->AddMessageStatus = kOk;
    ASSERT_EQ(backEnd_->ConvertDeck(u"R2 c a 1k", netlist_.Get(), converted), kOk);
    EXPECT_EQ(converted, u"R2 3 1 1k");
}

TEST_F(QuellinMessages, PlotGraphsAreCommentsWhenTheHostShowsTheResults) {
    host_.LoadSimServer()->Options->DisplayGraphs = false;
    EXPECT_EQ(backEnd_->Convert("R1 out 0 1\n*PLOT tran p q out", nullptr),
              "R1 1 0 1\r\n*PLOT tran p q out\r\n.PRINT V(1)\r\n"
              "*GRAPH :1 analysis=\"tran\" curveLabel=\"out\" xLog=\"auto\" yLog=\"auto\" nowarn=true");
}

// Many messages in a large design: each designator is read a fixed number of times (for the index and for its
// own message), not once per message, so the search stays linear.
TEST_F(QuellinMessages, ManyMessagesReadEachDesignatorOnce) {
    constexpr int kDevices = 300;
    std::vector<ComPtr<standin::TComponent>> components;
    std::string deck;
    for (int i = 0; i < kDevices; ++i) {
        const std::string name = "J" + std::to_string(i);
        components.push_back(netlist_->AddComponent(name));
        deck += name + " d g s JMOD\n";
    }
    backEnd_->Convert(deck, netlist_.Get());
    ASSERT_EQ(Records().size(), static_cast<std::size_t>(kDevices));
    EXPECT_EQ(Records().back().CallbackProcess, "SIM:ViewError");
    for (const auto& component : components) EXPECT_LE(component->DesignatorReads, 2);
}

} // namespace
} // namespace corvane
