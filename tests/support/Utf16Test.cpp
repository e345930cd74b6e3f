#include "support/Utf16.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Texts that convert into each other exactly, both ways; invalid bytes travel as U+DC80..U+DCFF.
TEST(Text, ConvertsBothWays) {
    struct Case {
        std::string_view Utf8;
        std::u16string_view Wide;
    };
    const Case cases[] = {
        {"", u""},
        {"R1 a b 1k\r\n", u"R1 a b 1k\r\n"},
        {"\xCE\xA9 x \xC2\xB5", u"\u03A9 x \u00B5"},
        {"10\xE2\x82\xAC", u"10\u20AC"},
        {"a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
        {"a\xFF"
         "b",
         u"a\xDCFF"
         "b"},
        {"\xC0\x80", u"\xDCC0\xDC80"},                     // overlong encoding
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},           // an encoded surrogate
        {"x\xE2\x82", u"x\xDCE2\xDC82"},                   // cut off at the end
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // above U+10FFFF
        {"\x80z\xC3\xA9", u"\xDC80z\u00E9"},               // a stray continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.Utf8), c.Wide) << c.Utf8;
        EXPECT_EQ(WideToUtf8(c.Wide), c.Utf8) << c.Utf8;
    }
}

// Long texts go through in blocks: mixed runs must come out whole across every block boundary.
TEST(Text, ConvertsLongMixedText) {
    std::string utf8;
    std::u16string wide;
    for (int i = 0; i < 700; ++i) {
        utf8 += "R1 a b 1k\xC3\xA9\xF0\x9F\x98\x80\xFF";
        wide += u"R1 a b 1k\u00E9\U0001F600\xDCFF";
        utf8.append(static_cast<std::size_t>(i % 9), 'x');
        wide.append(static_cast<std::size_t>(i % 9), u'x');
    }
    EXPECT_EQ(Utf8ToWide(utf8), wide);
    EXPECT_EQ(WideToUtf8(wide), utf8);
    // Appended in pieces that end between sequences, the text comes out the same as in one piece.
    std::u16string appended = u"<";
    for (std::size_t start = 0; start < utf8.size();) {
        std::size_t end = std::min(utf8.size(), start + 1000);
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
        AppendUtf8ToWide(appended, std::string_view(utf8).substr(start, end - start));
        start = end;
    }
    EXPECT_EQ(appended, u"<" + wide);
}

// Lone surrogates outside the byte range have no UTF-8 form and become U+FFFD.
TEST(Text, ReplacesOtherLoneSurrogates) {
    struct Case {
        std::u16string_view Wide;
        std::string_view Utf8;
    };
    const Case cases[] = {
        {u"\xD800", "\xEF\xBF\xBD"},
        {u"a\xD83Dz", "a\xEF\xBF\xBDz"},
        {u"\xDC00", "\xEF\xBF\xBD"},
        {u"\xDC7F\xDD00", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // a pair in the wrong order
        {u"\xD83D\xDC80", "\xF0\x9F\x92\x80"}, // a real pair, though its low half is in the byte range
    };
    for (const Case& c : cases) EXPECT_EQ(WideToUtf8(c.Wide), c.Utf8) << c.Utf8;
}

} // namespace
} // namespace corvane
