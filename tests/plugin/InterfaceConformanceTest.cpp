// The binary interfaces slot by slot. The host, the waveform viewer and the results library are raw tables of
// function addresses whose slot numbers are typed from the published tables; the module's own interfaces are
// called through raw slot numbers. A method in the wrong slot of the plug-in's headers shows up here as a
// call to the wrong function.
#include "host/Messages.h"
#include "host/api/HostExports.h"
#include "plugin/Main_Corvane.h"
#include "plugin/Simulator.h"
#include "results/CorvaneInterface.h"
#include "tests/platform/TestSupport.h"
#include "tests/plugin/RawTables.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace corvane {
namespace {

using testing::Entry;
using testing::kRawFailure;
using testing::kRawOk;
using testing::RawCalls;
using testing::RawEntry;
using testing::RawGuid;
using testing::RawObject;
using testing::RawStatus;
using testing::RawTable;
using testing::SlotOf;
using Text = std::u16string;
using Calls = std::vector<std::string>;

// Looks for one exact entry anywhere in the shared call log, for checks where only the presence of
// a call matters and not its place among the others.
bool Called(const std::string& call) {
    return std::find(RawCalls().begin(), RawCalls().end(), call) != RawCalls().end();
}

// Converts each UTF-16 unit to a char on its own, so the log lines can be compared with plain
// narrow literals.
std::string Narrow(const Text& text) {
    return std::string(text.begin(), text.end()); // the tests' texts are ASCII
}
// Uses default stream formatting, so whole numbers print without a fraction: 10 prints as "10" and
// 0.5 as "0.5", which is the form the expected "AddPoint" lines use.
std::string Number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Identifiers as published.
constexpr RawGuid kPluginModuleIid = {
    0xCF7702C4, 0x5044, 0x49E3, {0xBE, 0x46, 0x37, 0xB9, 0xF8, 0xFB, 0x82, 0x03}};
constexpr RawGuid kOptionsPagesIid = {
    0x37898B64, 0x0BA4, 0x498D, {0x8C, 0x2F, 0x93, 0x55, 0xA9, 0x8B, 0xAA, 0x40}};
constexpr RawGuid kCommandSinkIid = {
    0xB3F5F50A, 0xC728, 0x462B, {0x8C, 0x35, 0x0A, 0xF0, 0x7A, 0xEF, 0xE6, 0xD5}};
constexpr RawGuid kProcessCounterIid = {
    0xBAF46BDA, 0x19A1, 0x4848, {0xBF, 0xAC, 0x2B, 0xEC, 0x07, 0x8C, 0x89, 0x11}};
constexpr RawGuid kEngineProviderIid = {
    0xC1300410, 0xAC19, 0x4D2B, {0x81, 0xAD, 0xC0, 0xBD, 0x96, 0xC1, 0x53, 0x8F}};
constexpr RawGuid kBackEndIid = {
    0x883F89A1, 0x0CBC, 0x4D64, {0x9F, 0x90, 0xA1, 0x6C, 0x55, 0x45, 0xFC, 0xC4}};
constexpr RawGuid kDocumentEventIid = {
    0x85857F06, 0xB665, 0x4EA4, {0x91, 0x5E, 0x75, 0x2F, 0x02, 0x7C, 0x32, 0xB2}};
constexpr RawGuid kSimServerOptionsIid = {
    0x83A369A4, 0xDFCB, 0x4FD2, {0xB5, 0x44, 0x28, 0x09, 0x33, 0x7D, 0x7B, 0x47}};
// Set as the raw collection's Iid in RawHost's constructor.
constexpr RawGuid kChartCollectionIid = {
    0x268D0F49, 0x2BAF, 0x412C, {0xB0, 0xDC, 0xB7, 0xB1, 0x8A, 0xCB, 0x91, 0xE1}};

// The viewer numbers its methods from 1 after the three of the basic interface.
constexpr std::size_t ViewerMethod(std::size_t number) {
    // Example: ViewerMethod(1) is slot 3, right after slots 0 to 2 of the basic interface, and
    // ViewerMethod(9) is slot 11.
    return number + 2;
}

// ---- the waveform viewer

struct RawWave : RawObject {};
// Owns the waves that AddWave makes. A wave's index is its position in Waves, and GetWave looks it
// up by that index.
struct RawChart : RawObject {
    std::vector<std::unique_ptr<RawWave>> Waves;
};
// Owns every chart CreateChart makes. AddChart compares its argument with the last of them.
struct RawCollection : RawObject {
    std::vector<std::unique_ptr<RawChart>> Charts;
};

// Sized ViewerMethod(9) + 1, which is 12, so that slot 11 exists. Only the two viewer methods the
// results loading calls are filled in.
const auto kWaveTable = [] {
    auto table = RawTable<ViewerMethod(9) + 1>();
    table[ViewerMethod(9)] = Entry(+[](RawWave* self) -> RawStatus {
        self->Note("BeginPoints");
        return kRawOk;
    });
    // Viewer method 8 takes the real and imaginary parts of x and then of y. All four are logged,
    // as in "AddPoint 1 0 1 0.5".
    table[ViewerMethod(8)] =
        Entry(+[](RawWave* self, double xr, double xi, double yr, double yi) -> RawStatus {
            self->Note("AddPoint " + Number(xr) + " " + Number(xi) + " " + Number(yr) + " " + Number(yi));
            return kRawOk;
        });
    return table;
}();

// Sized ViewerMethod(20) + 1, which is 23 slots, so that GetWave at viewer method 20 fits.
const auto kChartTable = [] {
    auto table = RawTable<ViewerMethod(20) + 1>();
    table[ViewerMethod(1)] = Entry(+[](RawChart* self) -> RawStatus {
        self->Note("EndUpdate");
        return kRawOk;
    });
    // The bool is logged through std::to_string, so true shows as "1". The expected "SetXAxis
    // frequency Hz 1 0 10" relies on this.
    table[ViewerMethod(2)] = Entry(+[](RawChart* self, const Text& name, const Text& unit, bool ac,
                                       double minimum, double maximum) -> RawStatus {
        self->Note("SetXAxis " + Narrow(name) + " " + Narrow(unit) + " " + std::to_string(ac) + " " +
                   Number(minimum) + " " + Number(maximum));
        return kRawOk;
    });
    // Builds a wave bound to kWaveTable and names it "Wave" plus the wave count before the push,
    // so the first is Wave0. It returns that same count as the index. No reference is taken for
    // the caller here, because only an index goes back.
    table[ViewerMethod(4)] = Entry(+[](RawChart* self, const Text& name, std::int32_t first, bool hidden,
                                       std::int32_t third, bool complex, const Text& unit,
                                       std::int32_t& index) -> RawStatus {
        self->Note("AddWave " + Narrow(name) + " " + std::to_string(first) + " " + std::to_string(hidden) +
                   " " + std::to_string(third) + " " + std::to_string(complex) + " " + Narrow(unit));
        auto wave = std::make_unique<RawWave>();
        wave->Table = kWaveTable.data();
        wave->Name = "Wave" + std::to_string(self->Waves.size());
        index = static_cast<std::int32_t>(self->Waves.size());
        self->Waves.push_back(std::move(wave));
        return kRawOk;
    });
    // The wave is looked up with at(), so an index that AddWave never returned throws
    // std::out_of_range. The caller gets a reference of its own, which the results test expects
    // back to 0 once the plug-in releases it.
    table[ViewerMethod(20)] = Entry(+[](RawChart* self, std::int32_t index, RawWave** wave) -> RawStatus {
        self->Note("GetWave " + std::to_string(index));
        *wave = self->Waves.at(static_cast<std::size_t>(index)).get();
        ++(*wave)->References;
        return kRawOk;
    });
    return table;
}();

// Sized ViewerMethod(13) + 1, which is 16 slots, for AddChart at viewer method 13.
const auto kCollectionTable = [] {
    auto table = RawTable<ViewerMethod(13) + 1>();
    table[ViewerMethod(2)] =
        Entry(+[](RawCollection* self, std::int32_t mode, const Text& group) -> RawStatus {
            self->Note("SelectGroup " + std::to_string(mode) + " " + Narrow(group));
            return kRawOk;
        });
    // The new chart starts with one reference, the caller's, while the collection keeps ownership
    // through unique_ptr. After loading, the results test expects 0, which proves the plug-in
    // released exactly that reference.
    table[ViewerMethod(3)] =
        Entry(+[](RawCollection* self, const Text& title, std::int32_t first, std::int32_t second,
                  std::int32_t third, RawChart** chart) -> RawStatus {
            self->Note("CreateChart " + Narrow(title) + " " + std::to_string(first) + " " +
                       std::to_string(second) + " " + std::to_string(third));
            auto made = std::make_unique<RawChart>();
            made->Table = kChartTable.data();
            made->Name = "Chart";
            made->References = 1;
            *chart = made.get();
            self->Charts.push_back(std::move(made));
            return kRawOk;
        });
    // Logs whether the chart being added is the one CreateChart returned last. The results test
    // expects "the new chart".
    table[ViewerMethod(13)] = Entry(+[](RawCollection* self, RawChart* chart) -> RawStatus {
        self->Note("AddChart " +
                   std::string(chart == self->Charts.back().get() ? "the new chart" : "another"));
        return kRawOk;
    });
    return table;
}();

// ---- the results library: a group of an AC analysis, its frequency vector and one complex vector

struct RawResults {
    // Two 80-byte vector-info records. Build fills them, and infoList points at the first, so the
    // second must follow it at once; the two-dimensional array guarantees that.
    static inline unsigned char infos[2][80]{};
    static inline const char* groupNames[] = {"global", "ac1"};
    static inline unsigned char groupList[16]{};
    static inline unsigned char infoList[16]{};
    // The x values handed to the viewer for both waves: 1 and 10.
    static inline double frequency[] = {1, 10};
    // Interleaved real and imaginary pairs for two points, 1+0.5i and 2−1i. They come back as
    // "AddPoint 1 0 1 0.5" and "AddPoint 10 0 2 -1".
    static inline double out[] = {1, 0.5, 2, -1};
    static inline unsigned char frequencyData[16]{};
    static inline unsigned char outData[16]{};
    // Open hands this handle out. Every later logged call shows it, as in "getGroupNames 42".
    static constexpr std::uint32_t kHandle = 42;

    // Copies the raw bytes of the value, pointers included, to any offset, with no alignment
    // needed. An array argument decays to a pointer, because T is deduced by value.
    template <typename T> static void Put(unsigned char* record, std::size_t offset, T value) {
        std::memcpy(record + offset, &value, sizeof value);
    }
    // Must run before the table's entries hand out these buffers. RawHost's constructor calls it.
    // Every run writes the same bytes again, so building more than one host leaves the records
    // unchanged.
    static void Build() {
        Put(groupList, 0, groupNames);
        Put(groupList, 8, std::int32_t{2});
        // These local arrays go, but the string literals their pointers reach have static storage,
        // so the pointers stored in the records stay valid.
        const char* names[] = {"frequency", "out"};
        const char* types[] = {"PT_HERTZ", "PT_VOLT"};
        for (int i = 0; i < 2; ++i) {
            // Zeroing first means the type text copied below, which has no terminator of its own,
            // still ends at a zero byte inside the 80-byte record.
            std::memset(infos[i], 0, 80);
            Put(infos[i], 16, std::int32_t{0});
            Put(infos[i], 20, names[i]);
            infos[i][28] = i == 1; // out has x values; frequency is them
            std::memcpy(infos[i] + 32, types[i], std::strlen(types[i]));
        }
        // A list record has the same shape as the group list: a pointer at offset 0 and a count of
        // 2 at offset 8.
        Put(infoList, 0, &infos[0][0]);
        Put(infoList, 8, std::int32_t{2});
        // Each data record holds a pointer to the doubles, a point count of 2 and a flag at offset
        // 12. Frequency has 0, and out has 1 with its four interleaved doubles, which the viewer
        // gets as complex points.
        Put(frequencyData, 0, frequency);
        Put(frequencyData, 8, std::int32_t{2});
        Put(frequencyData, 12, std::int32_t{0});
        Put(outData, 0, out);
        Put(outData, 8, std::int32_t{2});
        Put(outData, 12, std::int32_t{1});
    }
    // Only the first 17 bytes of the options are checked. The results test expects every request
    // to pass all-zero options.
    static std::string Options(const unsigned char* options) {
        const bool zero = std::all_of(options, options + 17, [](unsigned char byte) { return byte == 0; });
        return zero ? "zero options" : "options set";
    }
    static void Note(const std::string& call) { RawCalls().push_back("Results." + call); }

    // Entries 0 to 5, as the library's table numbers them.
    static int Open(void* first, std::uint32_t* handle) {
        // Logs only whether the first argument is null; the results wrapper is built with nullptr
        // here, so the log shows "null". Open always succeeds and writes kHandle.
        Note(std::string("openConnection ") + (first ? "non-null" : "null"));
        *handle = kHandle;
        return 0;
    }
    static int Close(std::uint32_t handle) {
        Note("closeConnection " + std::to_string(handle));
        return 0;
    }
    static int Groups(std::uint32_t handle, const unsigned char** list) {
        Note("getGroupNames " + std::to_string(handle));
        *list = groupList;
        return 0;
    }
    // The vector name may be null, and the expected log shows the plug-in passes null, getting
    // both info records at once.
    static int Infos(std::uint32_t handle, const char* group, const char* vector,
                     const unsigned char* options, const unsigned char** list) {
        Note("getVectorInfo " + std::to_string(handle) + " " + group + " " + (vector ? vector : "null") +
             " " + Options(options));
        *list = infoList;
        return 0;
    }
    static int Data(std::uint32_t handle, const char* group, const char* vector, const unsigned char* options,
                    const unsigned char** data) {
        Note("getVectorData " + std::to_string(handle) + " " + group + " " + vector + " " + Options(options));
        *data = std::string_view(vector) == "out" ? outData : frequencyData;
        return 0;
    }
    static int Destroy(std::uint32_t handle, const unsigned char* data) {
        // Tells the two records apart by address alone, so destroying out logs "out" and anything
        // else logs "frequency".
        Note("destroyData " + std::to_string(handle) + " " + (data == outData ? "out" : "frequency"));
        return 0;
    }
    // Fills every entry past the sixth, so a call through a wrong slot number shows up in the log.
    // It returns 5, not the 0 the six real entries return.
    static int Unused() {
        Note("an entry past the sixth");
        return 5;
    }
    // Every entry is set to Unused first, then entries 0 to 5 are overwritten, so no entry is left
    // null.
    static srd::FunctionTable Table() {
        srd::FunctionTable table{};
        for (void*& entry : table.Entries) entry = reinterpret_cast<void*>(&Unused);
        table.Entries[0] = reinterpret_cast<void*>(&Open);
        table.Entries[1] = reinterpret_cast<void*>(&Close);
        table.Entries[2] = reinterpret_cast<void*>(&Groups);
        table.Entries[3] = reinterpret_cast<void*>(&Infos);
        table.Entries[4] = reinterpret_cast<void*>(&Data);
        table.Entries[5] = reinterpret_cast<void*>(&Destroy);
        return table;
    }
};

// ---- the host: client, views, documents, modules, workspace, projects, notifications

struct RawText : RawObject {
    Text Value;
};
// FileName is what slot 3 reports, and Owner is what slot 4 hands out with a reference.
struct RawDocument : RawObject {
    Text FileName;
    RawObject* Owner = nullptr;
};
struct RawView : RawObject {
    RawDocument* Document = nullptr;
};
// A null View makes CurrentView succeed with null. The command test uses this to take the path
// where no view exists.
struct RawClient : RawObject {
    RawView* View = nullptr;
    RawObject* Sim = nullptr;
    RawObject* StatusTexts = nullptr;
};
struct RawProject : RawObject {
    RawText* Document = nullptr;
};
struct RawWorkspace : RawObject {
    RawObject* Panel = nullptr;
    RawProject* Project = nullptr;
};
struct RawHolder : RawObject {
    RawObject* Held = nullptr;
};
struct RawEvent : RawObject {
    std::int32_t Code = 0;
    RawDocument* Document = nullptr;
};

// Adds a reference only for a non-null object but always writes the result and returns kRawOk. A
// lookup that finds nothing therefore succeeds with null, as ServerModule does for any name but
// "Sim".
template <typename T> RawStatus Give(T* object, T** out) {
    if (object) ++object->References;
    *out = object;
    return kRawOk;
}

// Slots in the order the host's operations are listed.
const auto kClientTable = [] {
    auto table = RawTable<12>();
    table[3] = Entry(+[](RawClient* self, RawView** view) {
        self->Note("CurrentView");
        return Give(self->View, view);
    });
    table[4] = Entry(+[](RawClient* self, const Text& name, RawObject** module) {
        self->Note("ServerModule " + Narrow(name));
        // The name is compared exactly, so only "Sim" resolves to the sim module.
        return Give(name == u"Sim" ? self->Sim : nullptr, module);
    });
    table[9] = Entry(+[](RawClient* self, std::uintptr_t& handle) {
        self->Note("MainWindowHandle");
        handle = 0;
        return kRawOk;
    });
    table[11] = Entry(+[](RawClient* self, RawObject** texts) {
        self->Note("StatusTexts");
        return Give(self->StatusTexts, texts);
    });
    return table;
}();
const auto kViewTable = [] {
    auto table = RawTable<5>();
    table[3] = Entry(+[](RawView* self, RawDocument** document) {
        self->Note("Document");
        return Give(self->Document, document);
    });
    table[4] = Entry(+[](RawView* self) {
        self->Note("Update");
        return kRawOk;
    });
    return table;
}();
const auto kDocumentTable = [] {
    auto table = RawTable<9>();
    table[3] = Entry(+[](RawDocument* self, Text& name) {
        self->Note("FileName");
        name = self->FileName;
        return kRawOk;
    });
    table[4] = Entry(+[](RawDocument* self, RawObject** owner) {
        self->Note("OwnerModule");
        return Give(self->Owner, owner);
    });
    table[8] = Entry(+[](RawDocument* self) {
        self->Note("BeingDestroyed");
        return kRawOk;
    });
    return table;
}();
// Shared by the editor and sim modules. Name returns each one's Value, so the editor reports
// "Edrana".
const auto kModuleTable = [] {
    auto table = RawTable<4>();
    table[3] = Entry(+[](RawText* self, Text& name) {
        self->Note("Name");
        name = self->Value;
        return kRawOk;
    });
    return table;
}();
// ISimServerOptions slot 3 gives the Corvane options; those read the install path (3), write it (4), and
// give close graphs (5) and display graphs (6).
const auto kSimOptionsTable = [] {
    auto table = RawTable<4>();
    table[3] = Entry(+[](RawHolder* self, RawObject** options) {
        self->Note("CorvaneOptions");
        return Give(self->Held, options);
    });
    return table;
}();
const auto kCorvaneOptionsTable = [] {
    auto table = RawTable<7>();
    // An empty install path. Together with the fixture's scratch settings, the module binds no
    // results library.
    table[3] = Entry(+[](RawObject* self, Text& path) {
        self->Note("InstallPath");
        path.clear();
        return kRawOk;
    });
    table[5] = Entry(+[](RawObject* self, bool& close) {
        self->Note("CloseGraphs");
        close = false;
        return kRawOk;
    });
    table[6] = Entry(+[](RawObject* self, bool& display) {
        self->Note("DisplayGraphs");
        display = false;
        return kRawOk;
    });
    return table;
}();
const auto kStatusTextsTable = [] {
    auto table = RawTable<4>();
    // The text is quoted in the log so an empty one reads "''", as the command test expects for
    // index 3.
    table[3] = Entry(+[](RawObject* self, std::int32_t index, const Text& text) {
        self->Note("SetStatusText " + std::to_string(index) + " '" + Narrow(text) + "'");
        return kRawOk;
    });
    return table;
}();
const auto kWorkspaceTable = [] {
    auto table = RawTable<6>();
    table[3] = Entry(+[](RawWorkspace* self, RawObject** panel) {
        self->Note("MessagePanel");
        return Give(self->Panel, panel);
    });
    // Always one project, and Project ignores its index, so any index gives the same project.
    table[4] = Entry(+[](RawWorkspace* self, std::int32_t& count) {
        self->Note("ProjectCount");
        count = 1;
        return kRawOk;
    });
    table[5] = Entry(+[](RawWorkspace* self, std::int32_t index, RawProject** project) {
        self->Note("Project " + std::to_string(index));
        return Give(self->Project, project);
    });
    return table;
}();
const auto kPanelTable = [] {
    auto table = RawTable<5>();
    table[3] = Entry(+[](RawObject* self, const Text& kind, const Text& text, const Text& source,
                         const Text& document, const Text& process, const Text& parameters,
                         std::int32_t image, std::int32_t number, bool flag, RawObject* object) {
        self->Note("AddMessage " + Narrow(kind) + "|" + Narrow(text) + "|" + Narrow(source) + "|" +
                   Narrow(document) + "|" + Narrow(process) + "|" + Narrow(parameters) + "|" +
                   std::to_string(image) + "|" + std::to_string(number) + "|" + std::to_string(flag) + "|" +
                   (object ? "object" : "none"));
        return kRawOk;
    });
    return table;
}();
const auto kProjectTable = [] {
    auto table = RawTable<7>();
    table[3] = Entry(+[](RawProject* self, Text& path) {
        self->Note("FullPath");
        path = u"/p/Board.prj";
        return kRawOk;
    });
    table[4] = Entry(+[](RawProject* self, std::int32_t list, std::int32_t& count) {
        self->Note("DocumentCount " + std::to_string(list));
        // Only list 0 has a document, one of them. Any other list is empty.
        count = list == 0 ? 1 : 0;
        return kRawOk;
    });
    table[5] = Entry(+[](RawProject* self, std::int32_t list, std::int32_t index, RawText** document) {
        self->Note("Document " + std::to_string(list) + " " + std::to_string(index));
        return Give(self->Document, document);
    });
    return table;
}();
const auto kProjectDocumentTable = [] {
    auto table = RawTable<5>();
    // FileName is fixed, while FullPath returns Value. Both are "/p/a.net" here, which matches the
    // netlist's file name.
    table[3] = Entry(+[](RawText* self, Text& name) {
        self->Note("FileName");
        name = u"/p/a.net";
        return kRawOk;
    });
    table[4] = Entry(+[](RawText* self, Text& path) {
        self->Note("FullPath");
        path = self->Value;
        return kRawOk;
    });
    return table;
}();
const auto kEventTable = [] {
    auto table = RawTable<5>();
    table[3] = Entry(+[](RawEvent* self, std::int32_t& code) {
        self->Note("Code");
        code = self->Code;
        return kRawOk;
    });
    table[4] = Entry(+[](RawEvent* self, RawDocument** document) {
        self->Note("Document");
        return Give(self->Document, document);
    });
    return table;
}();

// The raw host and viewer, and the exports the plug-in finds by name.
class RawHost final : public IHostExportFinder {
public:
    // Each object starts with one reference, so the tests can check afterwards that every
    // reference the plug-in took was given back. The static host pointer must be set before any
    // export is handed out, because the captureless export functions reach the objects only
    // through it. The log is cleared last, so none of the setup's calls show.
    RawHost() {
        const auto init = [](RawObject& object, const RawEntry* table, std::string name) {
            object.Table = table;
            object.Name = std::move(name);
            object.References = 1;
        };
        init(client, kClientTable.data(), "Client");
        init(view, kViewTable.data(), "View");
        init(netlist, kDocumentTable.data(), "Netlist");
        init(editor, kModuleTable.data(), "Editor");
        init(sim, kModuleTable.data(), "Sim");
        init(simOptions, kSimOptionsTable.data(), "SimOptions");
        init(corvaneOptions, kCorvaneOptionsTable.data(), "CorvaneOptions");
        init(statusTexts, kStatusTextsTable.data(), "StatusTexts");
        init(workspace, kWorkspaceTable.data(), "Workspace");
        init(panel, kPanelTable.data(), "Panel");
        init(project, kProjectTable.data(), "Project");
        init(projectDocument, kProjectDocumentTable.data(), "ProjectDocument");
        init(results, kCollectionTable.data(), "Collection");
        // Stores the collection identifier in the collection's Iid.
        results.Iid = kChartCollectionIid;
        editor.Value = u"Edrana";
        sim.Value = u"Sim";
        sim.Offers = {{kSimServerOptionsIid, &simOptions}};
        simOptions.Held = &corvaneOptions;
        netlist.FileName = u"/p/a.net";
        netlist.Owner = &editor;
        view.Document = &netlist;
        client.View = &view;
        client.Sim = &sim;
        client.StatusTexts = &statusTexts;
        workspace.Panel = &panel;
        workspace.Project = &project;
        project.Document = &projectDocument;
        projectDocument.Value = u"/p/a.net";
        host = this;
        SetHostExportFinder(this);
        RawResults::Build();
        RawCalls().clear();
    }
    // Unregisters before the members go away, so no export lookup can reach a destroyed host.
    ~RawHost() {
        SetHostExportFinder(nullptr);
        host = nullptr;
    }

    // Each export is a captureless lambda turned into a plain function address by unary plus. The
    // last two match by name alone, from any module. Example: "/p/a.net" yields the extension
    // ".net"; with no dot, rfind gives npos, min clamps it to the size, and the extension is
    // empty. Forcing "sdf" onto "/p/a.net" gives "/p/a.sdf".
    void* FindExport(std::string_view module, std::string_view name) const override {
        if (module == kProjoraModule && name == "GetWorkspace")
            return reinterpret_cast<void*>(+[](RawWorkspace** out) { Give(&host->workspace, out); });
        if (module == kWavoraModule && name == "WavoraAPI_GetChartCollectionByFilename")
            return reinterpret_cast<void*>(+[](RawCollection** out, const char* path) {
                RawCalls().push_back("Wavora.GetChartCollectionByFilename " + std::string(path));
                Give(&host->results, out);
            });
        if (name == "VFSAPI_VFS_ExtractFileExt")
            return reinterpret_cast<void*>(+[](const Text& path, Text& extension) {
                extension = path.substr(std::min(path.rfind(u'.'), path.size()));
            });
        if (name == "ClientAPI_ForceFileNameExtension")
            return reinterpret_cast<void*>(+[](const Text& path, const Text& extension, Text& result) {
                result = path.substr(0, path.rfind(u'.')) + u"." + extension;
            });
        return nullptr;
    }

    // The raw client is passed as the host interface, so every call the module makes on it lands
    // in kClientTable's slots.
    IHostClient* Client() { return reinterpret_cast<IHostClient*>(&client); }

    static inline RawHost* host = nullptr;
    RawClient client;
    RawView view;
    RawDocument netlist;
    RawText editor, sim;
    RawHolder simOptions;
    RawObject corvaneOptions, statusTexts, panel;
    RawWorkspace workspace;
    RawProject project;
    RawText projectDocument;
    RawCollection results;
};

// Members are built in declaration order: the scratch directory, the settings variable, then the
// raw host, which clears the log. SetUp then creates the module, so the log holds just the
// module's creation calls when a test starts.
class InterfaceConformanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateCorvaneModule(raw.Client(), module.Put()), kOk); }
    void TearDown() override { module.Reset(); }

    // No installation here: the module binds no results library.
    testing::ScratchDirectory scratch;
#ifndef _WIN32
    // Points the settings lookup at the empty scratch directory, so no settings from the machine
    // reach the module.
    testing::ScopedVariable config{"XDG_CONFIG_HOME", scratch.Path()};
#endif
    RawHost raw;
    ComPtr<IPluginModule> module;
};

using QueryFn = RawStatus (*)(void*, const RawGuid&, void**);
using StatusFn = RawStatus (*)(void*);
using ReadTextFn = RawStatus (*)(void*, Text&);
using ReadNumberFn = RawStatus (*)(void*, std::int32_t&);
using SetNumberFn = RawStatus (*)(void*, std::int32_t);
using GetObjectFn = RawStatus (*)(void*, void**);
using ObjectArgumentFn = RawStatus (*)(void*, void*);
using IndexedObjectFn = RawStatus (*)(void*, std::int32_t, void**);
using NamedObjectFn = RawStatus (*)(void*, const Text&, void**);
using KindFn = RawStatus (*)(void*, std::uint8_t, void**);

// The answer starts as null, so a refused query returns null. A failed status is reported with
// EXPECT, which lets the test go on.
void* Query(void* object, const RawGuid& iid) {
    void* answer = nullptr;
    EXPECT_EQ(SlotOf<QueryFn>(object, 0)(object, iid, &answer), kRawOk);
    return answer;
}
// Slot 2 of the basic interface. The remaining count it returns is ignored.
void Release(void* object) {
    SlotOf<std::uint32_t (*)(void*)>(object, 2)(object);
}

TEST_F(InterfaceConformanceTest, ModuleSlots) {
    // Querying the module's own identifier must give back the same pointer. Releasing at once
    // balances the query's reference, while the fixture's pointer still keeps the module alive for
    // the rest of the test.
    void* self = Query(module.Get(), kPluginModuleIid);
    ASSERT_EQ(self, static_cast<void*>(module.Get()));
    Release(self);
    // Created: the dialogs' owner window, then the installation's settings for the results library.
    EXPECT_EQ(RawCalls(),
              (Calls{"Client.MainWindowHandle", "Client.ServerModule Sim", "Client.ServerModule Sim",
                     "SimOptions.CorvaneOptions", "CorvaneOptions.InstallPath"}));

    EXPECT_EQ(SlotOf<StatusFn>(self, 3)(self), kRawOk);

    // Seeded with a non-null address so the check below proves slot 5 wrote null, and did not
    // simply leave the pointer alone.
    void* made = &raw;
    EXPECT_EQ(SlotOf<RawStatus (*)(void*, const Text&, const Text&, void**)>(self, 5)(self, u"Wavedat",
                                                                                      u"x.sdf", &made),
              kRawOk);
    EXPECT_EQ(made, nullptr);

    RawCalls().clear();
    // Passing a document to slot 6 must lead to exactly one call on it, its slot 8.
    EXPECT_EQ(SlotOf<ObjectArgumentFn>(self, 6)(self, &raw.netlist), kRawOk);
    EXPECT_EQ(RawCalls(), (Calls{"Netlist.BeingDestroyed"}));

    void* client = nullptr;
    EXPECT_EQ(SlotOf<GetObjectFn>(self, 7)(self, &client), kRawOk);
    EXPECT_EQ(client, &raw.client);
    Release(client);

    // Seeded with −1 so the 0 read below proves slot 9 wrote it. With no documents, slot 10 must
    // fail for index 0.
    std::int32_t count = -1;
    EXPECT_EQ(SlotOf<ReadNumberFn>(self, 9)(self, count), kRawOk);
    EXPECT_EQ(count, 0);
    void* document = &raw;
    EXPECT_EQ(SlotOf<IndexedObjectFn>(self, 10)(self, 0, &document), kRawFailure);

    std::uintptr_t instance = 0;
    EXPECT_EQ(SlotOf<RawStatus (*)(void*, std::uintptr_t&)>(self, 11)(self, instance), kRawOk);
    EXPECT_NE(instance, 0u);

    Text name;
    EXPECT_EQ(SlotOf<ReadTextFn>(self, 12)(self, name), kRawOk);
    EXPECT_EQ(name, u"Corvane");

    // Each of the three slots must accept a name and write null over the seeded address.
    for (std::size_t slot : {16, 17, 18}) {
        void* view = &raw;
        EXPECT_EQ(SlotOf<NamedObjectFn>(self, slot)(self, u"Options", &view), kRawOk) << slot;
        EXPECT_EQ(view, nullptr) << slot;
    }

    // Slot 20 adds a host object, 14 and 15 count and give it, 19 removes it.
    EXPECT_EQ(SlotOf<ObjectArgumentFn>(self, 20)(self, &raw.editor), kRawOk);
    EXPECT_EQ(SlotOf<ReadNumberFn>(self, 14)(self, count), kRawOk);
    EXPECT_EQ(count, 1);
    void* item = nullptr;
    EXPECT_EQ(SlotOf<IndexedObjectFn>(self, 15)(self, 0, &item), kRawOk);
    EXPECT_EQ(item, &raw.editor);
    Release(item);
    EXPECT_EQ(SlotOf<ObjectArgumentFn>(self, 19)(self, &raw.editor), kRawOk);
    EXPECT_EQ(SlotOf<ReadNumberFn>(self, 14)(self, count), kRawOk);
    EXPECT_EQ(count, 0);
    // Back at its starting count: the reference the module took on adding the editor was released
    // on removing it.
    EXPECT_EQ(raw.editor.References, 1);

    made = &raw;
    EXPECT_EQ(SlotOf<RawStatus (*)(void*, const Text&, const Text&, bool, void**)>(self, 21)(
                  self, u"Wavedat", u"x.sdf", true, &made),
              kRawOk);
    EXPECT_EQ(made, nullptr);

    void* pages = Query(self, kOptionsPagesIid);
    ASSERT_NE(pages, nullptr);
    void* page = &raw;
    EXPECT_EQ(SlotOf<NamedObjectFn>(pages, 3)(pages, u"Corvane", &page), kRawOk);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(SlotOf<StatusFn>(pages, 4)(pages), kRawOk);
    EXPECT_EQ(SlotOf<StatusFn>(pages, 5)(pages), kRawOk);
    Release(pages);
}

#ifdef _WIN32
// Slot 3, idle time: a waiting message makes the module post an empty user message to a window of its own.
TEST_F(InterfaceConformanceTest, IdleSlotWakesTheLoopWhenAMessageWaits) {
    // The queue is drained first so that only the test's own message can wake the module. It is
    // drained again at the end so nothing is left for the tests that follow.
    void* self = module.Get();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_EQ(SlotOf<StatusFn>(self, 3)(self), kRawOk);
    // With nothing waiting, idle time must post nothing in the WM_USER range.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE)) << "nothing waited";
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
    EXPECT_EQ(SlotOf<StatusFn>(self, 3)(self), kRawOk);
    // The posted message must target a window, not the thread alone, so its hwnd is checked.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_NE(message.hwnd, nullptr);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}
#endif

// A document event with code 8 for the netlist. The expected log shows the code is read first and
// the settings before the event's document.
TEST_F(InterfaceConformanceTest, NotificationSlotReadsTheEventAndTheSettings) {
    RawEvent closing;
    closing.Table = kEventTable.data();
    closing.Name = "Event";
    closing.Iid = kDocumentEventIid;
    closing.References = 1;
    closing.Code = 8;
    closing.Document = &raw.netlist;
    void* self = module.Get();
    RawCalls().clear();
    EXPECT_EQ(SlotOf<ObjectArgumentFn>(self, 4)(self, &closing), kRawOk);
    EXPECT_EQ(RawCalls(), (Calls{"Event.Code", "Client.ServerModule Sim", "SimOptions.CorvaneOptions",
                                 "CorvaneOptions.DisplayGraphs", "Event.Document", "Netlist.FileName"}));
    // Both counts are back at 1, so every reference the module took on the event and its document
    // was released.
    EXPECT_EQ(closing.References, 1);
    EXPECT_EQ(raw.netlist.References, 1);
}

TEST_F(InterfaceConformanceTest, CommandSinkAndProcessCounterSlots) {
    void* sink = nullptr;
    ASSERT_EQ(SlotOf<GetObjectFn>(module.Get(), 8)(module.Get(), &sink), kRawOk);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(Query(sink, kCommandSinkIid), sink);

    // Slot 4: the state of a command; "RunSimulator" reads the view's document and its editor.
    std::int32_t enabled = 7, second = 7, third = 7;
    bool fourth = true, fifth = true;
    using StateFn = RawStatus (*)(void*, const char*, const char*, void*, std::int32_t&, std::int32_t&,
                                  std::int32_t&, bool&, bool&);
    RawCalls().clear();
    EXPECT_EQ(
        SlotOf<StateFn>(sink, 4)(sink, "RunSimulator", "", &raw.view, enabled, second, third, fourth, fifth),
        kRawOk);
    EXPECT_EQ(enabled, -1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(third, -1);
    EXPECT_FALSE(fourth);
    EXPECT_FALSE(fifth);
    EXPECT_EQ(RawCalls(), (Calls{"View.Document", "Netlist.OwnerModule", "Editor.Name", "Netlist.FileName"}));

    // Slot 3: a command, then the host's current view is updated, or without one the status texts cleared.
    using InvokeFn = RawStatus (*)(void*, const char*, const char*, std::int32_t, void*);
    RawCalls().clear();
    // With a current view present, the command is followed by an update of that view.
    EXPECT_EQ(SlotOf<InvokeFn>(sink, 3)(sink, "StopSimulator", "", 0, &raw.view), kRawOk);
    EXPECT_TRUE(Called("View.Update"));
    // Without a current view, the same command must clear status text 3 instead. The view's count
    // is back at 1 afterwards, so the first run released the view it was given.
    raw.client.View = nullptr;
    RawCalls().clear();
    EXPECT_EQ(SlotOf<InvokeFn>(sink, 3)(sink, "StopSimulator", "", 0, nullptr), kRawOk);
    EXPECT_TRUE(Called("StatusTexts.SetStatusText 3 ''"));
    EXPECT_EQ(raw.view.References, 1);

    void* counter = nullptr;
    ASSERT_EQ(SlotOf<GetObjectFn>(module.Get(), 13)(module.Get(), &counter), kRawOk);
    EXPECT_EQ(Query(counter, kProcessCounterIid), counter);
    std::int32_t value = -1;
    // Slot 6 sets 5, slot 5 runs twice and slot 4 once, and slot 3 must then read 6, which is 5 +
    // 1 + 1 − 1.
    EXPECT_EQ(SlotOf<SetNumberFn>(counter, 6)(counter, 5), kRawOk);
    EXPECT_EQ(SlotOf<StatusFn>(counter, 5)(counter), kRawOk);
    EXPECT_EQ(SlotOf<StatusFn>(counter, 5)(counter), kRawOk);
    EXPECT_EQ(SlotOf<StatusFn>(counter, 4)(counter), kRawOk);
    EXPECT_EQ(SlotOf<ReadNumberFn>(counter, 3)(counter, value), kRawOk);
    EXPECT_EQ(value, 6);
}

TEST_F(InterfaceConformanceTest, EngineProviderAndConverterSlots) {
    void* provider = Query(module.Get(), kEngineProviderIid);
    ASSERT_NE(provider, nullptr);
    // Kinds 0 and 3 must give null from both slots. Each slot's pointer is seeded first so the
    // null is proved to be written.
    for (std::uint8_t kind : {0, 3}) {
        void* none = &raw;
        EXPECT_EQ(SlotOf<KindFn>(provider, 3)(provider, kind, &none), kRawOk);
        EXPECT_EQ(none, nullptr);
        none = &raw;
        EXPECT_EQ(SlotOf<KindFn>(provider, 4)(provider, kind, &none), kRawOk);
        EXPECT_EQ(none, nullptr);
    }

    void* frontEnd = nullptr;
    ASSERT_EQ(SlotOf<KindFn>(provider, 3)(provider, 1, &frontEnd), kRawOk);
    ASSERT_NE(frontEnd, nullptr);
    Text converted;
    // A diode model in, and the converted text must still carry the model's header.
    EXPECT_EQ(SlotOf<RawStatus (*)(void*, const Text&, const Text&, const Text&, Text&)>(frontEnd, 3)(
                  frontEnd, u".MODEL D1 D(IS=1e-14)", u"D1", u"", converted),
              kRawOk);
    EXPECT_NE(converted.find(u".MODEL D1"), Text::npos) << Narrow(converted);
    Release(frontEnd);

    void* backEnd = nullptr;
    ASSERT_EQ(SlotOf<KindFn>(provider, 4)(provider, 1, &backEnd), kRawOk);
    ASSERT_NE(backEnd, nullptr);
    void* same = Query(backEnd, kBackEndIid);
    EXPECT_EQ(same, backEnd);
    Release(same);
    converted.clear();
    // A deck with CRLF line ends and no extra context; the resistor line must survive the
    // conversion.
    EXPECT_EQ(SlotOf<RawStatus (*)(void*, const Text&, void*, Text&)>(backEnd, 3)(
                  backEnd, u"* deck\r\nR1 1 0 1k\r\n.END", nullptr, converted),
              kRawOk);
    EXPECT_NE(converted.find(u"R1 1 0 1k"), Text::npos) << Narrow(converted);
    Release(backEnd);
    Release(provider);
}

// The host's operations in the order published: the project's documents, the message panel's ten values.
TEST_F(InterfaceConformanceTest, MessagesAndProjectsReachTheHostSlots) {
    RawCalls().clear();
    // The expected log shows the sequence. The current view's file name is found and matched
    // against the project's documents, and the message goes to the panel with ten values, logged
    // between bars, in the published order.
    ReportMessage(reinterpret_cast<IHostProject*>(&raw.project), MessageKind::Warning, "Careful");
    EXPECT_EQ(RawCalls(),
              (Calls{"Client.CurrentView", "View.Document", "Netlist.FileName", "Project.DocumentCount 0",
                     "Project.Document 0 0", "ProjectDocument.FileName", "ProjectDocument.FullPath",
                     "Workspace.MessagePanel",
                     "Panel.AddMessage [Warning]|Careful|Corvane Interface|/p/a.net|||73|0|0|none"}));

    TSimulator simulator;
    RawCalls().clear();
    // The path differs from the project's "/p/Board.prj" in letter case, yet the selection must
    // succeed.
    EXPECT_TRUE(simulator.SelectProject("/P/board.prj"));
    EXPECT_EQ(RawCalls(), (Calls{"Workspace.ProjectCount", "Workspace.Project 0", "Project.FullPath"}));
    // Once the simulator drops the project, both the project and the workspace are back at 1, so
    // every reference taken while selecting was released.
    simulator.Project.Reset();
    EXPECT_EQ(raw.project.References, 1);
    EXPECT_EQ(raw.workspace.References, 1);
}

// Results loading against the raw viewer and the raw results table: every slot gets the calls and the
// arguments it is for.
TEST_F(InterfaceConformanceTest, ResultsLoadingCallsEachViewerSlotAndTableEntry) {
    // The deck names the graph "out" and labels it Vout, which is why the first wave is added as
    // "Vout". It is written to the scratch directory so the wrapper can read it.
    const std::string deck = scratch.Path() + "/a.net";
    std::ofstream(deck) << ".GRAPH out curveLabel=Vout\n.END\n";
    const srd::FunctionTable table = RawResults::Table();
    RawCalls().clear();
    {
        TcvInterfaceWrapper results(nullptr, &table);
        ASSERT_TRUE(results.Connect());
        std::string errorText;
        ASSERT_TRUE(results.LoadNewResults("/p/a.sdf", deck, errorText, {})) << errorText;
        results.Disconnect();
    }
    // The expected order: connect, open the collection, list the groups, make and add the chart,
    // and fetch the info list once. Then come the frequency data for the x axis, and one complex
    // Vout wave whose y points are the interleaved pairs. Next a hidden frequency wave whose y
    // values repeat x, as in "AddPoint 10 0 10 0". Each data record is destroyed after its wave,
    // and the chart update ends before the group is selected and the connection closed.
    EXPECT_EQ(RawCalls(), (Calls{"Results.openConnection null",
                                 "Wavora.GetChartCollectionByFilename /p/a.sdf",
                                 "Results.getGroupNames 42",
                                 "Collection.CreateChart Corvane AC Analysis 0 4 0",
                                 "Collection.AddChart the new chart",
                                 "Results.getVectorInfo 42 ac1 null zero options",
                                 "Results.getVectorData 42 ac1 frequency zero options",
                                 "Chart.SetXAxis frequency Hz 1 0 10",
                                 "Results.getVectorData 42 ac1 out zero options",
                                 "Chart.AddWave Vout 0 0 0 1 V",
                                 "Chart.GetWave 0",
                                 "Wave0.BeginPoints",
                                 "Wave0.AddPoint 1 0 1 0.5",
                                 "Wave0.AddPoint 10 0 2 -1",
                                 "Results.destroyData 42 out",
                                 "Chart.AddWave frequency 0 1 0 0 Hz",
                                 "Chart.GetWave 1",
                                 "Wave1.BeginPoints",
                                 "Wave1.AddPoint 1 0 1 0",
                                 "Wave1.AddPoint 10 0 10 0",
                                 "Results.destroyData 42 frequency",
                                 "Chart.EndUpdate",
                                 "Collection.SelectGroup 1 ac1",
                                 "Results.closeConnection 42"}));
    ASSERT_EQ(raw.results.Charts.size(), 1u);
    const RawChart& chart = *raw.results.Charts.front();
    // The chart was created at 1 and each wave took one reference from GetWave, so a count of 0
    // means the plug-in released every one.
    EXPECT_EQ(chart.References, 0) << "the plug-in keeps no chart";
    for (const auto& wave : chart.Waves) EXPECT_EQ(wave->References, 0) << wave->Name;
    // The collection's starting count again, so the reference from GetChartCollectionByFilename
    // was released.
    EXPECT_EQ(raw.results.References, 1);
}

} // namespace
} // namespace corvane
