/*
 * Places messages in the user's deck in two ways. TDeckLines looks up a record's PrimaryId in the
 * netlist built from the deck. TNetlistLines maps each converted netlist line back to a deck line.
 * PlaceListing uses that map to rewrite the simulator's listing, and PlacedLine prefixes a record
 * with "FILE:LINE: ".
 */
#include "tools/MessageLines.h"

#include "host/ParameterList.h"
#include "netlist/SpiceNumbers.h"
#include "support/Text.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace corvane::tools {

TMessagePlace TDeckLines::PlaceOf(const standin::TMessageRecord& record) const {
    TParameterList parameters;
    parameters.Parse(record.CallbackParameters);
    std::string primaryId;
    if (!parameters.GetParameterItem("PrimaryId", primaryId)) return {};
    const auto card = standin::DeckCardOf(netlist_, primaryId);
    if (!card) return {};
    // The name is kept only for cards that are not devices, so PlacedLine strips only their "NAME
    // - " prefix.
    return {card->Line, card->IsCard ? std::string(card->Name) : std::string()};
}

namespace {

// The first word of a line, lower case: "r1", "*", ".tran".
std::string FirstWord(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    line.remove_prefix(start);
    return LowerCase(line.substr(0, line.find_first_of(" \t\r")));
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        // A trailing '\n' adds no empty line, so "a\nb\n" gives two lines, while "a\n\nb" gives
        // three.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

} // namespace

TNetlistLines::TNetlistLines(std::string_view deck, std::size_t ownLines, std::string_view netlist) {
    // The deck's cards by first word, each list in line order.
    std::unordered_map<std::string, std::deque<int>> cards;
    const std::vector<std::string_view> deckLines = Lines(deck);
    for (std::size_t n = 0; n < std::min(ownLines, deckLines.size()); ++n)
        if (const std::string word = FirstWord(deckLines[n]); !word.empty() && !word.starts_with('+'))
            cards[word].push_back(static_cast<int>(n + 1));
    int last = 0;
    for (const std::string_view line : Lines(netlist)) {
        const auto found = cards.find(FirstWord(line));
        if (found != cards.end()) {
            std::deque<int>& later = found->second;
            while (!later.empty() && later.front() <= last) later.pop_front();
            if (!later.empty()) {
                last = later.front();
                later.pop_front();
            }
        }
        // Netlist lines before the first matched card get 0.
        deckLines_.push_back(last);
    }
}

int TNetlistLines::DeckLine(int netlistLine) const {
    if (netlistLine < 1 || static_cast<std::size_t>(netlistLine) > deckLines_.size()) return 0;
    return deckLines_[static_cast<std::size_t>(netlistLine - 1)];
}

std::string PlaceListing(std::string_view listing, const std::string& netlist, const std::string& deck,
                         const TNetlistLines& lines) {
    const std::string of = " of " + netlist;
    std::string placed;
    std::size_t copied = 0;
    for (std::size_t at = listing.find(of); at != std::string_view::npos; at = listing.find(of, at + 1)) {
        std::size_t digits = at;
        while (digits > copied && at - digits < 9 && IsDigit(listing[digits - 1])) --digits;
        const std::string_view before = listing.substr(0, digits);
        // Only "line N of NETLIST" and "line no. N of NETLIST" are rewritten; any other " of
        // NETLIST" stays.
        if (digits == at || !(before.ends_with("line ") || before.ends_with("line no. "))) continue;
        const int line = lines.DeckLine(std::stoi(std::string(listing.substr(digits, at - digits))));
        if (line == 0) continue;
        placed.append(listing.substr(copied, digits - copied));
        placed += std::to_string(line) + " of " + deck;
        copied = at + of.size();
    }
    placed.append(listing.substr(copied));
    return placed;
}

std::string PlacedLine(const standin::TMessageRecord& record, std::string_view file,
                       const TMessagePlace& place) {
    if (place.Line <= 0) return record.Line();
    standin::TMessageRecord shown = record;
    // The prefix is removed only when Card is non-empty and the text starts with it.
    if (const std::string named = place.Card + " - "; !place.Card.empty() && shown.Text.starts_with(named))
        shown.Text.erase(0, named.size());
    return std::string(file) + ":" + std::to_string(place.Line) + ": " + shown.Line();
}

} // namespace corvane::tools
