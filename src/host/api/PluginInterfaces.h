// The interfaces the plug-in hands to the host: the module, its command sink, its process counter and the
// engine provider of the simulation server, and the one export that creates the module.
#pragma once

#include "host/api/HostInterfaces.h"
#include "host/api/SimConverters.h"

#include <cstdint>

#ifdef _WIN32
#define CORVANE_EXPORT_CALL __stdcall
#else
#define CORVANE_EXPORT_CALL
#endif

namespace corvane {

// Runs commands by name; not reference counted (AddRef and Release do nothing).
struct ICommandSink : IUnknown {
    static constexpr Guid kIid = {
        0xB3F5F50A, 0xC728, 0x462B, {0x8C, 0x35, 0x0A, 0xF0, 0x7A, 0xEF, 0xE6, 0xD5}};
    // name and parameters are zero-terminated; length is the size of the caller's parameter buffer.
    virtual HResult InvokeCommand(const char* name, const char* parameters, std::int32_t length,
                                  IHostView* view) = 0;
    // enabled, second and third are -1 for true; fourth and fifth are flags.
    virtual HResult QueryCommandState(const char* name, const char* parameters, IHostView* view,
                                      std::int32_t& enabled, std::int32_t& second, std::int32_t& third,
                                      bool& fourth, bool& fifth) = 0;

protected:
    ~ICommandSink() = default;
};

// A counter the host keeps in the module; not reference counted.
struct IProcessCounter : IUnknown {
    static constexpr Guid kIid = {
        0xBAF46BDA, 0x19A1, 0x4848, {0xBF, 0xAC, 0x2B, 0xEC, 0x07, 0x8C, 0x89, 0x11}};
    virtual HResult GetCount(std::int32_t& count) = 0;
    virtual HResult Decrement() = 0;
    virtual HResult Increment() = 0;
    virtual HResult SetCount(std::int32_t count) = 0;

protected:
    ~IProcessCounter() = default;
};

// The module the host keeps while the plug-in is loaded.
struct IPluginModule : IUnknown {
    static constexpr Guid kIid = {
        0xCF7702C4, 0x5044, 0x49E3, {0xBE, 0x46, 0x37, 0xB9, 0xF8, 0xFB, 0x82, 0x03}};
    virtual HResult Idle() = 0;
    virtual HResult HandleNotification(IUnknown* notification) = 0;
    virtual HResult CreateDocument(const WideString& kind, const WideString& fileName,
                                   IHostDocument** document) = 0;
    virtual HResult DestroyDocument(IHostDocument* document) = 0;
    virtual HResult GetClient(IHostClient** client) = 0;
    virtual HResult GetCommandLauncher(ICommandSink** launcher) = 0;
    virtual HResult GetDocumentCount(std::int32_t& count) = 0;
    virtual HResult GetDocument(std::int32_t index, IHostDocument** document) = 0;
    virtual HResult GetInstanceHandle(std::uintptr_t& handle) = 0;
    virtual HResult GetModuleName(WideString& name) = 0;
    virtual HResult GetProcessControl(IProcessCounter** counter) = 0;
    virtual HResult GetHostObjectCount(std::int32_t& count) = 0;
    virtual HResult GetHostObject(std::int32_t index, IUnknown** object) = 0;
    virtual HResult CreateOptionsView(const WideString& name, IUnknown** view) = 0;
    virtual HResult CreateToolView(const WideString& name, IUnknown** view) = 0;
    virtual HResult CreatePanelView(const WideString& name, IUnknown** view) = 0;
    virtual HResult RemoveHostObject(IUnknown* object) = 0;
    virtual HResult AddHostObject(IUnknown* object) = 0;
    virtual HResult CreateDocumentEx(const WideString& kind, const WideString& fileName, bool flag,
                                     IHostDocument** document) = 0;

protected:
    ~IPluginModule() = default;
};

// Options pages the module offers to the host's preferences dialog.
struct IOptionsPageFactory : IUnknown {
    static constexpr Guid kIid = {
        0x37898B64, 0x0BA4, 0x498D, {0x8C, 0x2F, 0x93, 0x55, 0xA9, 0x8B, 0xAA, 0x40}};
    virtual HResult CreateOptionsPage(const WideString& name, IUnknown** page) = 0;
    virtual HResult OptionsPagesOpened() = 0;
    virtual HResult OptionsPagesClosed() = 0;

protected:
    ~IOptionsPageFactory() = default;
};

// Hands the simulation server a fresh converter per request: engine 1 Corvane, 2 Quellin.
struct ISimEngineProvider : IUnknown {
    static constexpr Guid kIid = {
        0xC1300410, 0xAC19, 0x4D2B, {0x81, 0xAD, 0xC0, 0xBD, 0x96, 0xC1, 0x53, 0x8F}};
    virtual HResult GetFrontEnd(std::uint8_t kind, ISimFrontEnd** converter) = 0;
    virtual HResult GetBackEnd(std::uint8_t kind, ISimBackEnd** converter) = 0;

protected:
    ~ISimEngineProvider() = default;
};

inline constexpr std::uint8_t kCorvaneEngine = 1;
inline constexpr std::uint8_t kQuellinEngine = 2;

// The library's one export, "ServerFactory".
inline constexpr char kServerFactoryName[] = "ServerFactory";
using ServerFactoryFn = HResult(CORVANE_EXPORT_CALL*)(IHostClient* client, IPluginModule** module);

} // namespace corvane
