// The deck lumora-host writes for the back end from a user's SPICE deck: the title, the output cards and the
// plot requests made from them, the lines of the user's file kept.
#include "tools/HostDeck.h"
#include "standins/host/StandInNetlist.h"
#include "support/Utf16.h"
#include "tools/MessageLines.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools {
namespace {

struct Case {
    std::string Name;
    std::string Deck;
    std::string HostDeck;
    std::vector<std::string> Notes = {};
    bool Quellin = false;
};

TEST(HostDeck, TitleOutputCardsAndPlotRequests) {
    const Case cases[] = {
        {"the title becomes a comment, the .print card the plot request",
         "RC test deck\nV1 in 0 1\nR1 in out 1k\n.tran 1n 1u\n.print tran v(out) i(V1)\n.end\n",
         "* RC test deck\nV1 in 0 1\nR1 in out 1k\n.tran 1n 1u\n* .print tran v(out) i(V1)\n"
         "*PLOT TRAN 0 0 A=out A=V1[i]\n.end\n"},
        {"a comment title stays", "* title\nR1 a 0 1\n.op\n", "* title\nR1 a 0 1\n.op\n"},
        {"an empty title line stays", "\nR1 a 0 1\n", "\nR1 a 0 1\n"},
        {"no output cards: every node voltage of the top level, ground left out",
         "t\nV1 in 0 1\nR1 in mid 1k\nX1 mid out gnd AMP PARAMS: G=2\nQ1 c b 0 QN\n.subckt AMP a b c\nR9 a "
         "inner 1\n"
         ".ends\n.tran 1n 1u\n.end",
         "* t\nV1 in 0 1\nR1 in mid 1k\nX1 mid out gnd AMP PARAMS: G=2\nQ1 c b 0 QN\n.subckt AMP a b c\nR9 a "
         "inner 1\n"
         ".ends\n.tran 1n 1u\n*PLOT TRAN 0 0 A=in A=mid A=out A=c A=b\n.end\n"},
        {"continuation lines, .save and .probe for every analysis, @device[current], v(a,0)",
         "t\nR1 a b 1\n.tran 1n 1u\n.ac dec 10 1 1k\n.save v(a, 0)\n+ @r1[i]\n.probe i(R1) all\n.end\n",
         "* t\nR1 a b 1\n.tran 1n 1u\n.ac dec 10 1 1k\n* .save v(a, 0)\n* + @r1[i]\n* .probe i(R1) all\n"
         "*PLOT TRAN 0 0 A=a A=r1[i]\n*PLOT AC 0 0 A=a A=r1[i]\n.end\n"},
        {"an analysis no card names gets every node; a request of the deck's own is kept",
         "t\nR1 a b 1\n.tran 1n 1u\n.ac dec 10 1 1k\n.dc V1 0 1 0.1\n.print ac vdb(b)\n*PLOT TRAN 0 0 "
         "A=a\n.end\n",
         "* t\nR1 a b 1\n.tran 1n 1u\n.ac dec 10 1 1k\n.dc V1 0 1 0.1\n* .print ac vdb(b)\n*PLOT TRAN 0 0 "
         "A=a\n"
         "*PLOT AC 0 0 A=b\n*PLOT DC 0 0 A=a A=b\n.end\n"},
        {"what has no plot request is named",
         "t\nR1 a b 1\n.tran 1n 1u\n.print tran v(a,b) v(a)*2 @m1[gm] db(v(b))\n.end\n",
         "* t\nR1 a b 1\n.tran 1n 1u\n* .print tran v(a,b) v(a)*2 @m1[gm] db(v(b))\n*PLOT TRAN 0 0 A=a "
         "A=b\n.end\n",
         {"4: v(a,b): shown as the node voltages a and b", "4: v(a)*2: an expression cannot be plotted",
          "4: @m1[gm]: only pin currents ([i], [ib], [ic], [id], [ie], [ig], [is]) of a device can be "
          "plotted",
          "4: db(v(b)): an expression cannot be plotted"}},
        {"Quellin plots POP, not DC",
         "t\nR1 a 0 1\n.dc V1 0 1 1\n.pop x\n.end\n",
         "* t\nR1 a 0 1\n.dc V1 0 1 1\n.pop x\n*PLOT POP 0 0 A=a\n.end\n",
         {},
         true},
        {"CR LF lines and no .END", "t\r\nR1 a 0 1\r\n.tran 1 2\r\n",
         "* t\r\nR1 a 0 1\r\n.tran 1 2\r\n*PLOT TRAN 0 0 A=a\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const THostDeck deck = MakeHostDeck(c.Deck, "", c.Quellin);
        EXPECT_EQ(deck.Text, c.HostDeck);
        EXPECT_EQ(deck.Notes, c.Notes);
    }
}

TEST(HostDeck, EveryNodeUpToTheCapAndModelsBeforeTheEndCard) {
    std::string deck = "many nodes\n";
    for (int n = 1; n <= 20; ++n) deck += "R" + std::to_string(n) + " n" + std::to_string(n) + " 0 1\n";
    deck += ".tran 1 2\n.END\n* after the end\n";
    const THostDeck host = MakeHostDeck(deck, ".MODEL D1 D\r\n", false);
    EXPECT_EQ(host.NodeCount, 20u);
    ASSERT_EQ(host.DerivedPlots.size(), 1u);
    EXPECT_TRUE(host.DerivedPlots[0].EveryNode);
    std::string expected = "*PLOT TRAN 0 0";
    for (std::size_t n = 1; n <= kMostNodesPlotted; ++n) expected += " A=n" + std::to_string(n);
    EXPECT_EQ(host.DerivedPlots[0].Line, expected);
    EXPECT_NE(host.Text.find(expected + "\n.MODEL D1 D\r\n.END\n* after the end\n"), std::string::npos)
        << host.Text;
}

// Analyses, output cards and nodes of included files count as the deck's own: a relative name starts at the
// folder of the file naming it; the included files stay as they are; a file that includes itself, one that
// cannot be read and the commands of a .control block add nothing.
TEST(HostDeck, CardsOfIncludedFiles) {
    const std::map<std::string, std::string> files = {
        {"/d/lib/common.inc", "* common\n.include 'parts/more.inc'\n.tran 1n 1u\n.save v(a) @q1[gm]\n"
                              ".end\n.control\nset x y\ntran 1n 1u\n.endc\nV1 a 0 1\n"},
        {"/d/lib/parts/more.inc", ".inc ../common.inc\n.include missing.inc\nR1 a b 1\n.ac dec 1 1 10\n"},
    };
    std::vector<std::string> read;
    const auto readIncluded = [&](const std::string& path) -> std::optional<std::string> {
        read.push_back(path);
        const auto file = files.find(path);
        return file == files.end() ? std::nullopt : std::optional(file->second);
    };
    const std::string deck = "t\n.include \"lib/common.inc\"\nR9 b c 1\n.end\n";
    const THostDeck host = MakeHostDeck(deck, "", false, "/d/deck.cir", readIncluded);
    EXPECT_EQ(read, (std::vector<std::string>{"/d/lib/common.inc", "/d/lib/parts/more.inc",
                                              "/d/lib/parts/../common.inc", "/d/lib/parts/missing.inc"}));
    EXPECT_EQ(host.Text, "* t\n.include \"lib/common.inc\"\nR9 b c 1\n*PLOT AC 0 0 A=a\n"
                         "*PLOT TRAN 0 0 A=a\n.end\n");
    EXPECT_EQ(host.NodeCount, 3u);
    EXPECT_EQ(host.Notes, (std::vector<std::string>{
                              "/d/lib/common.inc:4: @q1[gm]: only pin currents ([i], [ib], [ic], [id], [ie], "
                              "[ig], [is]) of a device can be plotted"}));
}

// The netlist's lines placed at the user's cards: a continued card joined, lines the conversion added after
// a card, a card it dropped, and the models after the user's own lines.
TEST(NetlistLines, PlaceTheNetlistsLinesAtTheUsersCards) {
    const std::string deck =
        "* title\n* note\nV1 in 0\n+ DC 1\n.save v(in)\nR1 in out 1k\n*PLOT TRAN 0 0 A=out\n"
        "R2 out 0 1k\n.model D1 D\n.end\n";
    const std::string netlist =
        "* title\r\n* note\r\nV1 in 0 DC 1\r\nR1 in out 1k\r\n*PLOT TRAN 0 0 A=out\r\n"
        ".PRINT tran V(out)\r\n*GRAPH out\r\nR2 out 0 1k\r\n.model D1 D\r\n.end";
    const TNetlistLines lines(deck, 8, netlist);
    std::vector<int> placed;
    for (int line = 0; line <= 11; ++line) placed.push_back(lines.DeckLine(line));
    EXPECT_EQ(placed, (std::vector<int>{0, 1, 2, 3, 6, 7, 7, 7, 8, 8, 8, 0}));
    EXPECT_EQ(PlaceListing("Error on line 8 of /d/x.net or line 3 of /d/x.net; line 2 of /d/y.net\n"
                           "Netlist line no. 4 of /d/x.net:\n",
                           "/d/x.net", "/d/x.cir", lines),
              "Error on line 8 of /d/x.cir or line 3 of /d/x.cir; line 2 of /d/y.net\n"
              "Netlist line no. 6 of /d/x.cir:\n");
}

// Messages placed in the user's file: a device's keeps the designator the host put before it; a card's goes
// without the card's name, which the place shows; a card inside a definition, one after the user's own lines
// and an unknown object have no place.
TEST(MessagePlaces, DevicesAndCardsOfTheUsersLines) {
    THostDeck deck = MakeHostDeck("My title\n.MODEL JM NJF\nJ1 d g 0 JM\n.SUBCKT AMP a\n+ b\n.MODEL JM2 NJF\n"
                                  ".ENDS\n.pop TRIG_GATE=x\n.end\n",
                                  ".MODEL LIB D\n", true);
    EXPECT_EQ(deck.OwnText(), "* My title\n.MODEL JM NJF\nJ1 d g 0 JM\n.SUBCKT AMP a\n+ b\n.MODEL JM2 NJF\n"
                              ".ENDS\n.pop TRIG_GATE=x\n");
    const auto netlist = standin::BuildNetlistFromDeck(deck.OwnText(), "deck.cir", true);
    std::vector<std::string> designators;
    for (std::size_t i = 0; i < netlist->Container->EntryCount(); ++i)
        designators.push_back(netlist->Container->EntryAt(i)->Components[0]->Designator);
    EXPECT_EQ(designators, (std::vector<std::string>{".MODEL JM", "J1", ".SUBCKT AMP", ".pop"}));
    const TDeckLines lines(*netlist.Get());
    const auto record = [](std::string id, std::string text) {
        return standin::TMessageRecord{
            "[Error]",  std::move(text), "Corvane",
            "deck.cir", "SIM:ViewError", "FullDocumentPath=deck.cir|PrimaryId=" + std::move(id)};
    };
    const std::pair<standin::TMessageRecord, std::string> cases[] = {
        {record("ID1", ".MODEL JM - JFET model not supported by Quellin"),
         "deck.cir:2: [Error] Corvane: JFET model not supported by Quellin"},
        {record("ID2", "J1 - JFET device not supported by Quellin"),
         "deck.cir:3: [Error] Corvane: J1 - JFET device not supported by Quellin"},
        {record("ID3", ".SUBCKT AMP - Subcircuit AMP unterminated"),
         "deck.cir:4: [Error] Corvane: Subcircuit AMP unterminated"},
        {record("ID4", ".pop - Using X5 as POP analysis trigger"),
         "deck.cir:8: [Error] Corvane: Using X5 as POP analysis trigger"},
        {record("ID9", "elsewhere"), "[Error] Corvane: elsewhere"},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(PlacedLine(message, "deck.cir", lines.PlaceOf(message)), shown);
}

// Every component of a netlist as the host hands it out, "NAME@LINE" with the line its message is placed at.
std::vector<std::string> PlacedComponents(standin::TNetlist& netlist) {
    const TDeckLines lines(netlist);
    ComPtr<IComponentContainer> container;
    EXPECT_EQ(netlist.GetComponentContainer(container.Put()), kOk);
    std::int32_t entries = 0;
    EXPECT_EQ(container->GetEntryCount(entries), kOk);
    std::vector<std::string> placed;
    for (std::int32_t e = 0; e < entries; ++e) {
        ComPtr<IComponentEntry> entry;
        ComPtr<IHostComponent> component;
        EXPECT_EQ(container->GetEntry(e, entry.Put()), kOk);
        EXPECT_EQ(entry->GetComponent(0, component.Put()), kOk);
        WideString designator, id;
        component->GetDesignator(designator);
        component->GetPrimaryId(id);
        const standin::TMessageRecord record{"[Error]", "m", "Corvane",
                                             "",        "",  "PrimaryId=" + WideToUtf8(id)};
        placed.push_back(WideToUtf8(designator) + "@" + std::to_string(lines.PlaceOf(record).Line));
    }
    return placed;
}

// The top-level cards a deck's netlist lists: a name ends at a ";" comment and loses the line's CR; a line of
// separators before ".SUBCKT" or ".ENDS" still opens or closes a definition; a stray .ENDS is a card.
TEST(MessagePlaces, TheCardsOfADeck) {
    const auto netlist = standin::BuildNetlistFromDeck("* title\n"
                                                       "R1 a b 1k\r\n"
                                                       "R2;comment\r\n"
                                                       "  R3\r\n"
                                                       "R4\r;x\n"
                                                       ".SUBCKT amp a b\n"
                                                       "Q9 a b 0 npn\n"
                                                       "\t.subckt inner x\n"
                                                       "(.ENDS inner)\n"
                                                       ".ends\n"
                                                       "+ 10\n"
                                                       ";.SUBCKT x\n"
                                                       ".model D1 D(IS=1n)\n"
                                                       "j1 d g s jmod\n"
                                                       ".ENDS\n"
                                                       ".end",
                                                       "deck.cir", true);
    EXPECT_EQ(PlacedComponents(*netlist.Get()),
              (std::vector<std::string>{"R1@2", "R2@3", "R3@4", "R4@5", ".SUBCKT amp@6", ".model D1@13",
                                        "j1@14", ".ENDS@15", ".end@16"}));
    // A component added to the netlist goes on with the numbering and has no place in the deck.
    netlist->AddComponent("X1");
    EXPECT_EQ(PlacedComponents(*netlist.Get()).back(), "X1@0");
    // Ids the netlist never handed out have no place either.
    const TDeckLines lines(*netlist.Get());
    for (const char* id : {"ID0", "ID01", "ID", "IDx", "ID10", "ID99", "ID-1", "id1", "ID+1"}) {
        const standin::TMessageRecord record{"[Error]", "m", "Corvane",
                                             "",        "",  std::string("PrimaryId=") + id};
        EXPECT_EQ(lines.PlaceOf(record).Line, 0) << id;
    }
}

} // namespace
} // namespace corvane::tools
