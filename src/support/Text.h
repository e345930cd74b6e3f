// Text helpers for 8-bit text. Netlist names are ASCII, so only ASCII letters fold; other bytes compare as
// they are.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane {

// Inline: every byte of a deck's names goes through them.
inline char UpperChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
inline bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i])) return false;
    return true;
}
inline bool StartsWithText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}
bool EndsWithText(std::string_view text, std::string_view suffix);
// Without the characters of code 32 or less at both ends (so a tab or CR before "+" still continues a line).
std::string_view TrimControls(std::string_view text);
// The line's first word: from its first character that is no blank or tab up to the next blank or tab.
std::string_view FirstWord(std::string_view line);
// True when part occurs anywhere in text, letter case ignored.
bool ContainsText(std::string_view text, std::string_view part);
// The parts one after the other, in a text whose room is made once.
std::string Concat(std::initializer_list<std::string_view> parts);
// Every occurrence of from replaced by to (letter case significant).
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

} // namespace corvane
