// The host's waveform viewer: a waveform document holds charts, a chart holds waves of points.
#pragma once

#include "host/api/Com.h"

#include <cstdint>

namespace corvane {

struct IWavoraWave : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1020, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x20}};
    // Called once before the points are added.
    virtual HResult BeginPoints() = 0;
    virtual HResult AddPoint(double xReal, double xImaginary, double yReal, double yImaginary) = 0;

protected:
    ~IWavoraWave() = default;
};

struct IWavoraChart : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1021, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x21}};
    // Called when all waves of the chart are added.
    virtual HResult EndUpdate() = 0;
    virtual HResult SetXAxis(const WideString& name, const WideString& unit, bool logarithmic, double minimum,
                             double maximum) = 0;
    virtual HResult AddWave(const WideString& name, std::int32_t reserved1, bool hidden,
                            std::int32_t reserved2, bool complex, const WideString& unit,
                            std::int32_t& index) = 0;
    virtual HResult GetWave(std::int32_t index, IWavoraWave** wave) = 0;

protected:
    ~IWavoraChart() = default;
};

// A waveform document open in the host.
struct IWavoraChartCollection : IUnknown {
    static constexpr Guid kIid = {
        0x268D0F49, 0x2BAF, 0x412C, {0xB0, 0xDC, 0xB7, 0xB1, 0x8A, 0xCB, 0x91, 0xE1}};
    virtual HResult SelectGroup(std::int32_t mode, const WideString& groupName) = 0;
    virtual HResult CreateChart(const WideString& title, std::int32_t reserved1, std::int32_t kind,
                                std::int32_t reserved2, IWavoraChart** chart) = 0;
    virtual HResult AddChart(IWavoraChart* chart) = 0;

protected:
    ~IWavoraChartCollection() = default;
};

} // namespace corvane
