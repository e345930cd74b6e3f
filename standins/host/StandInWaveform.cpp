#include "standins/host/StandInWaveform.h"

#include "support/Utf16.h"

namespace corvane::standin {

HResult TWave::BeginPoints() {
    // Only counts the call, and earlier points are not cleared, so the points of repeated passes
    // collect in Points.
    ++BeginCount;
    return kOk;
}

HResult TWave::AddPoint(double xReal, double xImaginary, double yReal, double yImaginary) {
    Points.push_back({xReal, xImaginary, yReal, yImaginary});
    return kOk;
}

HResult TChart::EndUpdate() {
    ++EndUpdateCount;
    return kOk;
}

HResult TChart::SetXAxis(const WideString& name, const WideString& unit, bool logarithmic, double minimum,
                         double maximum) {
    XName = WideToUtf8(name);
    XUnit = WideToUtf8(unit);
    XLogarithmic = logarithmic;
    XMinimum = minimum;
    XMaximum = maximum;
    return kOk;
}

// The unnamed integer arguments are ignored. index is the wave's position before it is appended,
// so the first wave gets 0.
HResult TChart::AddWave(const WideString& name, std::int32_t, bool hidden, std::int32_t, bool complex,
                        const WideString& unit, std::int32_t& index) {
    auto wave = Make<TWave>();
    wave->Name = WideToUtf8(name);
    wave->Unit = WideToUtf8(unit);
    wave->Hidden = hidden;
    wave->Complex = complex;
    index = static_cast<std::int32_t>(Waves.size());
    Waves.push_back(wave);
    return kOk;
}

HResult TChart::GetWave(std::int32_t index, IWavoraWave** wave) {
    return GiveItem(Waves, index, wave);
}

HResult TChartCollection::SelectGroup(std::int32_t, const WideString& groupName) {
    // Group names are kept in call order, duplicates included, and the group index is ignored.
    SelectedGroups.push_back(WideToUtf8(groupName));
    return kOk;
}

HResult TChartCollection::CreateChart(const WideString& title, std::int32_t, std::int32_t, std::int32_t,
                                      IWavoraChart** chart) {
    if (!chart) return kUnexpected;
    auto created = Make<TChart>(WideToUtf8(title));
    Charts.push_back(created);
    return Give(created, chart);
}

HResult TChartCollection::AddChart(IWavoraChart* chart) {
    // Only counts the call. Unlike CreateChart, the chart is not kept in Charts.
    if (!chart) return kUnexpected;
    ++AddedCharts;
    return kOk;
}

} // namespace corvane::standin
