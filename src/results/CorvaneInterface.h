// Bringing the simulator's result groups into the host's waveform document, through the simulator's results
// library: one chart per new group, one wave per vector.
#pragma once

#include "host/api/HostInterfaces.h"
#include "host/api/WaveformInterfaces.h"
#include "results/ResultsLibraryAbi.h"
#include "results/WaveManager.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr char kResultsInitFailedText[] = "Failed to initialise Corvane interface";
inline constexpr char kNoNewResultsText[] = "No new Corvane/Quellin simulation results available";

// The name of the library's error code with a colon, padded with blanks to 29 columns, then its description.
std::string ResultsErrorText(int code);
// "V" for "PT_VOLT" (letter case ignored); empty for types without a unit.
std::string_view PhysicalTypeUnit(std::string_view physicalType);
// The chart title of a group: "Corvane Transient Analysis" for tran1; the group name when none fits.
std::string AnalysisTitle(std::string_view group);
bool IsAcGroup(std::string_view group);
// Natural order of wave names (V(2) before V(10)); 0 for texts equal without regard to case.
int NaturalCompare(std::string_view a, std::string_view b);

// Loads the library from the installation's bin directory, once per process; nothing happens without a
// valid installation.
void LoadResultsLibrary();
void FreeResultsLibrary();
// The initialised function table, or none after reporting why to the message target; a failed initialisation
// is tried again at the next call.
const srd::FunctionTable* GetResultsTable(IHostProject* messageTarget);

// One SRD_VectorInfo record of the library.
class TVectorInfoRecord {
public:
    explicit TVectorInfoRecord(const unsigned char* bytes) : bytes_(bytes) {}
    std::int32_t XIndex() const;
    std::string_view Name() const;
    bool HasX() const;
    std::string_view PhysicalType() const;

private:
    const unsigned char* bytes_;
};

// The vector infos of one group ordered by wave name; of two vectors with the same wave name only the first
// in library order stays.
class TSortedVectorInfoList {
public:
    struct TEntry {
        std::string WaveName;
        TVectorInfoRecord Info;
    };
    TSortedVectorInfoList(const srd::VectorInfoList& infos, const TWaveNameManager& waveNames);
    const std::vector<TEntry>& Entries() const { return entries_; }

private:
    std::vector<TEntry> entries_;
};

// The values of one vector, owned by the library until freed with its destroyData.
class TVectorData {
public:
    TVectorData(const srd::FunctionTable& table, srd::Handle handle, const unsigned char* bytes);
    TVectorData(const TVectorData&) = delete;
    TVectorData& operator=(const TVectorData&) = delete;
    ~TVectorData();

    std::int32_t Points() const { return points_; }
    bool IsComplex() const { return dataType_ == srd::kComplexData; }
    // Point i as real and imaginary part; data of an unknown type gives 0.
    double Real(std::int32_t i) const;
    double Imaginary(std::int32_t i) const;
    // Points [first, first + count) into real and imaginary, each of count values, in one go.
    void ReadPoints(std::int32_t first, std::int32_t count, double* real, double* imaginary) const;

private:
    double Value(std::size_t index) const;

    const srd::FunctionTable& table_;
    srd::Handle handle_;
    const unsigned char* bytes_;
    const unsigned char* values_ = nullptr;
    std::int32_t points_ = 0;
    std::int32_t dataType_ = srd::kRealData;
};

// One use of the results library: created for the group list before a run or for the loading after it.
class TcvInterfaceWrapper {
public:
    explicit TcvInterfaceWrapper(IHostProject* messageTarget);
    // With a table of the caller's, for a library bound elsewhere.
    TcvInterfaceWrapper(IHostProject* messageTarget, const srd::FunctionTable* table);
    TcvInterfaceWrapper(const TcvInterfaceWrapper&) = delete;
    TcvInterfaceWrapper& operator=(const TcvInterfaceWrapper&) = delete;
    ~TcvInterfaceWrapper();

    bool Connect();
    void Disconnect();
    // The group names other than "global", in library order; empty when not connected.
    void ListGroups(std::vector<std::string>& groups);
    // Loads every group that is not among groupsBefore into the waveform document open at resultsPath, named
    // by the graph labels of the deck. False with an error text when there was nothing to load or the
    // simulator went away; false with an empty text when the document or the group list is missing.
    bool LoadNewResults(const std::string& resultsPath, const std::string& deckPath, std::string& errorText,
                        const std::vector<std::string>& groupsBefore);

    const TWaveNameManager& WaveNames() const { return waveNames_; }

private:
    template <typename Fn> Fn Function(srd::TableEntry entry) const {
        return reinterpret_cast<Fn>(table_->Entries[entry]);
    }
    bool ReadGroupNames(std::vector<std::string>& groups) const;
    void LoadGroup(const std::string& group);
    void FillChart(const std::string& group, const ComPtr<IWavoraChart>& chart);
    void AddWave(IWavoraChart& chart, const TVectorInfoRecord& info, const TVectorData& x,
                 const TVectorData& y);

    const srd::FunctionTable* table_;
    srd::Handle handle_ = 0;
    ComPtr<IWavoraChartCollection> document_;
    TWaveNameManager waveNames_;
};

} // namespace corvane
