// Text helpers for 8-bit text. Netlist names are ASCII, so only ASCII letters fold; other bytes compare as
// they are.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

char UpperChar(char c);
char LowerChar(char c);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
bool StartsWithText(std::string_view text, std::string_view prefix);
bool EndsWithText(std::string_view text, std::string_view suffix);
// Without the characters of code 32 or less at both ends (so a tab or CR before "+" still continues a line).
std::string_view TrimControls(std::string_view text);
// True when part occurs anywhere in text, letter case ignored.
bool ContainsText(std::string_view text, std::string_view part);
// Every occurrence of from replaced by to (letter case significant).
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

} // namespace corvane
