// The frame of the Corvane deck conversion: exact bytes, text encoding and the GMIN kept between conversions.
#include "corvane/CorvaneBackEnd.h"
#include "support/Utf16.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

std::string ConvertWith(ISimBackEnd& backEnd, std::string_view deck) {
    WideString converted = u"not cleared";
    EXPECT_EQ(backEnd.ConvertDeck(Utf8ToWide(deck), nullptr, converted), kOk);
    return WideToUtf8(converted);
}

std::string Convert(std::string_view deck) {
    return ConvertWith(*CreateCorvaneBackEnd().Get(), deck);
}

TEST(CorvaneDeckFrame, WritesExactBytes) {
    struct Case {
        std::string_view Deck;
        std::string_view Converted;
    };
    const Case cases[] = {
        {"", ""},
        {"\r\n\n  \n", ""},
        {"R1 a b 1k", "R1 a b 1k"},
        // Line breaks of any kind come out as CR LF, with none after the last card.
        {"R1 a b 1k\nR2 b c 2k\r\nR3 c d 3k\rR4 d e 4k\r\n",
         "R1 a b 1k\r\nR2 b c 2k\r\nR3 c d 3k\r\nR4 d e 4k"},
        // Blank lines and ";" lines keep their bytes; the trailing blank lines of the deck are gone.
        {"R1 a b 1k\n \t \n;  keep  this \nR2 a b 2k\n\n \t\n\n",
         "R1 a b 1k\r\n \t \r\n;  keep  this \r\nR2 a b 2k"},
        {"  R1\ta  b   1k  ; load\n", "R1 a b 1k"},
        {"R1 a b\n+ 1k\n+ TC1=1m ; note\n", "R1 a b 1k TC1=1m"},
        // The last card's own trailing blank (an empty token 3 of a B card) goes with the end of the text.
        {"B3 out 0\nB4 out 0\n", "B3 out 0 \r\nB4 out 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert(c.Deck), c.Converted) << "deck: " << c.Deck;
}

TEST(CorvaneDeckFrame, PassesBytesThatAreNotUtf8Through) {
    // Latin-1 text: é is the lone byte E9, ° is B0.
    const std::string deck = "* R\xE9sistance\n;  caf\xE9 \xB0\nR\xE9 n\xE9ud 0 1k\n.MODEL 1N\xE9 D\n";
    const std::string converted = Convert(deck);
    EXPECT_EQ(converted, "* R\xE9sistance\r\n;  caf\xE9 \xB0\r\nR\xE9 n\xE9ud 0 1k\r\n.MODEL _1N\xE9 D");
}

TEST(CorvaneDeckFrame, KeepsUtf8Text) {
    EXPECT_EQ(Convert("* Widerstand 10 k\xCE\xA9 \xE2\x80\x94 \xF0\x9F\x94\x8C\nR\xCE\xA9 a b 1k\n"),
              "* Widerstand 10 k\xCE\xA9 \xE2\x80\x94 \xF0\x9F\x94\x8C\r\nR\xCE\xA9 a b 1k");
}

TEST(CorvaneDeckFrame, DefaultOffResistanceFollowsGminOption) {
    struct Case {
        std::string_view Gmin;
        std::string_view Roff;
    };
    // Zero, negative and unreadable values would give an infinite or negative resistance: the default stays.
    const Case cases[] = {
        {"1n", "1000000000"},         {"1e-15", "1E15"},        {"2p", "500000000000"},
        {"0", "1000000000000"},       {"-1n", "1000000000000"}, {"abc", "1000000000000"},
        {"1e-5000", "1000000000000"}, {"1e-400", "1E400"},
    };
    for (const Case& c : cases) {
        const std::string deck = ".MODEL S1 SW\n.OPTIONS GMIN=" + std::string(c.Gmin);
        EXPECT_EQ(Convert(deck), ".MODEL S1 SW RON=1.0 ROFF=" + std::string(c.Roff) +
                                     " VON=0.0 VOFF=-0.01\r\n" + ".OPTIONS GMIN=" + std::string(c.Gmin))
            << "GMIN=" << c.Gmin;
    }
}

TEST(CorvaneDeckFrame, GminOfAnEarlierDeckStaysOnTheSameObject) {
    const ComPtr<TCorvaneBackEnd> backEnd = ComPtr<TCorvaneBackEnd>::Share(new TCorvaneBackEnd);
    EXPECT_EQ(backEnd->GMIN, 1e-12L);
    ConvertWith(*backEnd.Get(), ".OPTIONS GMIN=1n\n");
    EXPECT_EQ(ConvertWith(*backEnd.Get(), ".MODEL S1 SW"),
              ".MODEL S1 SW RON=1.0 ROFF=1000000000 VON=0.0 VOFF=-0.01");
    // A fresh back end starts from the default again.
    EXPECT_EQ(Convert(".MODEL S1 SW"), ".MODEL S1 SW RON=1.0 ROFF=1000000000000 VON=0.0 VOFF=-0.01");
}

TEST(CorvaneDeckFrame, OptionCardNeedsTheWholeKeyword) {
    // Only ".OPTIONS" counts; the keyword inside another card or a comment does not.
    EXPECT_EQ(Convert("* .OPTIONS GMIN=1n\n.OPTIONSX GMIN=1n\n.MODEL S1 SW"),
              "* .OPTIONS GMIN=1n\r\n.OPTIONSX GMIN=1n\r\n.MODEL S1 SW RON=1.0 ROFF=1000000000000 VON=0.0 "
              "VOFF=-0.01");
}

// A bridge parses its model line before the conversion gets there; the model card still converts as it
// would have where it stands, whichever cards looked it up.
TEST(CorvaneDeckFrame, ModelsLookedUpBeforeTheirLinesConvertWhereTheyStand) {
    EXPECT_EQ(Convert("A1 [in] [dig] adc1\nA2 [in] [d2] adc1\nA3 [in] [dig] 1ADC\nA4 [in] [dig] S1\n"
                      ".MODEL adc1 adc_bridge(in_low=0.3 in_high=0.7)\n.MODEL 1ADC adc_bridge\n"
                      ".MODEL S1 CSW(IT=1m IH=0.1m)\nA5 [in] [dig] adc1"),
              "A1 in dig adc1\r\nA2 in d2 adc1\r\nA3 in dig 1ADC\r\nA4 [in] [dig] S1\r\n"
              ".MODEL adc1 adc_bridge in_low=0.3 in_high=0.7\r\n.MODEL _1ADC adc_bridge\r\n"
              ".MODEL S1 SW RON=1.0 ROFF=1000000000000 VON=1m VOFF=0.0009\r\nA5 in dig adc1");
}

// Options and definitions are found before the first card by their first tokens, wherever the tokenizer
// starts those: after "(" as well, but not in a token "=" has joined to the keyword.
TEST(CorvaneDeckFrame, OptionsAndDefinitionsCountByTheirFirstTokens) {
    EXPECT_EQ(Convert("(.OPTIONS GMIN=1n)\n.MODEL S1 SW\n.SUBCKT (1X a b)\n.ENDS\nX1 a b 1X\n"
                      ".MODEL = 2Y D\nD1 a b 2Y\n.MODEL\t3Z D\nD2 a b 3Z"),
              ".OPTIONS GMIN=1n\r\n.MODEL S1 SW RON=1.0 ROFF=1000000000 VON=0.0 VOFF=-0.01\r\n"
              ".SUBCKT _1X a b\r\n.ENDS\r\nX1 a b _1X\r\n.MODEL=2Y D\r\nD1 a b 2Y\r\n.MODEL _3Z D\r\n"
              "D2 a b _3Z");
}

} // namespace
} // namespace corvane
