// Shared number, expression, line, lookup and name helpers of the netlist converters.
#pragma once

#include "netlist/SpiceCard.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A deck, model text or subcircuit body: ordered 8-bit lines, zero-based.
using TLineList = std::vector<std::string>;

// ---- numbers
bool IsDigit(char c);
// True when the whole text is a SPICE number (sign, digits, optional exponent, trailing letters).
bool IsSpiceNumber(std::string_view text);
// Non-empty and a number or a brace expression.
bool IsSpiceValue(std::string_view token);
// Value with its scale letter; never fails (unreadable text gives its readable prefix, or 0).
// Locale-independent.
long double ParseSpiceNumber(std::string_view text);
// At most 15 significant digits, "." as decimal point; never depends on the process locale. Zero and
// negative zero give "0"; infinities give "INF"/"-INF" and NaN "NAN".
std::string FormatSpiceNumber(long double value);

// ---- expression builders: fold numbers, drop neutral operands, else build brace expressions.
// A fold that would give no finite number (1/0, SQRT(-4), overflow) keeps the brace expression instead.
std::string NegateExpr(std::string_view a);
std::string AddExpr(std::string_view a, std::string_view b);
std::string SubtractExpr(std::string_view a, std::string_view b);
std::string MultiplyExpr(std::string_view a, std::string_view b);
std::string DivideExpr(std::string_view a, std::string_view b);
std::string SqrtExpr(std::string_view a);

// ---- line helpers
// Cuts the text at its first ";".
void StripComment(std::string& text);
// Takes the first token off text; alsoCommas also drops "," and "=" after it.
std::string ExtractToken(std::string& text, bool alsoCommas);
// The token ExtractToken would take, without copying or changing text.
std::string_view PeekToken(std::string_view text);
// Folds "+" lines into their predecessors, in time linear in the list.
void JoinContinuationLines(TLineList& lines);

// ---- deck lookups: indices into the list passed in, -1 for not found
// Raises EListError for a negative index.
int FindSubcktEnd(const TLineList& lines, int subcktIndex);
// Body of the subcircuit enclosing index (index becomes the body's first list index); none at top level or
// for a negative index; an index beyond the list raises EListError.
std::unique_ptr<TLineList> GetEnclosingSubcktBody(const TLineList& lines, int& index);
int FindModelLine(const TLineList& lines, std::string_view name);
int FindModelInScope(const TLineList& lines, std::string_view name, int index);
int FindDeviceLine(const TLineList& lines, std::string_view name);
int FindDeviceInScope(const TLineList& lines, std::string_view name, int index);

// ---- internal node names
inline constexpr std::string_view kInternalNodePrefix = "$LUMORA_INTERNAL_NODE$";
std::string MakeInternalNodeName(std::string_view owner, std::string_view node);
std::string GetInternalNodeNet(std::string_view node);
std::string GetInternalNodeOwner(std::string_view node);

// ---- name=value item edits on a token list; a position beyond the end appends, a negative one raises
// EListError
void PlaceParameter(TSpiceCard& list, std::string_view name, int position, std::string_view defaultValue);
void NamePositionalParameter(TSpiceCard& list, std::string_view name, int position,
                             std::string_view defaultValue);
void SwapParameterValues(TSpiceCard& list, std::string_view name1, std::string_view name2);
void RemoveParameter(TSpiceCard& list, std::string_view name);

// ---- small text helpers shared by the converters; netlist names are ASCII, so only ASCII letters fold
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
