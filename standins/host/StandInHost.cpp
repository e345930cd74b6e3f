#include "standins/host/StandInHost.h"

#include "host/HostSettings.h"
#include "standins/host/IniFile.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <iostream>
#include <stdexcept>

namespace corvane::standin {
namespace {

// Sets the wide answer from UTF-8 and always reports success, giving the text getters one shape.
HResult Answer(WideString& out, std::string_view text) {
    out = Utf8ToWide(text);
    return kOk;
}

TStandInHost* installedHost = nullptr;

// Building from a u8string makes the path take the bytes as UTF-8 instead of the narrow native
// encoding.
std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace

HResult TModule::GetModuleName(WideString& name) {
    return Answer(name, Name);
}

HResult TCorvaneOptions::GetInstallPath(WideString& path) {
    return Answer(path, InstallPath);
}
HResult TCorvaneOptions::SetInstallPath(const WideString& path) {
    InstallPath = WideToUtf8(path);
    return kOk;
}
HResult TCorvaneOptions::GetCloseGraphs(bool& close) {
    close = CloseGraphs;
    return kOk;
}
HResult TCorvaneOptions::GetDisplayGraphs(bool& display) {
    display = DisplayGraphs;
    return kOk;
}

HResult TSimServer::GetModuleName(WideString& name) {
    return Answer(name, "Sim");
}
// Options may be empty; Give then writes a null pointer and still reports success.
HResult TSimServer::GetCorvaneOptions(ICorvaneOptions** options) {
    return Give(Options, options);
}

HResult TDocument::GetFileName(WideString& fileName) {
    return Answer(fileName, FileName);
}
HResult TDocument::GetOwnerModule(IHostModule** module) {
    return Give(Owner, module);
}
HResult TDocument::GetModified(bool& modified) {
    modified = Modified;
    return kOk;
}
HResult TDocument::Save(const WideString& format) {
    SavedFormats.push_back(WideToUtf8(format));
    Modified = false;
    return kOk;
}
HResult TDocument::Reload() {
    ++ReloadCount;
    return kOk;
}
HResult TDocument::BeingDestroyed() {
    Destroyed = true;
    return kOk;
}

HResult TView::GetDocument(IHostDocument** document) {
    return Give(Document, document);
}
HResult TView::Update() {
    ++UpdateCount;
    return kOk;
}

HResult TDocumentEvent::GetCode(std::int32_t& code) {
    code = Code;
    return kOk;
}
HResult TDocumentEvent::GetDocument(IHostDocument** document) {
    return Give(Document, document);
}

HResult TProjectDocument::GetFileName(WideString& fileName) {
    return Answer(fileName, FileName);
}
HResult TProjectDocument::GetFullPath(WideString& fullPath) {
    return Answer(fullPath, FullPath);
}

HResult TProject::GetFullPath(WideString& fullPath) {
    return Answer(fullPath, FullPath);
}
HResult TProject::GetDocumentCount(ProjectDocumentList list, std::int32_t& count) {
    // The list value indexes the two-element array; at() throws std::out_of_range for any other
    // value instead of returning an error code.
    count = static_cast<std::int32_t>(Documents.at(static_cast<std::size_t>(list)).size());
    return kOk;
}
HResult TProject::GetDocument(ProjectDocumentList list, std::int32_t index, IProjectDocument** document) {
    return GiveItem(Documents.at(static_cast<std::size_t>(list)), index, document);
}
HResult TProject::AssociateFile(const WideString& path) {
    if (AssociateFileStatus != kOk) return AssociateFileStatus;
    AssociatedFiles.push_back(WideToUtf8(path));
    return kOk;
}
ComPtr<TProjectDocument> TProject::AddDocument(ProjectDocumentList list, std::string fileName,
                                               std::string fullPath) {
    auto document = Make<TProjectDocument>(std::move(fileName), std::move(fullPath));
    Documents.at(static_cast<std::size_t>(list)).push_back(document);
    return document;
}

std::string TMessageRecord::Line() const {
    return Class + " " + Source + ": " + Text;
}

HResult TMessagePanel::AddMessage(const WideString& messageClass, const WideString& text,
                                  const WideString& source, const WideString& document,
                                  const WideString& callbackProcess, const WideString& callbackParameters,
                                  std::int32_t imageIndex, std::int32_t reservedNumber, bool reservedFlag,
                                  IUnknown* reservedObject) {
    // Checked first, so a failing call leaves Records unchanged and echoes nothing.
    if (AddMessageStatus != kOk) return AddMessageStatus;
    // The reserved object is kept only as whether one was given, so the record holds no pointer to
    // it.
    Records.push_back({WideToUtf8(messageClass), WideToUtf8(text), WideToUtf8(source), WideToUtf8(document),
                       WideToUtf8(callbackProcess), WideToUtf8(callbackParameters), imageIndex,
                       reservedNumber, reservedFlag, reservedObject != nullptr});
    if (Echo) *Echo << Records.back().Line() << std::endl;
    return kOk;
}
HResult TMessagePanel::Clear() {
    // Records stay; for example, three records then Clear gives FirstVisible 3, so the next
    // message is the first visible one, at index 3. Print still writes all records.
    FirstVisible = Records.size();
    ++ClearCount;
    return kOk;
}
void TMessagePanel::Print(std::ostream& out) const {
    for (const TMessageRecord& record : Records) out << record.Line() << '\n';
}

HResult TWorkspace::GetMessagePanel(IMessagePanel** panel) {
    return Give(Panel, panel);
}
HResult TWorkspace::GetProjectCount(std::int32_t& count) {
    count = static_cast<std::int32_t>(Projects.size());
    return kOk;
}
HResult TWorkspace::GetProject(std::int32_t index, IHostProject** project) {
    return GiveItem(Projects, index, project);
}
ComPtr<TProject> TWorkspace::AddProject(std::string fullPath) {
    auto project = Make<TProject>(std::move(fullPath));
    Projects.push_back(project);
    return project;
}

HResult TSettingsReader::ReadText(const WideString& section, const WideString& key,
                                  const WideString& defaultValue, WideString& value) {
    // The file is loaded anew per call, so values written meanwhile are seen; a missing file or
    // key gives defaultValue, while a key present with an empty value gives empty text.
    const auto found = TIniFile::Load(PathFromUtf8(FileName)).Get(WideToUtf8(section), WideToUtf8(key));
    value = found ? Utf8ToWide(*found) : defaultValue;
    return kOk;
}
HResult TSettingsReader::ReadBoolean(const WideString& section, const WideString& key, bool defaultValue,
                                     bool& value) {
    value =
        TIniFile::Load(PathFromUtf8(FileName)).GetBoolean(WideToUtf8(section), WideToUtf8(key), defaultValue);
    return kOk;
}

HResult TSettingsWriter::WriteText(const WideString& section, const WideString& key,
                                   const WideString& value) {
    const auto file = PathFromUtf8(FileName);
    // Load, change, save rewrites the whole file, so lines Load ignores, such as those before the
    // first header or without '=', are lost.
    TIniFile ini = TIniFile::Load(file);
    ini.Set(WideToUtf8(section), WideToUtf8(key), WideToUtf8(value));
    ini.Save(file);
    return kOk;
}

// The settings name is ignored; the reader opens whatever file name is passed.
HResult TSettingsManager::GetReader(const WideString&, const WideString& fileName, ISettingsReader** reader) {
    return Give(Make<TSettingsReader>(WideToUtf8(fileName)), reader);
}
HResult TSettingsManager::GetWriter(const WideString& settingsName, ISettingsWriter** writer) {
    // Any other name answers a null writer yet reports success.
    if (!SameText(WideToUtf8(settingsName), "Sim")) return Give(ComPtr<TSettingsWriter>(), writer);
    return Give(Make<TSettingsWriter>(GetSimSettingsFileName()), writer);
}

HResult TStatusTexts::SetStatusText(std::int32_t index, const WideString& text) {
    Texts[index] = WideToUtf8(text);
    return kOk;
}

HResult TClient::GetCurrentView(IHostView** view) {
    return Give(CurrentView, view);
}

HResult TClient::GetServerModule(const WideString& name, IHostModule** module) {
    const std::string wanted = WideToUtf8(name);
    // Asks each loaded server for its name through the interface, so a TSimServer matches "Sim";
    // with no match a null module is given with success.
    for (const auto& server : LoadedServers) {
        WideString serverName;
        Check(server->GetModuleName(serverName));
        if (SameText(WideToUtf8(serverName), wanted)) return Give(server, module);
    }
    return Give(ComPtr<IHostModule>(), module);
}

HResult TClient::StartServer(const WideString& name, bool& started) {
    const std::string wanted = WideToUtf8(name);
    StartRequests.push_back(wanted);
    // Every request is recorded first, even failed ones. The lookup is an exact std::map find: a
    // successful start moves the entry to LoadedServers, so starting "Sim" a second time sets
    // started to false although GetServerModule now finds it.
    const auto startable = StartableServers.find(wanted);
    started = startable != StartableServers.end();
    if (started) {
        LoadedServers.push_back(startable->second);
        StartableServers.erase(startable);
    }
    return kOk;
}

HResult TClient::OpenDocument(const WideString& kind, const WideString& path, IHostDocument** document) {
    // Recorded before the success check, so refused opens still appear.
    OpenRequests.emplace_back(WideToUtf8(kind), WideToUtf8(path));
    if (!OpenDocumentSucceeds) return Give(ComPtr<TDocument>(), document);
    // The owner module is named after the kind, and the document's FileName is the full path
    // given.
    auto opened = Make<TDocument>(WideToUtf8(path), Make<TModule>(WideToUtf8(kind)));
    Documents.push_back(opened);
    // A "Wavedat" document also opens a chart collection, held until the host's destructor closes
    // it.
    if (SameText(WideToUtf8(kind), "Wavedat")) Waveforms.push_back(OpenChartCollection(WideToUtf8(path)));
    return Give(opened, document);
}

HResult TClient::GetDocumentByPath(const WideString& path, IHostDocument** document) {
    const std::string wanted = WideToUtf8(path);
    // Compared against FileName, which is the path for OpenDocument and the given name for
    // OpenInView; the first match wins.
    for (const auto& open : Documents)
        if (SameText(open->FileName, wanted)) return Give(open, document);
    return Give(ComPtr<TDocument>(), document);
}

HResult TClient::ShowDocument(IHostDocument* document) {
    // Works with any IHostDocument by asking it for its file name; a null document is refused with
    // kUnexpected.
    if (!document) return kUnexpected;
    WideString fileName;
    Check(document->GetFileName(fileName));
    ShownDocuments.push_back(WideToUtf8(fileName));
    return kOk;
}

HResult TClient::GetMainWindowHandle(std::uintptr_t& handle) {
    handle = MainWindow;
    return kOk;
}
HResult TClient::GetSettingsManager(ISettingsManager** manager) {
    return Give(Settings, manager);
}
HResult TClient::GetStatusTexts(IStatusTexts** texts) {
    return Give(Status, texts);
}

HResult TClient::RunProcess(const WideString& process, WideString& parameters, std::int32_t length,
                            IHostView* view) {
    // Only records the call; parameters is left unchanged, and the view is kept in the record.
    ProcessRuns.push_back(
        {WideToUtf8(process), WideToUtf8(parameters), length, ComPtr<IHostView>::Share(view)});
    return kOk;
}

ComPtr<TDocument> TClient::OpenInView(std::string fileName, std::string moduleName) {
    auto document = Make<TDocument>(std::move(fileName), Make<TModule>(std::move(moduleName)));
    Documents.push_back(document);
    CurrentView = Make<TView>(document);
    return document;
}

std::string TDialogRecord::Line() const {
    return Caption + ": " + Text;
}

void TDialogRecorder::ShowModalDialog(DialogKind kind, std::string_view text, std::string_view caption) {
    Dialogs.push_back({kind, std::string(text), std::string(caption)});
    if (EchoToStandardError) std::cerr << Dialogs.back().Line() << '\n';
}

// The exported functions, over the real file system.
namespace {

void GetWorkspaceExport(IHostWorkspace** workspace) {
    // Answers null when no host is installed or WorkspacePresent is false; Give's status is
    // dropped because the export returns nothing.
    const bool present = installedHost && installedHost->WorkspacePresent;
    Give(present ? installedHost->Workspace : ComPtr<TWorkspace>(), workspace);
}

void ForceFileNameExtensionExport(const WideString& path, const WideString& extension, WideString& result) {
    std::string text = WideToUtf8(path);
    const auto separator = text.find_last_of("/\\");
    const auto dot = text.rfind('.');
    // A dot only counts after the last / or \: "a/b.txt" with "cir" gives "a/b.cir", "d.v2/net"
    // with ".cir" gives "d.v2/net.cir", and an empty extension just strips, giving "a/b".
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) text.erase(dot);
    std::string suffix = WideToUtf8(extension);
    if (!suffix.empty() && suffix.front() != '.') suffix.insert(0, 1, '.');
    result = Utf8ToWide(text + suffix);
}

void EraseFileExport(const WideString& path) {
    std::error_code ignored;
    std::filesystem::remove(PathFromUtf8(WideToUtf8(path)), ignored);
}

bool FileExistsExport(const WideString& path) {
    std::error_code ignored;
    // Only regular files count; a directory or an error gives false.
    return std::filesystem::is_regular_file(PathFromUtf8(WideToUtf8(path)), ignored);
}

bool DeleteFileExport(const WideString& path, std::int32_t) {
    std::error_code ignored;
    // flags is ignored; the answer is true only when something was removed, so a missing path
    // gives false.
    return std::filesystem::remove(PathFromUtf8(WideToUtf8(path)), ignored);
}

void ExtractFileExtExport(const WideString& path, WideString& extension) {
    const std::string text = WideToUtf8(path);
    const auto separator = text.find_last_of("/\\");
    const auto dot = text.rfind('.');
    const bool hasExtension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
    // The extension keeps its dot and only the last dot counts: "a/b.tar.gz" gives ".gz", and
    // "a.d/b" gives empty text.
    extension = hasExtension ? Utf8ToWide(std::string_view(text).substr(dot)) : WideString();
}

// Functions are stored as void* and cast back by the caller to the type it asks for, so each
// entry's real signature must match that type.
struct TExport {
    std::string_view Module;
    std::string_view Name;
    void* Function;
};

const TExport kExports[] = {
    {kProjoraModule, "GetWorkspace", reinterpret_cast<void*>(&GetWorkspaceExport)},
    {kHostProgramModule, "ClientAPI_ForceFileNameExtension",
     reinterpret_cast<void*>(&ForceFileNameExtensionExport)},
    {kHostProgramModule, "ClientAPI_EraseFile", reinterpret_cast<void*>(&EraseFileExport)},
    {kHostProgramModule, "VFSAPI_VFS_FileExists", reinterpret_cast<void*>(&FileExistsExport)},
    {kHostProgramModule, "VFSAPI_VFS_DeleteFile", reinterpret_cast<void*>(&DeleteFileExport)},
    {kHostProgramModule, "VFSAPI_VFS_ExtractFileExt", reinterpret_cast<void*>(&ExtractFileExtExport)},
};

} // namespace

TStandInHost::TStandInHost() {
    // Checked before any registration, so a second host throws and leaves the installed one
    // intact.
    if (installedHost) throw std::logic_error("a stand-in host is already installed");
    installedHost = this;
    SetHostClient(static_cast<IHostClient*>(Client.Get()));
    SetHostExportFinder(this);
    SetDialogService(&Dialogs);
}

TStandInHost::~TStandInHost() {
    // Waveforms are closed first, while this host is still installed; the registrations are then
    // undone in reverse of the constructor, and clearing installedHost last lets a new host be
    // made.
    for (const auto& waveform : Client->Waveforms) CloseChartCollection(*waveform.Get());
    SetDialogService(nullptr);
    SetHostExportFinder(nullptr);
    SetHostClient(nullptr);
    installedHost = nullptr;
}

TStandInHost* TStandInHost::Installed() {
    return installedHost;
}

void* TStandInHost::FindExport(std::string_view module, std::string_view name) const {
    // The local table is searched first, with SameText on the module but an exact name, so its
    // entries override any same-named native export.
    for (const TExport& entry : kExports)
        if (SameText(entry.Module, module) && entry.Name == name) return entry.Function;
    return NativeHostExportFinder().FindExport(module, name);
}

ComPtr<TSimServer> TStandInHost::LoadSimServer(bool withOptions) {
    auto server = Make<TSimServer>();
    if (withOptions) server->Options = Make<TCorvaneOptions>();
    // Each call adds another server; with two, GetServerModule gives the first.
    Client->LoadedServers.push_back(ComPtr<IHostModule>::Share(server.Get()));
    return server;
}

ComPtr<TSimServer> TStandInHost::AllowSimServerStart(bool withOptions) {
    auto server = Make<TSimServer>();
    if (withOptions) server->Options = Make<TCorvaneOptions>();
    // Keyed "Sim" exactly, so only StartServer with that spelling finds it; a repeated call
    // replaces the earlier server.
    Client->StartableServers["Sim"] = ComPtr<IHostModule>::Share(server.Get());
    return server;
}

std::unique_ptr<TStandInHost> InstallConverterHost(bool displayGraphs) {
    auto host = std::make_unique<TStandInHost>();
    host->LoadSimServer()->Options->DisplayGraphs = displayGraphs;
    host->Dialogs.EchoToStandardError = true;
    return host;
}

} // namespace corvane::standin
