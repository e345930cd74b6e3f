// An in-process stand-in of the host: plain in-memory objects behind the host interfaces, for tests and
// demos. Texts are kept as UTF-8 and converted at the interface.
#pragma once

#include "host/Messages.h"
#include "host/api/HostExports.h"
#include "host/api/HostInterfaces.h"
#include "standins/host/StandInCom.h"
#include "standins/wavora/Wavora.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::standin {

class TModule : public TComObject<IHostModule> {
public:
    explicit TModule(std::string name) : Name(std::move(name)) {}
    HResult GetModuleName(WideString& name) override;

    std::string Name;
};

class TCorvaneOptions : public TComObject<ICorvaneOptions> {
public:
    HResult GetInstallPath(WideString& path) override;
    HResult SetInstallPath(const WideString& path) override;
    HResult GetCloseGraphs(bool& close) override;
    HResult GetDisplayGraphs(bool& display) override;

    std::string InstallPath;
    bool CloseGraphs = false;
    bool DisplayGraphs = false;
};

// The simulation server "Sim"; Options may be none.
class TSimServer : public TComObject<IHostModule, ISimServerOptions> {
public:
    HResult GetModuleName(WideString& name) override;
    HResult GetCorvaneOptions(ICorvaneOptions** options) override;

    ComPtr<TCorvaneOptions> Options;
};

class TDocument : public TComObject<IHostDocument> {
public:
    TDocument(std::string fileName, ComPtr<TModule> owner)
        : FileName(std::move(fileName)), Owner(std::move(owner)) {}
    HResult GetFileName(WideString& fileName) override;
    HResult GetOwnerModule(IHostModule** module) override;
    HResult GetModified(bool& modified) override;
    HResult Save(const WideString& format) override;
    HResult Reload() override;
    HResult BeingDestroyed() override;

    std::string FileName;
    ComPtr<TModule> Owner;
    bool Modified = false;
    std::vector<std::string> SavedFormats;
    int ReloadCount = 0;
    bool Destroyed = false;
};

class TView : public TComObject<IHostView> {
public:
    explicit TView(ComPtr<TDocument> document) : Document(std::move(document)) {}
    HResult GetDocument(IHostDocument** document) override;
    HResult Update() override;

    ComPtr<TDocument> Document;
    int UpdateCount = 0;
};

// A notification about a document (code 8: it is being closed).
class TDocumentEvent : public TComObject<IDocumentEvent> {
public:
    TDocumentEvent(std::int32_t code, ComPtr<TDocument> document)
        : Code(code), Document(std::move(document)) {}
    HResult GetCode(std::int32_t& code) override;
    HResult GetDocument(IHostDocument** document) override;

    std::int32_t Code;
    ComPtr<TDocument> Document;
};

class TProjectDocument : public TComObject<IProjectDocument> {
public:
    TProjectDocument(std::string fileName, std::string fullPath)
        : FileName(std::move(fileName)), FullPath(std::move(fullPath)) {}
    HResult GetFileName(WideString& fileName) override;
    HResult GetFullPath(WideString& fullPath) override;

    std::string FileName;
    std::string FullPath;
};

class TProject : public TComObject<IHostProject> {
public:
    explicit TProject(std::string fullPath) : FullPath(std::move(fullPath)) {}
    HResult GetFullPath(WideString& fullPath) override;
    HResult GetDocumentCount(ProjectDocumentList list, std::int32_t& count) override;
    HResult GetDocument(ProjectDocumentList list, std::int32_t index, IProjectDocument** document) override;
    HResult AssociateFile(const WideString& path) override;

    ComPtr<TProjectDocument> AddDocument(ProjectDocumentList list, std::string fileName,
                                         std::string fullPath);

    std::string FullPath;
    std::array<std::vector<ComPtr<TProjectDocument>>, 2> Documents; // by ProjectDocumentList
    std::vector<std::string> AssociatedFiles;
    HResult AssociateFileStatus = kOk; // what AssociateFile answers, to test failing host calls
};

// The ten values of one panel entry.
struct TMessageRecord {
    std::string Class;
    std::string Text;
    std::string Source;
    std::string Document;
    std::string CallbackProcess;
    std::string CallbackParameters;
    std::int32_t ImageIndex = 0;
    std::int32_t ReservedNumber = 0;
    bool ReservedFlag = false;
    bool ReservedObjectGiven = false;

    // "[Error] Corvane: J1 - JFET device not supported by Quellin"
    std::string Line() const;
};

// Keeps every record ever added; Clear only moves the start of what the user would see.
class TMessagePanel : public TComObject<IMessagePanel> {
public:
    HResult AddMessage(const WideString& messageClass, const WideString& text, const WideString& source,
                       const WideString& document, const WideString& callbackProcess,
                       const WideString& callbackParameters, std::int32_t imageIndex,
                       std::int32_t reservedNumber, bool reservedFlag, IUnknown* reservedObject) override;
    HResult Clear() override;

    // One line per record, in the order they came.
    void Print(std::ostream& out) const;

    std::vector<TMessageRecord> Records;
    std::size_t FirstVisible = 0; // index of the first record after the last Clear
    int ClearCount = 0;
    HResult AddMessageStatus = kOk; // what AddMessage answers, to test failing host calls
    std::ostream* Echo = nullptr;   // where each record is printed as it comes, for command-line programs
};

class TWorkspace : public TComObject<IHostWorkspace> {
public:
    HResult GetMessagePanel(IMessagePanel** panel) override;
    HResult GetProjectCount(std::int32_t& count) override;
    HResult GetProject(std::int32_t index, IHostProject** project) override;

    ComPtr<TProject> AddProject(std::string fullPath);

    ComPtr<TMessagePanel> Panel = Make<TMessagePanel>();
    std::vector<ComPtr<TProject>> Projects;
};

// Reads one real ini file afresh at every call.
class TSettingsReader : public TComObject<ISettingsReader> {
public:
    explicit TSettingsReader(std::string fileName) : FileName(std::move(fileName)) {}
    HResult ReadText(const WideString& section, const WideString& key, const WideString& defaultValue,
                     WideString& value) override;
    HResult ReadBoolean(const WideString& section, const WideString& key, bool defaultValue,
                        bool& value) override;

    std::string FileName;
};

class TSettingsWriter : public TComObject<ISettingsWriter> {
public:
    explicit TSettingsWriter(std::string fileName) : FileName(std::move(fileName)) {}
    HResult WriteText(const WideString& section, const WideString& key, const WideString& value) override;

    std::string FileName;
};

// The settings name "Sim" writes "TevSim.ini" in the preference folder; other names have no writer.
class TSettingsManager : public TComObject<ISettingsManager> {
public:
    HResult GetReader(const WideString& settingsName, const WideString& fileName,
                      ISettingsReader** reader) override;
    HResult GetWriter(const WideString& settingsName, ISettingsWriter** writer) override;
};

class TStatusTexts : public TComObject<IStatusTexts> {
public:
    HResult SetStatusText(std::int32_t index, const WideString& text) override;

    std::map<std::int32_t, std::string> Texts;
};

struct TProcessRun {
    std::string Process;
    std::string Parameters;
    std::int32_t Length = 0;
    ComPtr<IHostView> View;
};

class TClient : public TComObject<IHostClient, IProcessRunner> {
public:
    HResult GetCurrentView(IHostView** view) override;
    HResult GetServerModule(const WideString& name, IHostModule** module) override;
    HResult StartServer(const WideString& name, bool& started) override;
    HResult OpenDocument(const WideString& kind, const WideString& path, IHostDocument** document) override;
    HResult GetDocumentByPath(const WideString& path, IHostDocument** document) override;
    HResult ShowDocument(IHostDocument* document) override;
    HResult GetMainWindowHandle(std::uintptr_t& handle) override;
    HResult GetSettingsManager(ISettingsManager** manager) override;
    HResult GetStatusTexts(IStatusTexts** texts) override;
    // Records the run; the process does nothing else.
    HResult RunProcess(const WideString& process, WideString& parameters, std::int32_t length,
                       IHostView* view) override;

    // Opens an editor document (module "Edrana" by default) and makes it the current view.
    ComPtr<TDocument> OpenInView(std::string fileName, std::string moduleName = "Edrana");

    ComPtr<TView> CurrentView;
    std::vector<ComPtr<IHostModule>> LoadedServers;
    std::map<std::string, ComPtr<IHostModule>> StartableServers; // loaded by StartServer
    std::vector<std::string> StartRequests;
    std::vector<ComPtr<TDocument>> Documents;                      // open documents
    std::vector<std::pair<std::string, std::string>> OpenRequests; // kind, path
    std::vector<std::string> ShownDocuments;
    std::vector<ComPtr<TChartCollection>>
        Waveforms; // one per document opened as "Wavedat", open in the viewer
    bool OpenDocumentSucceeds = true;
    std::uintptr_t MainWindow = 0x10;
    ComPtr<TSettingsManager> Settings = Make<TSettingsManager>();
    ComPtr<TStatusTexts> Status = Make<TStatusTexts>();
    std::vector<TProcessRun> ProcessRuns;
};

struct TDialogRecord {
    DialogKind Kind;
    std::string Text;
    std::string Caption;

    // "Error: Can't find valid Corvane installation"
    std::string Line() const;
};

// Records every dialog; command-line programs also print them to standard error.
class TDialogRecorder final : public IDialogService {
public:
    void ShowModalDialog(DialogKind kind, std::string_view text, std::string_view caption) override;

    std::vector<TDialogRecord> Dialogs;
    bool EchoToStandardError = false;
};

// Installs itself as the process's host: client, exported functions and dialogs. One at a time. The waveform
// viewer module is linked into the process, as the real host loads it; its exports are found among the
// process's modules like the host's would be.
class TStandInHost final : public IHostExportFinder {
public:
    TStandInHost();
    ~TStandInHost();
    TStandInHost(const TStandInHost&) = delete;
    TStandInHost& operator=(const TStandInHost&) = delete;

    void* FindExport(std::string_view module, std::string_view name) const override;

    // Makes "Sim" loaded, with a Corvane settings object unless withOptions is false.
    ComPtr<TSimServer> LoadSimServer(bool withOptions = true);
    // Makes "Sim" available to StartServer without loading it.
    ComPtr<TSimServer> AllowSimServerStart(bool withOptions = true);

    // The host installed in this process, or none.
    static TStandInHost* Installed();

    ComPtr<TClient> Client = Make<TClient>();
    ComPtr<TWorkspace> Workspace = Make<TWorkspace>();
    bool WorkspacePresent = true; // "GetWorkspace" answers none when false
    TDialogRecorder Dialogs;
    // Run by a loaded plug-in while it waits ("ClientAPI_ProcessMessages" of the exported functions).
    std::function<void()> MessageLoop;
};

// A host for the converter command: "Sim" loaded, its Corvane settings showing graphs as given, dialogs
// echoed.
std::unique_ptr<TStandInHost> InstallConverterHost(bool displayGraphs);

} // namespace corvane::standin
