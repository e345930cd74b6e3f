/*
 * Turns a deck whose only analysis sweeps a parameter (.DC PARAM=) or a source's DC value under an
 * AC analysis (.AC DEVICE=) into one that ngspice runs in a single pass, and folds the results
 * back. ExpandPointSweep finds the sweep with FindSweep and, for AC, rewrites the swept source's
 * value. It then moves the deck's top-level device cards into the subcircuit swept_point and
 * instances it once per point as x_point1, x_point2, ..., each with that point's value.
 * GatherPointSweep then reads the engine's first group, strips the point prefix from each vector's
 * name with OutsidePoint, and builds one group whose scale is the swept values, so it needs the
 * PointSweep that ExpandPointSweep returned.
 */
#include "standins/simulator/PointSweeps.h"

#include "netlist/SpiceCard.h"
#include "netlist/SpiceNumbers.h"
#include "support/Text.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <stdexcept>

namespace corvane::standin {
namespace {

// Bounds the points of one sweep; also caps the point number OutsidePoint reads, so a long run of
// digits cannot overflow.
constexpr std::size_t kMaxPoints = 1000;
constexpr std::string_view kPointSubckt = "swept_point";
constexpr std::string_view kPointInstance = "x_point"; // x_point1, x_point2, ...
constexpr std::string_view kSweptValue = "swept_value";

// Only these first words count as analyses for FindSweep; any other dot card stays in the deck
// untouched.
bool IsAnalysis(const std::string& word) {
    for (const std::string_view analysis :
         {".ac", ".dc", ".op", ".tran", ".noise", ".tf", ".sens", ".pz", ".disto"})
        if (word == analysis) return true;
    return false;
}

// Fifteen significant digits write a point into an instance card so that it reads back as nearly
// the same double.
std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

[[noreturn]] void Refuse(const std::string& what, const std::string& card) {
    throw std::invalid_argument(what + ": " + card);
}

// The points of "LIST a b c", or "DEC n start stop", "OCT n start stop", "LIN n start stop", from token at of
// the card on.
std::vector<double> SweepPoints(const TSpiceCard& card, int at, const std::string& line) {
    const std::string kind = UpperCase(card.GetToken(at));
    std::vector<double> points;
    if (kind == "LIST") {
        // LIST takes tokens up to the first NAME=VALUE token, so "LIST 1 2 3 F=1meg" gives 1, 2,
        // 3.
        for (int i = at + 1; i < card.Count() && card.NameFromIndex(i).empty(); ++i)
            points.push_back(static_cast<double>(ParseSpiceNumber(card.GetToken(i))));
    } else if (kind == "DEC" || kind == "OCT" || kind == "LIN") {
        const double count = static_cast<double>(ParseSpiceNumber(card.GetToken(at + 1)));
        const double start = static_cast<double>(ParseSpiceNumber(card.GetToken(at + 2)));
        const double stop = static_cast<double>(ParseSpiceNumber(card.GetToken(at + 3)));
        const bool linear = kind == "LIN";
        // DEC and OCT multiply from start, so they need start > 0; the negated comparisons also
        // refuse a NaN count, start or stop.
        if (!(count >= 1 && count <= kMaxPoints) || !(stop >= start) || (!linear && !(start > 0)))
            Refuse("a sweep needs a number of points and a start below its stop", line);
        // n points per decade or octave: DEC 10 10m 100 multiplies by 10^0.1, giving 10m, about
        // 12.6m, ..., 100, which is 41 points over four decades; LIN ignores the ratio.
        const double ratio = kind == "DEC" ? std::pow(10.0, 1 / count) : std::pow(2.0, 1 / count);
        // LIN n puts points on both ends: LIN 3 0 10 steps by 5 to give 0, 5, 10; with one point
        // the step is 0 and the loop stops after start.
        const double step = count > 1 ? (stop - start) / (count - 1) : 0;
        // The 1e-9 margin keeps a last point that rounding leaves just above stop; the size test
        // ends the loop once one point too many is held, and the check below refuses that.
        for (double value = start; value <= stop * (1 + 1e-9) && points.size() <= kMaxPoints;
             value = linear ? value + step : value * ratio) {
            points.push_back(value);
            if (linear && step == 0) break;
        }
    } else {
        Refuse("the sweep " + card.GetToken(at) + " is not supported", line);
    }
    if (points.empty() || points.size() > kMaxPoints)
        Refuse("a sweep of 1 to " + std::to_string(kMaxPoints) + " points is needed", line);
    return points;
}

// The card of a top-level device by name (letter case ignored); none when there is no such card.
std::string* FindDevice(std::vector<std::string>& lines, const std::string& name) {
    // Depth counts open .subckt cards, so a device of the same name inside a definition is not
    // taken.
    int depth = 0;
    for (std::string& line : lines) {
        const std::string word = LowerCase(FirstWord(line));
        depth += word == ".subckt" ? 1 : word == ".ends" ? -1 : 0;
        if (depth == 0 && word == LowerCase(name)) return &line;
    }
    return nullptr;
}

// The source's DC value becomes the swept value: "V3 a b 20 AC 1" -> "V3 a b DC {swept_value} AC 1".
void SweepSourceValue(std::string& line) {
    TSpiceCard card;
    card.ParseLine(line);
    // Token 3 is the one after the device name and its two nodes.
    int value = 3;
    // An explicit DC keyword and then a bare value after it are removed, so "V3 a b 20" and "V3 a
    // b DC 20" both end up with a single DC {swept_value}; a NAME=VALUE token there is kept.
    if (SameText(card.GetToken(value), "DC")) card.Delete(value);
    if (IsSpiceValue(card.GetToken(value)) && card.NameFromIndex(value).empty()) card.Delete(value);
    card.Insert(std::min(value, card.Count()), "DC");
    card.Insert(value + 1, "{" + std::string(kSweptValue) + "}");
    line = card.JoinTokens();
}

// .save all @r1[i] ... names each point's own device currents; node voltages and branches are in "all".
std::string SaveEveryPoint(const std::string& line, std::size_t points) {
    TSpiceCard card;
    card.ParseLine(line);
    // Only @ vectors are copied, once per point; other saved names are dropped, since "all"
    // already keeps the node voltages and branches of every point.
    std::string save = ".save all";
    for (int i = 1; i < card.Count(); ++i) {
        const std::string& name = card.GetToken(i);
        if (!name.starts_with('@') || name.size() < 2) continue;
        // "@r1[i]" -> "@r.x_point1.r1[i]"; "@r.x1.r1[i]" -> "@r.x_point1.x1.r1[i]"
        const bool nested = name.size() > 2 && name[2] == '.';
        for (std::size_t k = 1; k <= points; ++k)
            save += " @" + std::string(1, name[1]) + "." + std::string(kPointInstance) + std::to_string(k) +
                    "." + name.substr(nested ? 3 : 1);
    }
    return save;
}

// One swept analysis found by FindSweep: the line of its card, the sweep reported to the caller,
// the parameter the point subcircuit declares, and the card that replaces the sweep line.
struct SweepCard {
    std::size_t line = 0;
    PointSweep sweep;
    std::string parameter; // of the point subcircuit
    std::string analysis;  // what each point runs
};

// The swept analysis of the deck, if any; its only analysis.
std::optional<SweepCard> FindSweep(const EngineDeck& deck) {
    std::optional<SweepCard> found;
    std::string others;
    TSpiceCard card;
    for (std::size_t i = 0; i < deck.lines.size(); ++i) {
        const std::string word = LowerCase(FirstWord(deck.lines[i]));
        if (!IsAnalysis(word)) continue;
        card.ParseLine(deck.lines[i]);
        const int parameter = card.IndexOfName("PARAM"), device = card.IndexOfName("DEVICE");
        // A .DC sweep names a subcircuit parameter directly, and each point is an operating point;
        // its scale has no physical type.
        if (word == ".dc" && parameter >= 0) {
            found = SweepCard{i,
                              {"dc", card.ValueFromIndex(parameter), "PT_NONE",
                               SweepPoints(card, parameter + 1, deck.lines[i])},
                              card.ValueFromIndex(parameter),
                              ".op"};
        } else if (word == ".ac" && device >= 0) {
            // An AC sweep runs each point at the single frequency F, written as a one-point linear
            // sweep; the source's value becomes the parameter swept_value, and its type is set
            // later in ExpandPointSweep.
            const std::string frequency = NumberText(static_cast<double>(ParseSpiceNumber(card.Value("F"))));
            found = SweepCard{
                i,
                {"ac", card.ValueFromIndex(device), "", SweepPoints(card, device + 1, deck.lines[i])},
                std::string(kSweptValue),
                ".ac lin 1 " + frequency + " " + frequency};
        } else {
            // Other analyses are remembered only to refuse a mix with a sweep; a deck with only
            // such analyses returns none.
            others = deck.lines[i];
        }
    }
    if (found && !others.empty())
        Refuse("a swept analysis must be the deck's only analysis", deck.lines[found->line]);
    return found;
}

// "x_point3.out" is "out" of point 3; "v.x_point3.v1#branch" "v1#branch"; "@i.x_point3.i1[current]"
// "@i1[current]"; "v.x_point3.x1.v1#branch" "v.x1.v1#branch". Point 0: no point's vector.
std::pair<std::size_t, std::string> OutsidePoint(std::string_view name) {
    // A leading @ is held aside and put back in front of the result.
    const std::string_view at = name.starts_with('@') ? "@" : "";
    std::string_view rest = name.substr(at.size());
    std::string_view device; // "v." of a device's vector
    // A one-letter prefix and dot such as "v." belongs to a device vector; it is put back only
    // when the inner name is nested.
    if (rest.size() > 2 && rest[1] == '.') {
        device = rest.substr(0, 2);
        rest.remove_prefix(2);
    }
    if (!rest.starts_with(kPointInstance)) return {0, {}};
    rest.remove_prefix(kPointInstance.size());
    const std::size_t dot = rest.find('.');
    std::size_t point = 0;
    // Digits up to the dot form the point number; no digits, a non-digit, or a number past
    // kMaxPoints gives point 0, which GatherPointSweep skips.
    for (std::size_t i = 0; i < std::min(dot, rest.size()); ++i) {
        if (!IsDigit(rest[i]) || point > kMaxPoints) return {0, {}};
        point = point * 10 + static_cast<std::size_t>(rest[i] - '0');
    }
    if (dot == std::string_view::npos) return {0, {}};
    const std::string_view inner = rest.substr(dot + 1);
    // a device right inside the point is a top-level device once the point is gone
    const bool nested = inner.substr(0, inner.find('[')).find('.') != std::string_view::npos;
    return {point, std::string(at) + std::string(nested ? device : "") + std::string(inner)};
}

} // namespace

std::optional<PointSweep> ExpandPointSweep(EngineDeck& deck) {
    std::optional<SweepCard> sweep = FindSweep(deck);
    if (!sweep) return std::nullopt;
    std::vector<std::string>& lines = deck.lines;
    if (sweep->sweep.kind == "ac") {
        // The swept device must be a top-level card starting with V or I; with no such card the
        // letter stays 0 and the sweep is refused.
        std::string* source = FindDevice(lines, sweep->sweep.scale);
        const char letter = source ? UpperChar(LowerCase(FirstWord(*source))[0]) : 0;
        if (letter != 'V' && letter != 'I')
            Refuse("the swept device is not a voltage or current source of the deck", lines[sweep->line]);
        sweep->sweep.physicalType = letter == 'V' ? "PT_VOLT" : "PT_AMP";
        // The source is rewritten before the deck is split, so the card moved into the subcircuit
        // already reads its value from swept_value.
        SweepSourceValue(*source);
    }
    const std::size_t points = sweep->sweep.points.size();
    std::vector<std::string> body, rest;
    int depth = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string word = LowerCase(FirstWord(lines[i]));
        const bool card = i > 0 && depth == 0 && !word.empty() && word[0] != '.' && word[0] != '*';
        depth += word == ".subckt" ? 1 : word == ".ends" ? -1 : 0;
        // The sweep line becomes the per-point analysis and .save cards are widened to every
        // point, each staying in its place among the kept lines.
        if (i == sweep->line)
            rest.push_back(sweep->analysis);
        else if (word == ".save")
            rest.push_back(SaveEveryPoint(lines[i], points));
        else
            (card ? body : rest).push_back(std::move(lines[i]));
    }
    lines = {std::move(rest.front())}; // the title
    // The parameter defaults to 0; each instance below overrides it.
    lines.push_back(".subckt " + std::string(kPointSubckt) + " params: " + sweep->parameter + "=0");
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back(".ends " + std::string(kPointSubckt));
    // Instance k+1 carries point k, so x_point3 holds the third value; OutsidePoint relies on this
    // numbering.
    for (std::size_t k = 0; k < points; ++k)
        lines.push_back(std::string(kPointInstance) + std::to_string(k + 1) + " " +
                        std::string(kPointSubckt) + " params: " + sweep->parameter + "=" +
                        NumberText(sweep->sweep.points[k]));
    // The remaining dot cards, subcircuit definitions and comments follow the instances, in their
    // first order.
    lines.insert(lines.end(), rest.begin() + 1, rest.end());
    return std::move(sweep->sweep);
}

void GatherPointSweep(std::vector<ResultGroup>& groups, const PointSweep& sweep) {
    if (groups.empty()) return;
    // The scale vector holds the swept values themselves.
    ResultGroup gathered{sweep.kind, {{sweep.scale, sweep.physicalType, false, -1, sweep.points}}};
    std::map<std::string, std::size_t> index; // name -> position in gathered
    const std::size_t points = sweep.points.size();
    for (const ResultVector& vector : groups.front().vectors) {
        const auto [point, name] = OutsidePoint(vector.name);
        // Only single-value vectors of a point in range are taken; the engine's own scale and
        // anything outside the points are dropped.
        if (point < 1 || point > points || vector.Points() != 1) continue;
        // The first point seen for a name creates its vector, filled with NaN so that a point
        // without a value stays marked as missing; complex vectors take two doubles per point.
        auto [entry, added] = index.try_emplace(name, gathered.vectors.size());
        if (added)
            gathered.vectors.push_back({name, vector.physicalType, vector.complex, 0,
                                        std::vector<double>((vector.complex ? 2 : 1) * points,
                                                            std::numeric_limits<double>::quiet_NaN())});
        ResultVector& target = gathered.vectors[entry->second];
        // Point p's values go to offset size × (p − 1): a complex value of point 3 fills doubles 4
        // and 5.
        std::copy(vector.values.begin(), vector.values.end(),
                  target.values.begin() + static_cast<std::ptrdiff_t>(vector.values.size() * (point - 1)));
    }
    // All groups are replaced by the gathered one.
    groups = {std::move(gathered)};
}

} // namespace corvane::standin
