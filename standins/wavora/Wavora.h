// Stand-in of the host's waveform viewer module ("Wavora.dll"; libWavora.so here): waveform documents, each
// a collection of charts, each chart a set of waves of points. The host loads the module into its process;
// the plug-in finds the exports among the modules already loaded.
#pragma once

#include "host/api/WaveformInterfaces.h"
#include "standins/host/StandInCom.h"
#include "standins/wavora/LoadProgress.h"
#include "standins/wavora/PointStore.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

// What the viewer noted: one line per call of a method it does not offer.
std::vector<std::string>& ViewerLog();
// Answers a method the viewer does not offer: a failing status and a note in the log.
HResult NotAvailable(std::string_view interfaceName, int method);

class TWave : public TComObject<IWavoraWave> {
public:
    HResult BeginPoints() override;
    HResult AddPoint(double xReal, double xImaginary, double yReal, double yImaginary) override;
    HResult Method1() override { return NotAvailable("IWavoraWave", 1); }
    HResult Method2() override { return NotAvailable("IWavoraWave", 2); }
    HResult Method3() override { return NotAvailable("IWavoraWave", 3); }
    HResult Method4() override { return NotAvailable("IWavoraWave", 4); }
    HResult Method5() override { return NotAvailable("IWavoraWave", 5); }
    HResult Method6() override { return NotAvailable("IWavoraWave", 6); }
    HResult Method7() override { return NotAvailable("IWavoraWave", 7); }

    std::string Name;
    std::string Unit;
    bool Hidden = false;
    bool Complex = false;
    int BeginCount = 0;
    TPointStore Points;
    std::shared_ptr<TLoadCounter> Loading; // of its document; none for a wave of no document
};

class TChart : public TComObject<IWavoraChart> {
public:
    explicit TChart(std::string title) : Title(std::move(title)) {}
    HResult EndUpdate() override;
    HResult SetXAxis(const WideString& name, const WideString& unit, bool logarithmic, double minimum,
                     double maximum) override;
    HResult AddWave(const WideString& name, std::int32_t reserved1, bool hidden, std::int32_t reserved2,
                    bool complex, const WideString& unit, std::int32_t& index) override;
    HResult GetWave(std::int32_t index, IWavoraWave** wave) override;
    HResult Method3() override { return NotAvailable("IWavoraChart", 3); }
    HResult Method5() override { return NotAvailable("IWavoraChart", 5); }
    HResult Method6() override { return NotAvailable("IWavoraChart", 6); }
    HResult Method7() override { return NotAvailable("IWavoraChart", 7); }
    HResult Method8() override { return NotAvailable("IWavoraChart", 8); }
    HResult Method9() override { return NotAvailable("IWavoraChart", 9); }
    HResult Method10() override { return NotAvailable("IWavoraChart", 10); }
    HResult Method11() override { return NotAvailable("IWavoraChart", 11); }
    HResult Method12() override { return NotAvailable("IWavoraChart", 12); }
    HResult Method13() override { return NotAvailable("IWavoraChart", 13); }
    HResult Method14() override { return NotAvailable("IWavoraChart", 14); }
    HResult Method15() override { return NotAvailable("IWavoraChart", 15); }
    HResult Method16() override { return NotAvailable("IWavoraChart", 16); }
    HResult Method17() override { return NotAvailable("IWavoraChart", 17); }
    HResult Method18() override { return NotAvailable("IWavoraChart", 18); }
    HResult Method19() override { return NotAvailable("IWavoraChart", 19); }

    std::string Title;
    std::string XName;
    std::string XUnit;
    bool XLogarithmic = false;
    double XMinimum = 0;
    double XMaximum = 0;
    int EndUpdateCount = 0;
    std::vector<ComPtr<TWave>> Waves;
    std::shared_ptr<TLoadCounter> Loading;
};

// A save given up because the caller's check said so.
struct ESaveCancelled {};
// Asked between blocks of a long write; true gives the write up.
using TCancelCheck = std::function<bool()>;

// One waveform document, known by its path.
class TChartCollection : public TComObject<IWavoraChartCollection> {
public:
    explicit TChartCollection(std::string path) : Path(std::move(path)) {}
    HResult SelectGroup(std::int32_t mode, const WideString& groupName) override;
    HResult CreateChart(const WideString& title, std::int32_t reserved1, std::int32_t kind,
                        std::int32_t reserved2, IWavoraChart** chart) override;
    HResult AddChart(IWavoraChart* chart) override;
    HResult Method1() override { return NotAvailable("IWavoraChartCollection", 1); }
    HResult Method4() override { return NotAvailable("IWavoraChartCollection", 4); }
    HResult Method5() override { return NotAvailable("IWavoraChartCollection", 5); }
    HResult Method6() override { return NotAvailable("IWavoraChartCollection", 6); }
    HResult Method7() override { return NotAvailable("IWavoraChartCollection", 7); }
    HResult Method8() override { return NotAvailable("IWavoraChartCollection", 8); }
    HResult Method9() override { return NotAvailable("IWavoraChartCollection", 9); }
    HResult Method10() override { return NotAvailable("IWavoraChartCollection", 10); }
    HResult Method11() override { return NotAvailable("IWavoraChartCollection", 11); }
    HResult Method12() override { return NotAvailable("IWavoraChartCollection", 12); }

    // Writes the document to its path as JSON, every chart as an image beside it ("<path>.<n>.svg", n from
    // 1) and the viewer page (ViewerPagePath); gives the image paths. Raises EPlatformError, or
    // ESaveCancelled when cancelled says so between blocks.
    std::vector<std::string> Save(const TCancelCheck& cancelled = {}) const;

    std::string Path;
    std::vector<ComPtr<TChart>> Charts; // as created
    int AddedCharts = 0;
    std::vector<std::string> SelectedGroups;
    std::shared_ptr<TLoadCounter> Loading = std::make_shared<TLoadCounter>();
};

// The interactive viewer page of a document: DECK.html for DECK.sdf.
std::string ViewerPagePath(const std::string& documentPath);

// Opens the document of a path (the open one when there is one) and makes it current.
ComPtr<TChartCollection> OpenChartCollection(const std::string& path);
// The viewer forgets the document; references held elsewhere stay valid.
void CloseChartCollection(const TChartCollection& collection);

// The document as JSON: {"charts": [{"title", "x": {name, unit, log, min, max}, "waves": [...]}]}.
std::string ChartCollectionJson(const TChartCollection& collection);

} // namespace corvane::standin

extern "C" {
// The open document whose path equals path (letter case ignored), or none.
void WavoraAPI_GetChartCollectionByFilename(corvane::IWavoraChartCollection** collection, const char* path);
// The document opened last, or none.
void WavoraAPI_GetCurrentChartCollection(corvane::IWavoraChartCollection** collection);
}
