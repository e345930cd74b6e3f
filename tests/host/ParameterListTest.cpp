/*
 * Tests TParameterList, which parses bar-separated Name=Value text, looks items up by name
 * ignoring case and writes them back. Lookups cut values longer than 255 bytes. SetParameterItem
 * parses a buffer, edits or appends one item and rewrites the whole buffer. Describe prints every
 * item in order, so each expected string checks names, values and order together.
 */
#include "host/ParameterList.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

std::string Describe(const TParameterList& list) {
    std::string text;
    for (const TParameter& item : list.Items()) text += "<" + item.Name + ">=<" + item.Value + ">";
    return text;
}

// Segments without '=', with a blank name, or empty are dropped. Only the first '=' splits a
// segment. Whitespace and control characters are trimmed from both names and values. Names
// differing only in case are both kept.
TEST(ParameterListTest, ParsesItems) {
    const struct {
        const char* text;
        const char* items;
    } cases[] = {
        {"NetlistType=Corvane|File1=C:\\a.net", "<NetlistType>=<Corvane><File1>=<C:\\a.net>"},
        {"", ""},
        {"NoEquals|A=1", "<A>=<1>"},
        {"A=b=c", "<A>=<b=c>"},
        {"  =x|\t=y|B=2", "<B>=<2>"},
        {"  Name \t=  some value  ", "<Name>=<some value>"},
        {"A=|B= ", "<A>=<><B>=<>"},
        {"A=1|a=2", "<A>=<1><a>=<2>"},
        {"A=1||B=2|", "<A>=<1><B>=<2>"},
        {"\x01Name\x02=v\r\n", "<Name>=<v>"},
    };
    for (const auto& row : cases) {
        TParameterList list;
        list.Parse(row.text);
        EXPECT_EQ(Describe(list), row.items) << row.text;
    }
}

TEST(ParameterListTest, ParseReplacesTheList) {
    TParameterList list;
    list.Parse("A=1|B=2");
    // Parse clears the earlier items instead of adding to them.
    list.Parse("C=3");
    EXPECT_EQ(Describe(list), "<C>=<3>");
}

TEST(ParameterListTest, GetParameterItemFindsTheFirstItemIgnoringCase) {
    TParameterList list;
    list.Parse("netlisttype=Corvane|NETLISTTYPE=Quellin|ProjectFullPath=p.prj");
    std::string value = "untouched";
    // The first item matching "NetlistType" ignoring case wins, so the later upper-case duplicate
    // is never returned.
    EXPECT_TRUE(list.GetParameterItem("NetlistType", value));
    EXPECT_EQ(value, "Corvane");
    // The requested name is trimmed of the tab and control character before matching.
    EXPECT_TRUE(list.GetParameterItem("\tProjectFullPath\x01", value));
    EXPECT_EQ(value, "p.prj");
    value = "untouched";
    // On a miss the output value is left untouched.
    EXPECT_FALSE(list.GetParameterItem("File1", value));
    EXPECT_EQ(value, "untouched");
    // Only ASCII letters fold: a name differing in a non-letter does not match.
    EXPECT_FALSE(list.GetParameterItem("NetlistType ", value));
}

TEST(ParameterListTest, GetParameterItemCutsLongValues) {
    TParameterList list;
    list.Parse("File1=" + std::string(300, 'x'));
    std::string value;
    ASSERT_TRUE(list.GetParameterItem("File1", value));
    EXPECT_EQ(value, std::string(255, 'x'));
    EXPECT_EQ(list.Items()[0].Value.size(), 300u) << "the list itself keeps the whole value";

    // A cut never leaves half a UTF-8 sequence behind.
    list.Parse("File1=" + std::string(254, 'x') + "\xC3\xA9");
    ASSERT_TRUE(list.GetParameterItem("File1", value));
    EXPECT_EQ(value, std::string(254, 'x'));
}

TEST(ParameterListTest, WritesItemsJoinedByBars) {
    TParameterList list;
    list.Add("Name", "");
    // An empty value is written as a single space. Items are joined by "|", and an empty list
    // writes "".
    EXPECT_EQ(list.Write(), "Name= ");
    list.Add("Kind", "NetlistObject");
    EXPECT_EQ(list.Write(), "Name= |Kind=NetlistObject");
    EXPECT_EQ(TParameterList().Write(), "");
}

TEST(ParameterListTest, SetParameterItemEditsInPlace) {
    std::string buffer;
    // The value is trimmed before it is stored.
    SetParameterItem(buffer, "File1", "  a.net ");
    EXPECT_EQ(buffer, "File1=a.net");

    buffer = "A=1|B=2|C=3";
    // The name matches ignoring case, but the existing spelling "B" is kept and the item stays in
    // place.
    SetParameterItem(buffer, "b", " two ");
    EXPECT_EQ(buffer, "A=1|B=two|C=3");

    // A missing item is appended at the end, with an empty value written as a space.
    SetParameterItem(buffer, "D", "");
    EXPECT_EQ(buffer, "A=1|B=two|C=3|D= ");

    // Items the parser skips are lost when the buffer is written back.
    buffer = "junk|A=1";
    SetParameterItem(buffer, "A", "2");
    EXPECT_EQ(buffer, "A=2");
}

} // namespace
} // namespace corvane
