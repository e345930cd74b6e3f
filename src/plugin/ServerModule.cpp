/*
 * Implements the module base that the host talks to. It keeps a command table, keyed without
 * regard to letter case, that the host reaches through a sink with no reference counting. It also
 * keeps a 32-bit process counter that wraps around, and lists of documents and host objects that
 * are handed out one counted reference at a time. Construction sets the host client and makes this
 * module the one GetPluginModule returns. Destruction undoes each of these only if it still points
 * here, then releases the plug-in window. The document, view and options-page factories hand back
 * no object, and the two interfaces embedded in their owner answer only their own id.
 */
#include "plugin/ServerModule.h"

#include "platform/UserInterface.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <algorithm>

namespace corvane {
namespace {

// The module GetPluginModule reports: set by the most recently constructed module and cleared only
// by that same module's destructor.
IPluginModule* processModule = nullptr;

// Gives the caller a reference it must release, since AddRef is done here. A null object still
// succeeds and leaves *out null; only a null out pointer fails.
template <typename I> HResult GiveReference(I* object, I** out) {
    if (!out) return kUnexpected;
    if (object) object->AddRef();
    *out = object;
    return kOk;
}

template <typename Item, typename I>
HResult GiveListItem(const std::vector<ComPtr<Item>>& items, std::int32_t index, I** out) {
    // The index is checked before the narrowing cast. With two items, -1 and 2 both give
    // kUnexpected, while 1 hands out the second item with a reference added.
    if (!out || index < 0 || static_cast<std::size_t>(index) >= items.size()) return kUnexpected;
    return GiveReference<I>(items[static_cast<std::size_t>(index)].Get(), out);
}

// Used by the view and page factories: success with no object.
HResult GiveNone(IUnknown** out) {
    if (!out) return kUnexpected;
    *out = nullptr;
    return kOk;
}

// The interfaces that live inside their owner answer only themselves and are not counted.
template <typename I> HResult QueryUncounted(I* self, const Guid& iid, void** object) {
    if (!object) return kUnexpected;
    // Any id other than I::kIid fails with *object set to null, so the caller never reads a stale
    // pointer.
    const bool known = iid == I::kIid;
    *object = known ? self : nullptr;
    return known ? kOk : kUnexpected;
}

} // namespace

// Compares upper-cased copies, so "Run" and "RUN" are one key for both registration and lookup.
bool TCommandLauncher::TCaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return UpperCase(a) < UpperCase(b);
}

TCommandLauncher::TCommandLauncher(std::string moduleName) : moduleName_(std::move(moduleName)) {}

void TCommandLauncher::RegisterCommand(std::string_view name, TCommandHandler::THandler handler,
                                       TCommandHandler::TEnabler enabler) {
    // try_emplace leaves an existing entry untouched, so the first registration of a name, in any
    // letter case, wins and the later handler is dropped.
    commands_.try_emplace(std::string(name), std::move(handler), std::move(enabler));
}

void TCommandLauncher::InvokeCommand(std::string_view name, std::string_view parameters, IHostView* view) {
    const auto found = commands_.find(std::string(name));
    if (found == commands_.end()) return;
    found->second.Handler(view, parameters);

    // After the handler, the host display is refreshed: the current view is updated if there is
    // one, otherwise status texts 1 to 3 are blanked.
    IHostClient* client = GetHostClient();
    if (!client) return;
    ComPtr<IHostView> current;
    Check(client->GetCurrentView(current.Put()));
    if (current) {
        Check(current->Update());
        return;
    }
    ComPtr<IStatusTexts> status;
    Check(client->GetStatusTexts(status.Put()));
    if (!status) return;
    for (std::int32_t index = 1; index <= 3; ++index) Check(status->SetStatusText(index, WideString()));
}

TCommandState TCommandLauncher::QueryCommandState(std::string_view name, std::string_view parameters,
                                                  IHostView* view) const {
    TCommandState state;
    const auto found = commands_.find(std::string(name));
    // Starts from TCommandState's defaults (Enabled and Third true). An unknown name, or a command
    // without an enabler, returns those defaults unchanged.
    if (found != commands_.end() && found->second.Enabler) found->second.Enabler(view, parameters, state);
    return state;
}

HResult TCommandLauncher::TSink::QueryInterface(const Guid& iid, void** object) {
    return QueryUncounted<ICommandSink>(this, iid, object);
}

HResult TCommandLauncher::TSink::InvokeCommand(const char* name, const char* parameters, std::int32_t,
                                               IHostView* view) {
    // Null C strings from the host become empty strings, so the launcher never receives a null
    // pointer.
    return ComBoundary(
        [&] { launcher_.InvokeCommand(name ? name : "", parameters ? parameters : "", view); });
}

HResult TCommandLauncher::TSink::QueryCommandState(const char* name, const char* parameters, IHostView* view,
                                                   std::int32_t& enabled, std::int32_t& second,
                                                   std::int32_t& third, bool& fourth, bool& fifth) {
    return ComBoundary([&] {
        const TCommandState state =
            launcher_.QueryCommandState(name ? name : "", parameters ? parameters : "", view);
        // Each field of the state is copied in turn to the host's reference parameters.
        enabled = state.Enabled;
        second = state.Second;
        third = state.Third;
        fourth = state.Fourth;
        fifth = state.Fifth;
    });
}

HResult TProcessControl::QueryInterface(const Guid& iid, void** object) {
    return QueryUncounted<IProcessCounter>(this, iid, object);
}
HResult TProcessControl::GetCount(std::int32_t& count) {
    count = counter_;
    return kOk;
}
// The counter wraps like the host's own 32-bit counter instead of overflowing.
HResult TProcessControl::Decrement() {
    // The arithmetic is done unsigned, where wrap-around is defined: 0 minus 1 gives 0xFFFFFFFF,
    // which casts back to -1, and INT32_MIN minus 1 becomes INT32_MAX.
    counter_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter_) - 1u);
    return kOk;
}
HResult TProcessControl::Increment() {
    // INT32_MAX plus 1 wraps to INT32_MIN the same way.
    counter_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter_) + 1u);
    return kOk;
}
HResult TProcessControl::SetCount(std::int32_t count) {
    counter_ = count;
    return kOk;
}

// launcher_ is declared after moduleName_, so it is built from the member that already holds the
// name, not from the moved-from parameter.
TServerModule::TServerModule(IHostClient* client, std::string moduleName)
    : client_(ComPtr<IHostClient>::Share(client)), moduleName_(std::move(moduleName)),
      launcher_(moduleName_) {
    // A module constructed later replaces both of these process-wide settings.
    SetHostClient(client);
    processModule = this;
}

TServerModule::~TServerModule() {
    // Each global is cleared only if it still holds this module's value, so destroying an older
    // module leaves a newer one registered.
    if (processModule == this) processModule = nullptr;
    if (GetHostClient() == client_.Get()) SetHostClient(nullptr);
    platform::ReleasePluginWindow();
}

// No windowing toolkit of our own, so no idle work of our own either.
HResult TServerModule::Idle() {
    return ComBoundary([] { platform::PostWakeUpIfMessageWaiting(); });
}
HResult TServerModule::CreateDocument(const WideString&, const WideString&, IHostDocument** document) {
    // Documents are never created here: the result is success with a null document when an out
    // pointer is given, and kUnexpected otherwise.
    return GiveReference<IHostDocument>(nullptr, document);
}
HResult TServerModule::DestroyDocument(IHostDocument* document) {
    return ComBoundary([&] {
        if (!document) return;
        // The document is told it is being destroyed even when it is not in the list; then every
        // entry holding it is removed.
        Check(document->BeingDestroyed());
        std::erase_if(documents_, [&](const ComPtr<IHostDocument>& held) { return held.Get() == document; });
    });
}
HResult TServerModule::GetClient(IHostClient** client) {
    return GiveReference(client_.Get(), client);
}
HResult TServerModule::GetCommandLauncher(ICommandSink** launcher) {
    // The sink is a member of the launcher and its AddRef and Release do nothing, so the pointer
    // stays valid only as long as this module.
    if (!launcher) return kUnexpected;
    *launcher = launcher_.Sink();
    return kOk;
}
HResult TServerModule::GetDocumentCount(std::int32_t& count) {
    count = static_cast<std::int32_t>(documents_.size());
    return kOk;
}
HResult TServerModule::GetDocument(std::int32_t index, IHostDocument** document) {
    return GiveListItem(documents_, index, document);
}
HResult TServerModule::GetInstanceHandle(std::uintptr_t& handle) {
    handle = GetLibraryInstanceHandle();
    return kOk;
}
HResult TServerModule::GetModuleName(WideString& name) {
    return ComBoundary([&] { name = Utf8ToWide(moduleName_); });
}
HResult TServerModule::GetProcessControl(IProcessCounter** counter) {
    if (!counter) return kUnexpected;
    *counter = &processControl_;
    return kOk;
}
HResult TServerModule::GetHostObjectCount(std::int32_t& count) {
    count = static_cast<std::int32_t>(hostObjects_.size());
    return kOk;
}
HResult TServerModule::GetHostObject(std::int32_t index, IUnknown** object) {
    return GiveListItem(hostObjects_, index, object);
}
HResult TServerModule::CreateOptionsView(const WideString&, IUnknown** view) {
    return GiveNone(view);
}
HResult TServerModule::CreateToolView(const WideString&, IUnknown** view) {
    return GiveNone(view);
}
HResult TServerModule::CreatePanelView(const WideString&, IUnknown** view) {
    return GiveNone(view);
}
HResult TServerModule::RemoveHostObject(IUnknown* object) {
    return ComBoundary([&] {
        const auto found = std::find_if(hostObjects_.begin(), hostObjects_.end(),
                                        [&](const ComPtr<IUnknown>& held) { return held.Get() == object; });
        // Only the first entry holding this pointer is removed, so an object added twice still has
        // one entry left.
        if (found != hostObjects_.end()) hostObjects_.erase(found);
    });
}
HResult TServerModule::AddHostObject(IUnknown* object) {
    return ComBoundary([&] {
        // Null objects are ignored; an object added twice is stored twice.
        if (object) hostObjects_.push_back(ComPtr<IUnknown>::Share(object));
    });
}
HResult TServerModule::CreateDocumentEx(const WideString&, const WideString&, bool,
                                        IHostDocument** document) {
    // Same as CreateDocument: no document is ever made.
    return GiveReference<IHostDocument>(nullptr, document);
}

HResult TServerModule::CreateOptionsPage(const WideString&, IUnknown** page) {
    return GiveNone(page);
}
// Nothing to do when the host opens or closes options pages, since no page is ever created.
HResult TServerModule::OptionsPagesOpened() {
    return kOk;
}
HResult TServerModule::OptionsPagesClosed() {
    return kOk;
}

IPluginModule* GetPluginModule() {
    return processModule;
}

} // namespace corvane
