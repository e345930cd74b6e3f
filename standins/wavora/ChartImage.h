// Charts drawn as SVG images for people: axes with engineering-unit ticks, one colour per visible wave and a
// legend; AC charts get a logarithmic frequency axis, with magnitude in dB and phase in degrees.
#pragma once

#include "standins/wavora/Wavora.h"

#include <string>

namespace corvane::standin {

// "1m", "10k", "2.5u", "0".
std::string EngineeringText(double value);
// "#rrggbb" of the n-th visible wave of a chart.
std::string WaveColour(std::size_t visibleIndex);
std::string ChartSvg(const TChart& chart);

} // namespace corvane::standin
