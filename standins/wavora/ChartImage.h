// Charts drawn as SVG images for people: the chart's layout with engineering-unit ticks, one colour per curve
// and a legend.
#pragma once

#include "standins/wavora/ChartLayout.h"

#include <string>

namespace corvane::standin {

// "1m", "10k", "2.5u", "0".
std::string EngineeringText(double value);
// "#rrggbb" of the n-th legend entry of a chart.
std::string WaveColour(std::size_t visibleIndex);
std::string ChartSvg(const TChartLayout& layout);

} // namespace corvane::standin
