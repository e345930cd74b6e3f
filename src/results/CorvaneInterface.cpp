/*
 * Loads the results library from the installation's bin folder, fills its function table once, and
 * uses it to copy analysis results from the running simulator into charts of a host chart
 * document. TcvInterfaceWrapper holds the table and a connection handle: Connect must succeed
 * before ReadGroupNames or LoadNewResults can return anything. Each new group becomes one chart;
 * its x vector sets the axis, and every other vector with x values becomes a wave named through
 * waveNames_. TVectorInfoRecord and TVectorData read the library's raw records at fixed offsets,
 * and TVectorData hands its buffer back to the library when destroyed. A closed connection is
 * raised as EConnectionLost and caught at LoadNewResults, which ends loading with an error text.
 */
#include "results/CorvaneInterface.h"

#include "host/Messages.h"
#include "host/api/HostExports.h"
#include "netlist/SpiceNumbers.h"
#include "platform/DynamicLibrary.h"
#include "simulator/Installation.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace corvane {
namespace {

struct TErrorCode {
    std::string_view Name;
    std::string_view Description;
};

// The error code is used directly as an index, so entry n is the text for code n. Every name
// except the first ends with a colon.
constexpr std::array<TErrorCode, 20> kErrorCodes = {{
    {"SRDE_Ok", ""},
    {"SRDE_ConnectionClosed:", "Connection to Corvane is broken. Usually because Corvane is not running "},
    {"SRDE_BadHandle:", "An invalid handle was passed to an interface function "},
    {"SRDE_BadVectorData:", "Bad pointer to SRD_VectorData passed to destroyData "},
    {"SRDE_BadVersion:", "Interface version is not compatible "},
    {"SRDE_BadArgs:", "Arguments passed to interface function bad. "},
    {"SRDE_NoGroup:", "Group name passed does not exist"},
    {"SRDE_AllocFail:", "Allocation failed in Corvane "},
    {"SRDE_BadDivisionIndex:", "Division index out of range "},
    {"SRDE_BadOffset:", "Offset out ofrange "},
    {"SRDE_BadXVec:",
     "Request for X-values but vector does not have any x-values (aka 'reference' see notes)"},
    {"SRDE_NoVec:", "Vector name unknown "},
    {"SRDE_BadAlias:", "Alias could not be resolved "},
    {"SRDE_BadCommand:", "Bad command sent to Corvane. (internal error) "},
    {"SRDE_Exception:", "Corvane threw an exception while handling the interface request (internal error) "},
    {"SRDE_Unknown:", "unknown error (internal error) "},
    {"SRDE_UnexpectedReply:", "Unexpected reply from Corvane (internal error) "},
    {"SRDE_UnexpectedDataType:", "Interface returned an unexpected data type (internal error) "},
    {"SRDE_UnsupportedXDataType:",
     "Interface returned an unexpected data type for the x-values (internal error) "},
    {"SRDE_CVRDIF_Incompatible:", "Wrong version of cvrdif is being used for Corvane "},
}};
// Names are padded to this width so that the descriptions line up; a longer name is left as it is.
constexpr std::size_t kErrorNameColumns = 29;

struct TUnit {
    std::string_view PhysicalType;
    std::string_view Unit;
};
// Every other physical type has no unit.
constexpr TUnit kUnits[] = {{"PT_VOLT", "V"},   {"PT_AMP", "A"},   {"PT_SECOND", "s"},
                            {"PT_HERTZ", "Hz"}, {"PT_OHM", "Ohm"}, {"PT_WATT", "W"}};

struct TTitle {
    std::string_view Prefix;
    std::string_view Title;
};
// Tested in this order: the Quellin prefixes come before the shorter Corvane ones.
constexpr TTitle kTitles[] = {
    {"quellin_tran", "Quellin Transient Anaysis"},
    {"quellin_ac", "Quellin AC Analysis"},
    {"quellin_pop", "Quellin POP Analysis"},
    {"tran", "Corvane Transient Analysis"},
    {"ac", "Corvane AC Analysis"},
    {"dc", "Corvane DC Sweep"},
    {"noise", "Corvane Noise Analysis"},
    {"tf", "Corvane Transfer Function Analysis"},
};

// The "global" group is left out of group listings and is never loaded as a chart.
constexpr std::string_view kGlobalGroup = "global";

// A library call that reports the connection broken: the simulator went away while results were read.
class EConnectionLost : public std::runtime_error {
public:
    EConnectionLost() : std::runtime_error("connection to the simulator lost") {}
};

void ThrowIfConnectionLost(int code) {
    // Only a closed connection is raised. Other codes are left to the callers, which treat them as
    // missing data.
    if (code == srd::kConnectionClosed) throw EConnectionLost();
}

template <typename T> T ReadAt(const unsigned char* bytes, std::size_t offset) {
    T value;
    // memcpy reads a field from the raw record without needing an aligned, typed pointer into it.
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// One run of a wave name: digits, or other characters; blanks inside a run are skipped.
struct TRun {
    std::string Text;
    bool Digits = false;
};

bool IsBlank(char c) {
    // Only the space character counts as blank; tabs and other characters belong to runs.
    return c == ' ';
}

// Leading blanks are skipped, and nothing is returned once the text is exhausted. A run gathers
// lower-cased characters of one kind and passes over blanks inside it. For example, "v 12a" gives
// "v", "12" and "a", while "1 2" gives the single run "12".
std::optional<TRun> NextRun(std::string_view text, std::size_t& at) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at >= text.size()) return std::nullopt;
    TRun run{{}, IsDigit(text[at])};
    for (; at < text.size(); ++at) {
        if (IsBlank(text[at])) continue;
        if (IsDigit(text[at]) != run.Digits) break;
        run.Text += LowerChar(text[at]);
    }
    return run;
}

int CompareRuns(const TRun& a, const TRun& b) {
    // Digit runs compare by value: leading zeros are stripped, the shorter run is smaller, and
    // equal lengths compare character by character. For example, "007" against "10" compares "7"
    // with "10" and gives -1; "000" strips to empty.
    if (a.Digits && b.Digits) {
        const std::string_view x =
            std::string_view(a.Text).substr(std::min(a.Text.find_first_not_of('0'), a.Text.size()));
        const std::string_view y =
            std::string_view(b.Text).substr(std::min(b.Text.find_first_not_of('0'), b.Text.size()));
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
    }
    // Mixed or text runs compare as plain characters, so a digit run sorts before a lower-case
    // letter run.
    const int order = std::string_view(a.Text).compare(b.Text);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int CompareText(std::string_view a, std::string_view b) {
    // The last tie-break is a comparison of the upper-cased whole names.
    const int order = UpperCase(a).compare(UpperCase(b));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Library is empty until loaded; Table holds usable entries only once Initialised is true.
struct TResultsLibrary {
    std::optional<platform::DynamicLibrary> Library;
    srd::InitialiseInterfaceFn Initialise = nullptr;
    srd::FunctionTable Table{};
    bool Initialised = false;
};

TResultsLibrary& ResultsLibrary() {
    // One instance serves every wrapper in the process.
    static TResultsLibrary library;
    return library;
}

// The table as the library filled it, or the error code; a table lacking an entry the plug-in calls counts
// as a failed initialisation.
int InitialiseTable(TResultsLibrary& library) {
    // A missing initialise export is reported with the closed-connection code.
    if (!library.Initialise) return srd::kConnectionClosed;
    srd::FunctionTable table{};
    const std::int32_t version = srd::kInterfaceVersion;
    const std::int32_t reserved = 0;
    const int code = library.Initialise(&table, &version, &reserved);
    if (code != srd::kOk) return code;
    // The table is filled into a local copy and stored only when every one of the first
    // kUsedEntries entries is non-null.
    for (std::size_t entry = 0; entry < srd::kUsedEntries; ++entry)
        if (!table.Entries[entry]) return srd::kConnectionClosed;
    library.Table = table;
    return srd::kOk;
}

} // namespace

std::string ResultsErrorText(int code) {
    // For example, code 6 gives "SRDE_NoGroup:" padded to 29 columns followed by its description.
    if (code == srd::kOk) return std::string(kErrorCodes[0].Name);
    const auto padded = [](std::string_view name) {
        std::string text(name);
        text.resize(std::max(text.size(), kErrorNameColumns), ' ');
        return text;
    };
    // A code outside the table is reported as an unknown error with its number.
    if (code < 0 || static_cast<std::size_t>(code) >= kErrorCodes.size())
        return padded("SRDE_Unknown:") + "unknown error code " + std::to_string(code) + " (internal error) ";
    const TErrorCode& error = kErrorCodes[static_cast<std::size_t>(code)];
    return padded(error.Name) + std::string(error.Description);
}

std::string_view PhysicalTypeUnit(std::string_view physicalType) {
    // Unknown physical types give an empty unit.
    for (const TUnit& unit : kUnits)
        if (SameText(unit.PhysicalType, physicalType)) return unit.Unit;
    return {};
}

std::string AnalysisTitle(std::string_view group) {
    // The first matching prefix wins. For example, "tran1" gives "Corvane Transient Analysis", and
    // a group with no known prefix keeps its own name as the title.
    for (const TTitle& title : kTitles)
        if (StartsWithText(group, title.Prefix)) return std::string(title.Title);
    return std::string(group);
}

bool IsAcGroup(std::string_view group) {
    // Decides the AC flag that FillChart passes with the x axis.
    return StartsWithText(group, "quellin_ac") || StartsWithText(group, "ac");
}

int NaturalCompare(std::string_view a, std::string_view b) {
    // Names equal under SameText give 0, and an empty name sorts before any other. For example,
    // "v2" sorts before "v10": the runs "v" are equal, then "2" against "10" gives -1.
    if (SameText(a, b)) return 0;
    if (a.empty() != b.empty()) return a.empty() ? -1 : 1;
    std::size_t atA = 0;
    std::size_t atB = 0;
    for (;;) {
        const std::optional<TRun> runA = NextRun(a, atA);
        const std::optional<TRun> runB = NextRun(b, atB);
        if (!runA || !runB) {
            // The name whose runs last longer sorts after the other.
            if (runA.has_value() != runB.has_value()) return runA ? 1 : -1;
            break;
        }
        if (const int order = CompareRuns(*runA, *runB)) return order;
    }
    // Names whose runs all match, such as "v01" and "v1" or names differing only in blanks, are
    // ordered by the upper-cased comparison.
    return CompareText(a, b);
}

void LoadResultsLibrary() {
    TResultsLibrary& library = ResultsLibrary();
    // Nothing happens once a library is loaded or while the installation is invalid.
    if (library.Library || !InstallationValid(false)) return;
    // By its full path in the installation, so that no other folder can supply a library of that name;
    // PATH is left alone.
    library.Library = platform::DynamicLibrary::Load(GetBinDir() + srd::kLibraryFileName);
    // Initialise stays null when the load or the symbol lookup fails; InitialiseTable then reports
    // the closed-connection code.
    library.Initialise =
        library.Library
            ? reinterpret_cast<srd::InitialiseInterfaceFn>(library.Library->Symbol(srd::kInitialiseExport))
            : nullptr;
}

void FreeResultsLibrary() {
    // Replacing the whole record unloads the library and clears Initialised, so the next
    // GetResultsTable loads and initialises again.
    ResultsLibrary() = TResultsLibrary();
}

const srd::FunctionTable* GetResultsTable(IHostProject* messageTarget) {
    TResultsLibrary& library = ResultsLibrary();
    // Once initialised, the same table pointer is returned on every call. After a failure,
    // Initialised stays false, so the next call tries again and reports the two messages again.
    if (!library.Library) LoadResultsLibrary();
    if (library.Initialised) return &library.Table;
    const int code = InitialiseTable(library);
    if (code == srd::kOk) {
        library.Initialised = true;
        return &library.Table;
    }
    ReportMessage(messageTarget, MessageKind::Error, kResultsInitFailedText);
    ReportMessage(messageTarget, MessageKind::Error, ResultsErrorText(code));
    return nullptr;
}

std::int32_t TVectorInfoRecord::XIndex() const {
    return ReadAt<std::int32_t>(bytes_, srd::kXIndexOffset);
}

std::string_view TVectorInfoRecord::Name() const {
    const char* name = ReadAt<const char*>(bytes_, srd::kNameOffset);
    return name ? std::string_view(name) : std::string_view();
}

bool TVectorInfoRecord::HasX() const {
    return bytes_[srd::kHasXOffset] != 0;
}

std::string_view TVectorInfoRecord::PhysicalType() const {
    const char* type = reinterpret_cast<const char*>(bytes_ + srd::kPhysicalTypeOffset);
    // The field has a fixed size and is cut at the first NUL, if any, so it needs no terminator.
    return std::string_view(type, std::find(type, type + srd::kPhysicalTypeSize, '\0') - type);
}

TSortedVectorInfoList::TSortedVectorInfoList(const srd::VectorInfoList& infos,
                                             const TWaveNameManager& waveNames) {
    // A null record array leaves the list empty.
    if (!infos.Infos) return;
    for (std::int32_t i = 0; i < infos.Count; ++i) {
        // Records lie kVectorInfoSize bytes apart, starting at Infos.
        const TVectorInfoRecord info(infos.Infos + static_cast<std::size_t>(i) * srd::kVectorInfoSize);
        entries_.push_back({waveNames.GetWaveName(info.Name()), info});
    }
    // The stable sort keeps library order among equal names, so unique keeps the first of them.
    std::stable_sort(entries_.begin(), entries_.end(), [](const TEntry& a, const TEntry& b) {
        return NaturalCompare(a.WaveName, b.WaveName) < 0;
    });
    // Entries that NaturalCompare finds equal are reduced to one.
    const auto last = std::unique(entries_.begin(), entries_.end(), [](const TEntry& a, const TEntry& b) {
        return NaturalCompare(a.WaveName, b.WaveName) == 0;
    });
    entries_.erase(last, entries_.end());
}

TVectorData::TVectorData(const srd::FunctionTable& table, srd::Handle handle, const unsigned char* bytes)
    : table_(table), handle_(handle), bytes_(bytes) {
    // A null buffer leaves the vector with nothing to read and nothing to free.
    if (!bytes_) return;
    values_ = ReadAt<const unsigned char*>(bytes_, srd::kValuesOffset);
    // A negative point count is read as 0, and a null values pointer also forces 0 points, so the
    // readers never touch a null array.
    points_ = std::max(ReadAt<std::int32_t>(bytes_, srd::kPointsOffset), 0);
    dataType_ = ReadAt<std::int32_t>(bytes_, srd::kDataTypeOffset);
    if (!values_) points_ = 0;
}

TVectorData::~TVectorData() {
    // The buffer is returned through the library's destroy entry together with the handle it was
    // read with.
    if (bytes_) reinterpret_cast<srd::DestroyDataFn>(table_.Entries[srd::kDestroyData])(handle_, bytes_);
}

double TVectorData::Value(std::size_t index) const {
    return ReadAt<double>(values_, index * sizeof(double));
}

// Real data holds one double per point; complex data holds interleaved real and imaginary pairs,
// so point 3 of a complex vector reads doubles 6 and 7. Any other data type gives 0.
double TVectorData::Real(std::int32_t i) const {
    const auto point = static_cast<std::size_t>(i);
    if (dataType_ == srd::kRealData) return Value(point);
    return IsComplex() ? Value(2 * point) : 0.0;
}

double TVectorData::Imaginary(std::int32_t i) const {
    return IsComplex() ? Value(2 * static_cast<std::size_t>(i) + 1) : 0.0;
}

// Both output buffers must hold count values, and first plus count must stay within Points; the
// range is not checked here.
void TVectorData::ReadPoints(std::int32_t first, std::int32_t count, double* real, double* imaginary) const {
    const auto n = static_cast<std::size_t>(count);
    const std::size_t at = static_cast<std::size_t>(first);
    if (dataType_ == srd::kRealData) {
        std::memcpy(real, values_ + at * sizeof(double), n * sizeof(double));
        std::fill_n(imaginary, n, 0.0);
    } else if (IsComplex()) {
        for (std::size_t i = 0; i < n; ++i) {
            real[i] = Value(2 * (at + i));
            imaginary[i] = Value(2 * (at + i) + 1);
        }
    } else {
        std::fill_n(real, n, 0.0);
        std::fill_n(imaginary, n, 0.0);
    }
}

// The shared table may be null, and then Connect always fails.
TcvInterfaceWrapper::TcvInterfaceWrapper(IHostProject* messageTarget)
    : TcvInterfaceWrapper(messageTarget, GetResultsTable(messageTarget)) {}

TcvInterfaceWrapper::TcvInterfaceWrapper(IHostProject*, const srd::FunctionTable* table) : table_(table) {}

TcvInterfaceWrapper::~TcvInterfaceWrapper() {
    Disconnect();
}

bool TcvInterfaceWrapper::Connect() {
    // A second Connect while a handle is open is refused. A handle of 0 means not connected, so a
    // zero handle from the library counts as a failure.
    if (!table_ || handle_ != 0) return false;
    srd::Handle handle = 0;
    if (Function<srd::OpenConnectionFn>(srd::kOpenConnection)(nullptr, &handle) != srd::kOk || handle == 0)
        return false;
    handle_ = handle;
    return true;
}

void TcvInterfaceWrapper::Disconnect() {
    if (handle_ == 0) return;
    Function<srd::CloseConnectionFn>(srd::kCloseConnection)(handle_);
    handle_ = 0;
}

// Returns false when not connected or when the call fails. A missing list is a success with no
// groups, and null names are skipped.
bool TcvInterfaceWrapper::ReadGroupNames(std::vector<std::string>& groups) const {
    groups.clear();
    if (handle_ == 0) return false;
    const srd::GroupList* list = nullptr;
    if (Function<srd::GetGroupNamesFn>(srd::kGetGroupNames)(handle_, &list) != srd::kOk) return false;
    if (!list || !list->Names) return true;
    for (std::int32_t i = 0; i < list->Count; ++i)
        if (const char* name = list->Names[i]) groups.emplace_back(name);
    return true;
}

void TcvInterfaceWrapper::ListGroups(std::vector<std::string>& groups) {
    // The result is ignored; on failure the list is simply empty.
    ReadGroupNames(groups);
    std::erase_if(groups, [](const std::string& group) { return SameText(group, kGlobalGroup); });
}

// Only groups not named in groupsBefore (compared with SameText) and other than "global" are
// loaded. The result is false with an empty errorText when there is no document or the groups
// cannot be listed, false with the connection text when the link drops, and false with the
// no-new-results text when nothing was loaded.
bool TcvInterfaceWrapper::LoadNewResults(const std::string& resultsPath, const std::string& deckPath,
                                         std::string& errorText,
                                         const std::vector<std::string>& groupsBefore) {
    errorText.clear();
    document_ = GetChartCollectionByFilename(resultsPath);
    if (!document_) return false;
    waveNames_.LoadGraphLabels(deckPath);
    std::vector<std::string> groups;
    if (!ReadGroupNames(groups)) return false;
    const auto existedBefore = [&](const std::string& group) {
        return std::any_of(groupsBefore.begin(), groupsBefore.end(),
                           [&](const std::string& old) { return SameText(old, group); });
    };
    int loaded = 0;
    try {
        for (const std::string& group : groups) {
            if (SameText(group, kGlobalGroup) || existedBefore(group)) continue;
            LoadGroup(group);
            ++loaded;
        }
    } catch (const EConnectionLost&) {
        errorText = ResultsErrorText(srd::kConnectionClosed);
        return false;
    }
    if (loaded == 0) {
        errorText = kNoNewResultsText;
        return false;
    }
    // The group selected is the one named by the last name listed.
    Check(document_->SelectGroup(1, Utf8ToWide(groups.back())));
    return true;
}

void TcvInterfaceWrapper::LoadGroup(const std::string& group) {
    ComPtr<IWavoraChart> chart;
    Check(document_->CreateChart(Utf8ToWide(AnalysisTitle(group)), 0, 4, 0, chart.Put()));
    if (!chart) throw EHostError(kUnexpected);
    // The chart is added to the document before it is filled; EndUpdate is called on both the
    // normal and the lost-connection path.
    Check(document_->AddChart(chart.Get()));
    // A lost connection ends the chart's update as the normal path does; then the loading stops.
    try {
        FillChart(group, chart);
    } catch (const EConnectionLost&) {
        Check(chart->EndUpdate());
        throw;
    }
    Check(chart->EndUpdate());
}

void TcvInterfaceWrapper::FillChart(const std::string& group, const ComPtr<IWavoraChart>& chart) {
    const srd::Options options{};
    // A lost connection throws. Any other failure or a null buffer gives no data, and the vector
    // is built inside the optional, which frees its buffer on destruction.
    const auto readData = [&](std::string_view vector) -> std::optional<TVectorData> {
        const unsigned char* bytes = nullptr;
        const int code = Function<srd::GetVectorDataFn>(srd::kGetVectorData)(
            handle_, group.c_str(), std::string(vector).c_str(), &options, &bytes);
        ThrowIfConnectionLost(code);
        if (code != srd::kOk || !bytes) return std::nullopt;
        return std::optional<TVectorData>(std::in_place, *table_, handle_, bytes);
    };
    const srd::VectorInfoList* infos = nullptr;
    const int code = Function<srd::GetVectorInfoFn>(srd::kGetVectorInfo)(handle_, group.c_str(), nullptr,
                                                                         &options, &infos);
    ThrowIfConnectionLost(code);
    if (code == srd::kOk && infos && infos->Infos && infos->Count > 0) {
        // The x vector is named by the last vector that has x values.
        std::int32_t xIndex = -1;
        for (std::int32_t i = 0; i < infos->Count; ++i) {
            const TVectorInfoRecord info(infos->Infos + static_cast<std::size_t>(i) * srd::kVectorInfoSize);
            if (info.HasX()) xIndex = info.XIndex();
        }
        if (xIndex >= 0 && xIndex < infos->Count) {
            const TVectorInfoRecord xInfo(infos->Infos +
                                          static_cast<std::size_t>(xIndex) * srd::kVectorInfoSize);
            if (const std::optional<TVectorData> x = readData(xInfo.Name())) {
                // The range always includes 0; a complex x vector gives 0 to 0.
                double minimum = 0;
                double maximum = 0;
                if (!x->IsComplex())
                    for (std::int32_t i = 0; i < x->Points(); ++i) {
                        minimum = std::min(minimum, x->Real(i));
                        maximum = std::max(maximum, x->Real(i));
                    }
                Check(chart->SetXAxis(Utf8ToWide(xInfo.Name()),
                                      Utf8ToWide(PhysicalTypeUnit(xInfo.PhysicalType())), IsAcGroup(group),
                                      minimum, maximum));
                // Waves are added in natural order of their wave names, skipping "gnd" and vectors
                // without x values. The x vector is added last with itself as y, which makes it
                // hidden.
                const TSortedVectorInfoList sorted(*infos, waveNames_);
                for (const auto& entry : sorted.Entries()) {
                    if (SameText(entry.Info.Name(), "gnd") || !entry.Info.HasX()) continue;
                    if (const std::optional<TVectorData> y = readData(entry.Info.Name()))
                        AddWave(*chart.Get(), entry.Info, *x, *y);
                }
                AddWave(*chart.Get(), xInfo, *x, *x);
            }
        }
    }
}

void TcvInterfaceWrapper::AddWave(IWavoraChart& chart, const TVectorInfoRecord& info, const TVectorData& x,
                                  const TVectorData& y) {
    // A wave is hidden when it is the x vector itself, passed as the same object for x and y, or
    // when its name has no graph label.
    const bool hidden = &x == &y || !waveNames_.HasGraphLabel(info.Name());
    std::int32_t index = 0;
    Check(chart.AddWave(Utf8ToWide(waveNames_.GetWaveName(info.Name())), 0, hidden, 0, y.IsComplex(),
                        Utf8ToWide(PhysicalTypeUnit(info.PhysicalType())), index));
    ComPtr<IWavoraWave> wave;
    Check(chart.GetWave(index, wave.Put()));
    if (!wave) throw EHostError(kUnexpected);
    Check(wave->BeginPoints());
    // With differing point counts the wave is still added, but it receives no points.
    if (x.Points() != y.Points()) return;
    // A block of both vectors at a time, so each point costs only its call into the viewer.
    constexpr std::int32_t kBlock = 4096;
    // A single allocation holds four blocks: x real, x imaginary, y real and y imaginary.
    std::vector<double> values(4 * kBlock);
    double* const xReal = values.data();
    double* const xImaginary = xReal + kBlock;
    double* const yReal = xImaginary + kBlock;
    double* const yImaginary = yReal + kBlock;
    for (std::int32_t first = 0; first < y.Points(); first += kBlock) {
        // For example, 10000 points are read as blocks of 4096, 4096 and 1808.
        const std::int32_t count = std::min(kBlock, y.Points() - first);
        x.ReadPoints(first, count, xReal, xImaginary);
        y.ReadPoints(first, count, yReal, yImaginary);
        for (std::int32_t i = 0; i < count; ++i)
            Check(wave->AddPoint(xReal[i], xImaginary[i], yReal[i], yImaginary[i]));
    }
}

} // namespace corvane
