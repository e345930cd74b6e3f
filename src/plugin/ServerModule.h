// The small server framework the plug-in's module is built on: the command table with its dispatch, the
// process counter the host keeps in the module, and the module base answering the host's module interface.
#pragma once

#include "host/api/PluginInterfaces.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What a command's enabler reports; -1 is true.
struct TCommandState {
    std::int32_t Enabled = -1;
    std::int32_t Second = 0;
    std::int32_t Third = -1;
    bool Fourth = false;
    bool Fifth = false;
};

class TCommandHandler {
public:
    using THandler = std::function<void(IHostView* view, std::string_view parameters)>;
    using TEnabler = std::function<void(IHostView* view, std::string_view parameters, TCommandState& state)>;

    TCommandHandler(THandler handler, TEnabler enabler)
        : Handler(std::move(handler)), Enabler(std::move(enabler)) {}

    THandler Handler;
    TEnabler Enabler; // may be empty: the command is always enabled
};

class TCommandLauncher {
public:
    explicit TCommandLauncher(std::string moduleName);
    TCommandLauncher(const TCommandLauncher&) = delete;
    TCommandLauncher& operator=(const TCommandLauncher&) = delete;

    // A name registered before keeps its first handler.
    void RegisterCommand(std::string_view name, TCommandHandler::THandler handler,
                         TCommandHandler::TEnabler enabler = {});
    // Unknown names do nothing; afterwards the host's current view is updated.
    void InvokeCommand(std::string_view name, std::string_view parameters, IHostView* view);
    TCommandState QueryCommandState(std::string_view name, std::string_view parameters,
                                    IHostView* view) const;

    ICommandSink* Sink() { return &sink_; }
    const std::string& ModuleName() const { return moduleName_; }

private:
    struct TCaseInsensitiveLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    // The host's interface onto the launcher; its lifetime is the launcher's.
    class TSink final : public ICommandSink {
    public:
        explicit TSink(TCommandLauncher& launcher) : launcher_(launcher) {}
        HResult QueryInterface(const Guid& iid, void** object) override;
        std::uint32_t AddRef() override { return 1; }
        std::uint32_t Release() override { return 1; }
        HResult InvokeCommand(const char* name, const char* parameters, std::int32_t length,
                              IHostView* view) override;
        HResult QueryCommandState(const char* name, const char* parameters, IHostView* view,
                                  std::int32_t& enabled, std::int32_t& second, std::int32_t& third,
                                  bool& fourth, bool& fifth) override;

    private:
        TCommandLauncher& launcher_;
    };

    std::string moduleName_;
    std::map<std::string, TCommandHandler, TCaseInsensitiveLess> commands_;
    TSink sink_{*this};
};

// A counter the host keeps in the module.
class TProcessControl final : public IProcessCounter {
public:
    HResult QueryInterface(const Guid& iid, void** object) override;
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    HResult GetCount(std::int32_t& count) override;
    HResult Decrement() override;
    HResult Increment() override;
    HResult SetCount(std::int32_t count) override;

private:
    std::int32_t counter_ = 0;
};

// The module base: everything of the module interface but the notifications, which a module decides itself.
class TServerModule : public TComObject<IPluginModule, IOptionsPageFactory> {
public:
    TServerModule(IHostClient* client, std::string moduleName);

    HResult Idle() override;
    HResult CreateDocument(const WideString& kind, const WideString& fileName,
                           IHostDocument** document) override;
    HResult DestroyDocument(IHostDocument* document) override;
    HResult GetClient(IHostClient** client) override;
    HResult GetCommandLauncher(ICommandSink** launcher) override;
    HResult GetDocumentCount(std::int32_t& count) override;
    HResult GetDocument(std::int32_t index, IHostDocument** document) override;
    HResult GetInstanceHandle(std::uintptr_t& handle) override;
    HResult GetModuleName(WideString& name) override;
    HResult GetProcessControl(IProcessCounter** counter) override;
    HResult GetHostObjectCount(std::int32_t& count) override;
    HResult GetHostObject(std::int32_t index, IUnknown** object) override;
    HResult CreateOptionsView(const WideString& name, IUnknown** view) override;
    HResult CreateToolView(const WideString& name, IUnknown** view) override;
    HResult CreatePanelView(const WideString& name, IUnknown** view) override;
    HResult RemoveHostObject(IUnknown* object) override;
    HResult AddHostObject(IUnknown* object) override;
    HResult CreateDocumentEx(const WideString& kind, const WideString& fileName, bool flag,
                             IHostDocument** document) override;

    HResult CreateOptionsPage(const WideString& name, IUnknown** page) override;
    HResult OptionsPagesOpened() override;
    HResult OptionsPagesClosed() override;

    TCommandLauncher& Launcher() { return launcher_; }

protected:
    ~TServerModule() override;

private:
    ComPtr<IHostClient> client_;
    std::string moduleName_;
    std::vector<ComPtr<IHostDocument>> documents_;
    std::vector<ComPtr<IUnknown>> hostObjects_;
    TCommandLauncher launcher_;
    TProcessControl processControl_;
};

// The module interface of the loaded plug-in, or none.
IPluginModule* GetPluginModule();

// The handle of the library this code is linked into (the plug-in's, once it is a loaded library).
std::uintptr_t GetLibraryInstanceHandle();

} // namespace corvane
