// The host's waveform viewer: a waveform document holds charts, a chart holds waves of points. Each method
// sits at the viewer's own method number (counted from 1 after the three of IUnknown); MethodN fills a number
// the plug-in never calls.
#pragma once

#include "host/api/Com.h"

#include <cstdint>

namespace corvane {

struct IWavoraWave : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1020, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x20}};
    virtual HResult Method1() = 0;
    virtual HResult Method2() = 0;
    virtual HResult Method3() = 0;
    virtual HResult Method4() = 0;
    virtual HResult Method5() = 0;
    virtual HResult Method6() = 0;
    virtual HResult Method7() = 0;
    virtual HResult AddPoint(double xReal, double xImaginary, double yReal, double yImaginary) = 0;
    // Called once before the points are added.
    virtual HResult BeginPoints() = 0;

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
    virtual HResult Method3() = 0;
    virtual HResult AddWave(const WideString& name, std::int32_t reserved1, bool hidden,
                            std::int32_t reserved2, bool complex, const WideString& unit,
                            std::int32_t& index) = 0;
    virtual HResult Method5() = 0;
    virtual HResult Method6() = 0;
    virtual HResult Method7() = 0;
    virtual HResult Method8() = 0;
    virtual HResult Method9() = 0;
    virtual HResult Method10() = 0;
    virtual HResult Method11() = 0;
    virtual HResult Method12() = 0;
    virtual HResult Method13() = 0;
    virtual HResult Method14() = 0;
    virtual HResult Method15() = 0;
    virtual HResult Method16() = 0;
    virtual HResult Method17() = 0;
    virtual HResult Method18() = 0;
    virtual HResult Method19() = 0;
    virtual HResult GetWave(std::int32_t index, IWavoraWave** wave) = 0;

protected:
    ~IWavoraChart() = default;
};

// A waveform document open in the host.
struct IWavoraChartCollection : IUnknown {
    static constexpr Guid kIid = {
        0x268D0F49, 0x2BAF, 0x412C, {0xB0, 0xDC, 0xB7, 0xB1, 0x8A, 0xCB, 0x91, 0xE1}};
    virtual HResult Method1() = 0;
    virtual HResult SelectGroup(std::int32_t mode, const WideString& groupName) = 0;
    virtual HResult CreateChart(const WideString& title, std::int32_t reserved1, std::int32_t kind,
                                std::int32_t reserved2, IWavoraChart** chart) = 0;
    virtual HResult Method4() = 0;
    virtual HResult Method5() = 0;
    virtual HResult Method6() = 0;
    virtual HResult Method7() = 0;
    virtual HResult Method8() = 0;
    virtual HResult Method9() = 0;
    virtual HResult Method10() = 0;
    virtual HResult Method11() = 0;
    virtual HResult Method12() = 0;
    virtual HResult AddChart(IWavoraChart* chart) = 0;

protected:
    ~IWavoraChartCollection() = default;
};

} // namespace corvane
