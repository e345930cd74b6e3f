/*
 * The module object the host creates for the plug-in. Its constructor sets the dialog owner window
 * and, where the host has one, the message pump, then registers the commands, publishes the
 * simulator and loads the results library; the destructor undoes these and reaps detached
 * children. It also serves as ISimEngineProvider, returning a new front end or back end for each
 * engine kind. A document-closing notification for the run's results file stops the run. The
 * COM-facing methods run their work inside ComBoundary.
 */
#include "plugin/Main_Corvane.h"

#include "corvane/CorvaneBackEnd.h"
#include "corvane/CorvaneFrontEnd.h"
#include "host/HostSettings.h"
#include "host/Messages.h"
#include "host/api/HostExports.h"
#include "platform/Process.h"
#include "platform/UserInterface.h"
#include "plugin/Commands_Corvane.h"
#include "quellin/QuellinBackEnd.h"
#include "quellin/QuellinFrontEnd.h"
#include "results/CorvaneInterface.h"
#include "support/Text.h"
#include "support/Utf16.h"

namespace corvane {

// A null client is accepted; only the dialog owner window is then left unset.
TCorvaneServerModule::TCorvaneServerModule(IHostClient* client) : TServerModule(client, kCorvaneModuleName) {
    if (client) {
        std::uintptr_t mainWindow = 0;
        Check(client->GetMainWindowHandle(mainWindow));
        SetDialogOwnerWindow(mainWindow);
    }
    // Outside Windows the host's messages reach a waiting plug-in only through the host's own loop.
    if (ProcessMessagesFn loop = FindHostMessageLoop()) {
        platform::SetMessagePump(loop);
        // Recorded so the destructor clears only a pump that this module installed.
        ownsMessagePump_ = true;
    }
    RegisterCorvaneCommands(Launcher());
    // From here on the command handlers reach simulator_; the destructor clears this first, so no
    // handler reaches a destroyed member.
    SetSimulator(&simulator_);
    LoadResultsLibrary();
}

TCorvaneServerModule::~TCorvaneServerModule() {
    SetSimulator(nullptr);
    FreeResultsLibrary();
    if (ownsMessagePump_) platform::SetMessagePump({});
    SetDialogOwnerWindow(0);
    // The list of tools still to be reaped lives in this library: none may outlive it unreaped. An abort
    // request ends at once; one still running after the bound is ended.
    platform::ReapDetachedProcesses(kChildReapLimit);
}

HResult TCorvaneServerModule::QueryInterface(const Guid& iid, void** object) {
    // Adds a reference when it hands out the interface, following COM rules; every other interface
    // is left to the base class.
    if (object && iid == ISimEngineProvider::kIid) {
        *object = static_cast<ISimEngineProvider*>(this);
        AddRef();
        return kOk;
    }
    return TServerModule::QueryInterface(iid, object);
}

HResult TCorvaneServerModule::HandleNotification(IUnknown* notification) {
    return ComBoundary([&] { StopRunOfClosedResults(notification); });
}

// Stops the run only for a closing event whose document's file name matches the results file path,
// compared case-insensitively; any other notification is ignored.
void TCorvaneServerModule::StopRunOfClosedResults(IUnknown* notification) {
    auto event = QueryAs<IDocumentEvent>(notification);
    if (!event) return;
    std::int32_t code = 0;
    Check(event->GetCode(code));
    if (code != kDocumentClosingCode) return;
    // Graphs shown in the simulator's own window: no results document belongs to the run.
    if (!simulator_.ResultsGoToHost()) return;
    ComPtr<IHostDocument> document;
    Check(event->GetDocument(document.Put()));
    if (!document) return;
    WideString fileName;
    Check(document->GetFileName(fileName));
    if (SameText(WideToUtf8(fileName), simulator_.GetResultsFilePath())) simulator_.Stop();
}

HResult TCorvaneServerModule::GetFrontEnd(std::uint8_t kind, ISimFrontEnd** converter) {
    // *converter is cleared first, so an unknown kind or a failure leaves it null.
    if (!converter) return kUnexpected;
    *converter = nullptr;
    return ComBoundary([&] {
        if (kind == kCorvaneEngine) *converter = CreateCorvaneFrontEnd().Detach();
        if (kind == kQuellinEngine) *converter = CreateQuellinFrontEnd().Detach();
    });
}

HResult TCorvaneServerModule::GetBackEnd(std::uint8_t kind, ISimBackEnd** converter) {
    if (!converter) return kUnexpected;
    *converter = nullptr;
    return ComBoundary([&] {
        if (kind == kCorvaneEngine)
            *converter = ComPtr<TCorvaneBackEnd>::Share(new TCorvaneBackEnd()).Detach();
        if (kind == kQuellinEngine) *converter = TQuellinBackEnd::Create().Detach();
    });
}

HResult CreateCorvaneModule(IHostClient* client, IPluginModule** module) noexcept {
    if (!module) return kUnexpected;
    *module = nullptr;
    return ComBoundary([&] {
        auto made = ComPtr<TCorvaneServerModule>::Share(new TCorvaneServerModule(client));
        *module = static_cast<IPluginModule*>(made.Detach());
    });
}

} // namespace corvane
