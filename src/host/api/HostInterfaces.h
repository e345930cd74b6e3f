// The host's operations as abstract COM-style interfaces. Every call answers a status; Check() turns a
// failing one into EHostError inside the plug-in. Interface out-parameters receive a reference the caller
// releases (wrap them with ComPtr::Put()); "none" is a null pointer with status kOk.
#pragma once

#include "host/api/Com.h"

#include <cstdint>

namespace corvane {

struct IHostClient;
struct IHostDocument;
struct IHostView;

// ---- modules, documents and views

// A module of the host: a server such as "Sim", or the editor that owns a document ("Edrana" for netlists).
struct IHostModule : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1001, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x01}};
    virtual HResult GetModuleName(WideString& name) = 0;

protected:
    ~IHostModule() = default;
};

struct IHostDocument : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1002, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x02}};
    // Full path of the document's file.
    virtual HResult GetFileName(WideString& fileName) = 0;
    virtual HResult GetOwnerModule(IHostModule** module) = 0;
    virtual HResult GetModified(bool& modified) = 0;
    // Saves in a format of the owning editor ("NET").
    virtual HResult Save(const WideString& format) = 0;
    // Loads the file again, e.g. after the simulator rewrote it.
    virtual HResult Reload() = 0;
    // Told by a module that destroys the document.
    virtual HResult BeingDestroyed() = 0;

protected:
    ~IHostDocument() = default;
};

struct IHostView : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1003, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x03}};
    virtual HResult GetDocument(IHostDocument** document) = 0;
    virtual HResult Update() = 0;

protected:
    ~IHostView() = default;
};

// ---- workspace, projects and the message panel

// A document as a project lists it.
struct IProjectDocument : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1004, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x04}};
    virtual HResult GetFileName(WideString& fileName) = 0;
    virtual HResult GetFullPath(WideString& fullPath) = 0;

protected:
    ~IProjectDocument() = default;
};

// A project keeps two lists of documents; lookups walk the primary list before the secondary one.
enum class ProjectDocumentList : std::int32_t { Primary = 0, Secondary = 1 };

struct IHostProject : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1005, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x05}};
    virtual HResult GetFullPath(WideString& fullPath) = 0;
    virtual HResult GetDocumentCount(ProjectDocumentList list, std::int32_t& count) = 0;
    virtual HResult GetDocument(ProjectDocumentList list, std::int32_t index,
                                IProjectDocument** document) = 0;
    // Makes a file produced for the project (results, error listing) part of it.
    virtual HResult AssociateFile(const WideString& path) = 0;

protected:
    ~IHostProject() = default;
};

// One entry of the message panel, in the order the panel takes its ten values.
struct IMessagePanel : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1006, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x06}};
    // callbackProcess runs with callbackParameters when the user double-clicks the entry; the last three
    // values are always 0, false and none.
    virtual HResult AddMessage(const WideString& messageClass, const WideString& text,
                               const WideString& source, const WideString& document,
                               const WideString& callbackProcess, const WideString& callbackParameters,
                               std::int32_t imageIndex, std::int32_t reservedNumber, bool reservedFlag,
                               IUnknown* reservedObject) = 0;
    virtual HResult Clear() = 0;

protected:
    ~IMessagePanel() = default;
};

struct IHostWorkspace : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1007, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x07}};
    virtual HResult GetMessagePanel(IMessagePanel** panel) = 0;
    virtual HResult GetProjectCount(std::int32_t& count) = 0;
    virtual HResult GetProject(std::int32_t index, IHostProject** project) = 0;

protected:
    ~IHostWorkspace() = default;
};

// ---- settings files, status texts, host processes

// Reads one settings file of a settings name; a missing file or key gives the default.
struct ISettingsReader : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1008, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x08}};
    virtual HResult ReadText(const WideString& section, const WideString& key, const WideString& defaultValue,
                             WideString& value) = 0;
    virtual HResult ReadBoolean(const WideString& section, const WideString& key, bool defaultValue,
                                bool& value) = 0;

protected:
    ~ISettingsReader() = default;
};

// Writes the settings file that belongs to a settings name.
struct ISettingsWriter : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1009, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x09}};
    virtual HResult WriteText(const WideString& section, const WideString& key, const WideString& value) = 0;

protected:
    ~ISettingsWriter() = default;
};

struct ISettingsManager : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A100A, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x0A}};
    virtual HResult GetReader(const WideString& settingsName, const WideString& fileName,
                              ISettingsReader** reader) = 0;
    virtual HResult GetWriter(const WideString& settingsName, ISettingsWriter** writer) = 0;

protected:
    ~ISettingsManager() = default;
};

// The host's numbered status-bar texts.
struct IStatusTexts : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A100B, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x0B}};
    virtual HResult SetStatusText(std::int32_t index, const WideString& text) = 0;

protected:
    ~IStatusTexts() = default;
};

// Answered by the host client through QueryInterface.
struct IProcessRunner : IUnknown {
    static constexpr Guid kIid = {
        0x8452C443, 0x703F, 0x4881, {0xB7, 0xAC, 0xC3, 0x35, 0x50, 0x79, 0x4A, 0xA6}};
    // Runs a host process such as "Projora:GenerateReport"; parameters is a parameter string the process may
    // rewrite, of at most length characters.
    virtual HResult RunProcess(const WideString& process, WideString& parameters, std::int32_t length,
                               IHostView* view) = 0;

protected:
    ~IProcessRunner() = default;
};

// ---- the simulation server "Sim" and its Corvane settings

struct ICorvaneOptions : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A100C, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x0C}};
    virtual HResult GetInstallPath(WideString& path) = 0;
    virtual HResult SetInstallPath(const WideString& path) = 0;
    // Close the simulator's graph sheets before a run.
    virtual HResult GetCloseGraphs(bool& close) = 0;
    // The simulator shows result graphs in its own window; results stay out of the host.
    virtual HResult GetDisplayGraphs(bool& display) = 0;

protected:
    ~ICorvaneOptions() = default;
};

// Offered by the server module "Sim".
struct ISimServerOptions : IUnknown {
    static constexpr Guid kIid = {
        0x83A369A4, 0xDFCB, 0x4FD2, {0xB5, 0x44, 0x28, 0x09, 0x33, 0x7D, 0x7B, 0x47}};
    virtual HResult GetCorvaneOptions(ICorvaneOptions** options) = 0;

protected:
    ~ISimServerOptions() = default;
};

// Offered by notifications that concern a document (code 8: the document is being closed).
struct IDocumentEvent : IUnknown {
    static constexpr Guid kIid = {
        0x85857F06, 0xB665, 0x4EA4, {0x91, 0x5E, 0x75, 0x2F, 0x02, 0x7C, 0x32, 0xB2}};
    virtual HResult GetCode(std::int32_t& code) = 0;
    virtual HResult GetDocument(IHostDocument** document) = 0;

protected:
    ~IDocumentEvent() = default;
};

// ---- the host netlist handed to the deck converters

struct IImplementationParameter : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A100D, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x0D}};
    virtual HResult GetName(WideString& name) = 0;
    virtual HResult GetValue(WideString& value) = 0;

protected:
    ~IImplementationParameter() = default;
};

// A model behind a component, e.g. of type "SIM" with its "Spice Prefix" parameter.
struct IModelImplementation : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A100E, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x0E}};
    virtual HResult GetModelType(WideString& modelType) = 0;
    virtual HResult GetIsCurrent(bool& current) = 0;
    virtual HResult GetParameterCount(std::int32_t& count) = 0;
    virtual HResult GetParameter(std::int32_t index, IImplementationParameter** parameter) = 0;

protected:
    ~IModelImplementation() = default;
};

// A schematic component as the netlist knows it; the identifiers serve cross-probing.
struct IHostComponent : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A100F, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x0F}};
    virtual HResult GetDesignator(WideString& designator) = 0;
    virtual HResult GetImplementationCount(std::int32_t& count) = 0;
    virtual HResult GetImplementation(std::int32_t index, IModelImplementation** implementation) = 0;
    virtual HResult GetObjectKind(WideString& kind) = 0;
    virtual HResult GetPrimaryId(WideString& id) = 0;
    virtual HResult GetSecondaryId(WideString& id) = 0;
    virtual HResult GetTargetFileName(WideString& fileName) = 0;
    virtual HResult GetFullDocumentPath(WideString& path) = 0;

protected:
    ~IHostComponent() = default;
};

// One entry of the component container: the components it groups.
struct IComponentEntry : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1010, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x10}};
    virtual HResult GetComponentCount(std::int32_t& count) = 0;
    virtual HResult GetComponent(std::int32_t index, IHostComponent** component) = 0;

protected:
    ~IComponentEntry() = default;
};

struct IComponentContainer : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1011, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x11}};
    virtual HResult GetEntryCount(std::int32_t& count) = 0;
    virtual HResult GetEntry(std::int32_t index, IComponentEntry** entry) = 0;

protected:
    ~IComponentContainer() = default;
};

// The host netlist handed to the deck converters (its components serve cross-probing).
struct IHostNetlist : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1012, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x12}};
    virtual HResult GetComponentContainer(IComponentContainer** container) = 0;

protected:
    ~IHostNetlist() = default;
};

// ---- the client handed to ServerFactory

struct IHostClient : IUnknown {
    static constexpr Guid kIid = {
        0x6C0A1013, 0x5E21, 0x4B7C, {0x9D, 0x3F, 0x12, 0x6A, 0x80, 0x44, 0xC1, 0x13}};
    virtual HResult GetCurrentView(IHostView** view) = 0;
    // A loaded server module by name; none when it is not loaded. Never starts it.
    virtual HResult GetServerModule(const WideString& name, IHostModule** module) = 0;
    virtual HResult StartServer(const WideString& name, bool& started) = 0;
    // Opens a file as a document of a kind ("Wavedat", "TEXT").
    virtual HResult OpenDocument(const WideString& kind, const WideString& path,
                                 IHostDocument** document) = 0;
    // The already open document of a path, or none.
    virtual HResult GetDocumentByPath(const WideString& path, IHostDocument** document) = 0;
    virtual HResult ShowDocument(IHostDocument* document) = 0;
    virtual HResult GetMainWindowHandle(std::uintptr_t& handle) = 0;
    virtual HResult GetSettingsManager(ISettingsManager** manager) = 0;
    virtual HResult GetStatusTexts(IStatusTexts** texts) = 0;

protected:
    ~IHostClient() = default;
};

// The client handed to ServerFactory, kept process-wide; none outside the host.
IHostClient* GetHostClient();
void SetHostClient(IHostClient* client);

} // namespace corvane
