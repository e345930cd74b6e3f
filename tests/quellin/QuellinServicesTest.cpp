// The services the card handlers share: node numbering, internal nodes, safe names, sense sources, numbers.
#include "netlist/InternalNodeNames.h"
#include "quellin/QuellinBackEnd.h"
#include "quellin/QuellinHandlers.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Parses a single deck line into tokens, which the back end rewrites in place.
TSpiceCard Card(std::string_view line) {
    TSpiceCard card;
    card.ParseLine(line);
    return card;
}

// MapNodes rewrites tokens 1 to 2 inclusive. Here in→1 and out→2; OUT reuses 2 and 0 stays 0; In
// reuses 1, and gnd is new, so it gets 3. Lookups ignore case, and an unknown name gives -1.
TEST(QuellinServices, MapNodesNumbersNamesInOrderOfFirstUseIgnoringCase) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    TSpiceCard resistor = Card("R1 in out 1k");
    backEnd->MapNodes(resistor, 1, 2);
    TSpiceCard capacitor = Card("C1 OUT 0 1n");
    backEnd->MapNodes(capacitor, 1, 2);
    TSpiceCard again = Card("R2 In gnd");
    backEnd->MapNodes(again, 1, 2);
    EXPECT_EQ(resistor.JoinTokens(), "R1 1 2 1k");
    EXPECT_EQ(capacitor.JoinTokens(), "C1 2 0 1n");
    EXPECT_EQ(again.JoinTokens(), "R2 1 3");
    EXPECT_EQ(backEnd->NodeTable.Find("GND"), 3);
    EXPECT_EQ(backEnd->NodeTable.Find("nowhere"), -1);
}

// The internal name built from X1!R5 and net7 reduces to net7, so it shares number 1 with the
// plain net7. The template node is kept as written and sets TemplateNodes.
TEST(QuellinServices, MapNodesReducesInternalNodeNamesAndKeepsTemplateNodes) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    TSpiceCard card = Card("R1 " + MakeInternalNodeName("X1!R5", "net7") + " <node[2]> net7");
    backEnd->MapNodes(card, 1, 3);
    EXPECT_EQ(card.JoinTokens(), "R1 1 <node[2]> 1");
    EXPECT_TRUE(backEnd->TemplateNodes);
}

TEST(QuellinServices, MapNodesOnAnEmptyRangeChangesNothing) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    TSpiceCard card = Card("R1 a b");
    // The range runs from 2 to 1, so it is empty. Count stays at the table's one initial entry.
    backEnd->MapNodes(card, 2, 1);
    EXPECT_EQ(card.JoinTokens(), "R1 a b");
    EXPECT_EQ(backEnd->NodeTable.Count(), 1);
}

TEST(QuellinServices, AMissingNodeIsLeftUnnumberedAndNeverJoinsAnInternalNode) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    EXPECT_EQ(backEnd->NewInternalNode(), "1");
    TSpiceCard card = Card("R1 a");
    backEnd->MapNodes(card, 1, 2);
    // NewInternalNode took 1, so a gets 2. Token 2 does not exist, and no empty name is entered.
    EXPECT_EQ(card.JoinTokens(), "R1 2");
    EXPECT_EQ(backEnd->NodeTable.Find(""), -1);
}

TEST(QuellinServices, NewInternalNodeReservesANumberNoNameReceives) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    TSpiceCard first = Card("R1 a b");
    backEnd->MapNodes(first, 1, 2);
    // a=1 and b=2, so the internal node takes 3. c then gets 4, and slot 3 stays nameless.
    EXPECT_EQ(backEnd->NewInternalNode(), "3");
    TSpiceCard second = Card("R2 c a");
    backEnd->MapNodes(second, 1, 2);
    EXPECT_EQ(second.JoinTokens(), "R2 4 1");
    EXPECT_EQ(backEnd->NodeTable.Name(3), "");
}

TEST(QuellinServices, NewInternalNodeInATemplateDeckIsTheTemplateMarker) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    TSpiceCard card = Card("R1 <node[1]> <node[2]>");
    backEnd->MapNodes(card, 1, 2);
    // Once a template node has been seen, internal nodes are emitted as the marker instead of
    // numbers.
    EXPECT_EQ(backEnd->NewInternalNode(), "<inode>");
}

TEST(QuellinServices, NumberingContinuesAcrossConversionsOnOneObject) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    EXPECT_EQ(backEnd->Convert("R1 a b 1k\r\n.OPTIONS GMIN=1n TEMP=50", nullptr),
              "R1 1 2 1k\r\n.OPTIONS GMIN=1n TEMP=50");
    // Numbering continues on the same object: c is new and gets 3, while A matches a=1. The
    // options set Gmin to 1n and Temperature to 50. A fresh object starts again at 1.
    EXPECT_EQ(backEnd->Convert("R2 c A 2k", nullptr), "R2 3 1 2k");
    EXPECT_DOUBLE_EQ(static_cast<double>(backEnd->Gmin), 1e-9);
    EXPECT_EQ(backEnd->Temperature, 50);
    const ComPtr<TQuellinBackEnd> fresh = TQuellinBackEnd::Create();
    EXPECT_EQ(fresh->Convert("R2 c A 2k", nullptr), "R2 1 2 2k");
}

TEST(QuellinServices, MakeSafeNameReplacesDashSlashAndDotOnly) {
    TSpiceCard card = Card("D1 a k D-1.N/x_y$z");
    // Dash, dot and slash become underscores, while underscore and dollar are kept. Index 7 lies
    // past the last token and adds none, so Count stays 4.
    TQuellinBackEnd::MakeSafeName(card, 3);
    EXPECT_EQ(card.GetToken(3), "D_1_N_x_y$z");
    TQuellinBackEnd::MakeSafeName(card, 7);
    EXPECT_EQ(card.Count(), 4);
}

TEST(QuellinServices, SenseSourceNamePrefixesBehaviouralSources) {
    const struct {
        std::string_view Name;
        std::string_view Expected;
    } cases[] = {{"B1", "V$B1"}, {"bload", "V$bload"}, {"V1", "V1"}, {"", ""}, {"EB1", "EB1"}};
    for (const auto& row : cases)
        EXPECT_EQ(TQuellinBackEnd::SenseSourceName(row.Name), row.Expected) << row.Name;
}

TEST(QuellinServices, CardNameIsTokenZeroOrEmpty) {
    EXPECT_EQ(TQuellinBackEnd::CardName(Card("R1 a b")), "R1");
    EXPECT_EQ(TQuellinBackEnd::CardName(Card("  ; none")), "");
}

TEST(QuellinServices, DeckNumbersEndAtACommaAndEmptyReadsAsZero) {
    const struct {
        std::string_view Text;
        long double Expected;
    } cases[] = {{"1,5k", 1}, {"1.5k", 1500}, {"", 0}, {"2.2u", 2.2e-6L}, {"10MEG", 1e7L}, {",5", 0}};
    for (const auto& row : cases)
        EXPECT_DOUBLE_EQ(static_cast<double>(ParseQuellinNumber(row.Text)), static_cast<double>(row.Expected))
            << row.Text;
}

TEST(QuellinServices, GminKeepsItsValueForUnusableOptions) {
    // Zero, negative, non-numeric and expression values all leave the default of 1e-12.
    for (const std::string_view gmin : {"0", "-1n", "abc", "{g}"}) {
        const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
        backEnd->Convert(".OPTIONS GMIN=" + std::string(gmin), nullptr);
        EXPECT_EQ(backEnd->Gmin, 1e-12L) << gmin;
    }
}

TEST(QuellinServices, TheLastTransientAndOptionCardsWin) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    // The second .TRAN overrides to 2n/5u, and the last .OPTIONS sets Gmin to 1n. Temperature
    // stays 30, because that last card does not set TEMP.
    backEnd->Convert("* first\n.TRAN 1n 1u\n.OPTIONS GMIN=1p TEMP=30\n.TRAN 2n 5u\n.OPTIONS GMIN=1n",
                     nullptr);
    EXPECT_DOUBLE_EQ(static_cast<double>(backEnd->TimeStep), 2e-9);
    EXPECT_DOUBLE_EQ(static_cast<double>(backEnd->StopTime), 5e-6);
    EXPECT_DOUBLE_EQ(static_cast<double>(backEnd->Gmin), 1e-9);
    EXPECT_EQ(backEnd->Temperature, 30);
}

TEST(QuellinServices, OutputLinesAreJoinedWithCrLfWithoutTrailingBlanks) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    EXPECT_EQ(backEnd->Convert("", nullptr), "");
    // A lone CR also ends a line. Empty and whitespace-only trailing lines are dropped, and lines
    // are joined with CRLF and no trailing terminator.
    EXPECT_EQ(backEnd->Convert("* a\rR1 x y 1\n\n  \n", nullptr), "* a\r\nR1 1 2 1");
    EXPECT_EQ(backEnd->Convert("; only\r\n\r\n", nullptr), "; only");
}

TEST(QuellinServices, ConvertDeckAnswersTheConvertedWideText) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    WideString converted = u"stale";
    // The micro sign must survive the conversion through UTF-16 unchanged. The stale value must be
    // replaced.
    ASSERT_EQ(backEnd->ConvertDeck(u"R\u00b51 in out 1k", nullptr, converted), kOk);
    EXPECT_EQ(converted, u"R\u00b51 1 2 1k");
    void* raw = nullptr;
    ASSERT_EQ(backEnd->QueryInterface(ISimBackEnd::kIid, &raw), kOk);
    // QueryInterface hands out a reference, which the caller releases.
    static_cast<ISimBackEnd*>(raw)->Release();
}

TEST(QuellinServices, HandlerTableRefusesASecondHandlerAndMatchesKeywordsWithoutCase) {
    THandlerTable table;
    const TCardHandler handler = [](TCardContext&) {};
    table.AddDevice('r', handler);
    table.AddKeyword(".Tran", handler);
    // Keys ignore case, so a second handler for r or .Tran throws rather than replacing the first.
    EXPECT_THROW(table.AddDevice('R', handler), std::logic_error);
    EXPECT_THROW(table.AddKeyword(".TRAN", handler), std::logic_error);
    EXPECT_EQ(table.Find("R1"), handler);
    EXPECT_EQ(table.Find(".tran"), handler);
    // Keywords must match the whole token, so .TRANX finds nothing. Devices are looked up by their
    // first character, so a leading digit or an empty token finds nothing.
    EXPECT_EQ(table.Find(".TRANX"), nullptr);
    EXPECT_EQ(table.Find("1R"), nullptr);
    EXPECT_EQ(table.Find(""), nullptr);
}

TEST(QuellinServices, CouplingFindsItsInductorsInTheScopeOfTheCard) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    const std::string deck = "L1 a 0 1u\n"
                             "L2 b 0 {LVAL}\n"
                             "K1 L1 L2 0.5\n"
                             ".SUBCKT T p s\n"
                             "L1 p 0 4u\n"
                             "L2 s 0 9u\n"
                             "K2 l1 l2 1\n"
                             ".ENDS\n"
                             "K3 L1 LX 0.5\n";
    // M = k·sqrt(La·Lb). K1 keeps an expression because L2 is a parameter. K2 uses the
    // definition's own inductors: 1·sqrt(4u·9u)=6E-6. K3 gives 0.5·sqrt(1e-6·1)=0.0005, using the
    // top-level L1, with LX contributing 1. Inside the definition, p and s continue the numbering
    // as 3 and 4.
    EXPECT_EQ(backEnd->Convert(deck, nullptr),
              "L1 1 0 1u\r\nL2 2 0 {LVAL}\r\nM-L1-L2 {0.5*{SQRT({1E-6*{LVAL}})}}\r\n"
              ".SUBCKT T 3 4\r\nL1 3 0 4u\r\nL2 4 0 9u\r\nM-l1-l2 6E-6\r\n.ENDS\r\n"
              "M-L1-LX 0.0005");
}

} // namespace
} // namespace corvane
