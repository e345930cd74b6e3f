// Analyses of the Corvane dialect that sweep what ngspice cannot: a parameter (".DC PARAM=name LIST a b c")
// and the DC value of a source under an AC analysis at one frequency (".AC DEVICE=V3 DEC 10 10m 100 F=1meg").
// ngspice runs all points at once: the deck's top-level cards become a subcircuit, instanced once per point
// with the swept value, under an operating point or an AC analysis at that frequency; the results come back
// as one group whose scale is the swept value.
#pragma once

#include "standins/simulator/CorvaneDialect.h"
#include "standins/simulator/ResultStore.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::standin {

struct PointSweep {
    std::string kind;         // of the group: "dc" or "ac"
    std::string scale;        // the swept parameter or device, which names the group's scale
    std::string physicalType; // of the scale
    std::vector<double> points;
};

// The points: "LIST a b ...", or "DEC n start stop", "OCT n start stop" (n a decade, an octave), "LIN n start
// stop" (n in all).
// Rewrites a deck whose analysis is such a sweep; none when it has none. Raises std::invalid_argument,
// naming the card, for a sweep it cannot run: another analysis beside it, an unknown sweep kind or device,
// more than 1000 points.
std::optional<PointSweep> ExpandPointSweep(EngineDeck& deck);

// The engine's group of all points gathered into the sweep's group, each vector named as without the sweep.
void GatherPointSweep(std::vector<ResultGroup>& groups, const PointSweep& sweep);

} // namespace corvane::standin
