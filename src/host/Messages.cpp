/*
 * Routes user messages to the host. Panel messages go to the workspace's message panel, and
 * dialogs go to the process-wide dialog service or the platform's own. A netlist message first
 * looks up the schematic component whose netlist designator matches the object name. It uses the
 * converter's TNetlistObjectIndex when one is offered, or else a full walk of the netlist; a hit
 * adds the designator and a cross-probe callback. TNetlistObjectIndex keeps a resumable cursor
 * over entries and components, plus a map from upper-cased designator to place, so each component
 * is read at most once per netlist.
 */
#include "host/Messages.h"

#include "host/HostSettings.h"
#include "host/ParameterList.h"
#include "host/api/HostExports.h"
#include "support/ListError.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <array>

namespace corvane {
namespace {

// Both are set by the embedding program. No service means NativeDialogService, and 0 means no
// owner window.
IDialogService* dialogService = nullptr;
std::uintptr_t dialogOwner = 0;

// The document of the host's current view; none when there is no client or no current view.
ComPtr<IHostDocument> CurrentDocument() {
    IHostClient* client = GetHostClient();
    if (!client) return nullptr;
    ComPtr<IHostView> view;
    Check(client->GetCurrentView(view.Put()));
    if (!view) return nullptr;
    ComPtr<IHostDocument> document;
    Check(view->GetDocument(document.Put()));
    return document;
}

// Reads one text property of a host object.
template <typename Object> std::string ReadText(Object* object, HResult (Object::*getter)(WideString&)) {
    WideString text;
    Check((object->*getter)(text));
    return WideToUtf8(text);
}

// Adds the ten-value record; without a workspace the message is dropped.
void AddPanelMessage(MessageKind kind, std::string_view text, std::string_view source,
                     std::string_view document, std::string_view callbackProcess,
                     std::string_view callbackParameters) {
    auto workspace = GetWorkspace();
    if (!workspace) return;
    ComPtr<IMessagePanel> panel;
    Check(workspace->GetMessagePanel(panel.Put()));
    if (!panel) return;
    // The class text and the icon both come from kind, so an unknown kind throws before anything
    // is added.
    Check(panel->AddMessage(Utf8ToWide(MessageClassText(kind)), Utf8ToWide(text), Utf8ToWide(source),
                            Utf8ToWide(document), Utf8ToWide(callbackProcess), Utf8ToWide(callbackParameters),
                            MessageImageIndex(kind), 0, false, nullptr));
}

// Calls visit for every component of the netlist in container order until it answers true.
template <typename Visit> void ForEachComponent(IHostNetlist* netlist, Visit visit) {
    // Entries and their components are visited in index order, and null ones are skipped. The
    // first true from visit ends both loops.
    ComPtr<IComponentContainer> container;
    Check(netlist->GetComponentContainer(container.Put()));
    if (!container) return;
    std::int32_t entryCount = 0;
    Check(container->GetEntryCount(entryCount));
    for (std::int32_t e = 0; e < entryCount; ++e) {
        ComPtr<IComponentEntry> entry;
        Check(container->GetEntry(e, entry.Put()));
        if (!entry) continue;
        std::int32_t componentCount = 0;
        Check(entry->GetComponentCount(componentCount));
        for (std::int32_t c = 0; c < componentCount; ++c) {
            ComPtr<IHostComponent> component;
            Check(entry->GetComponent(c, component.Put()));
            if (component && visit(component)) return;
        }
    }
}

// The cross-probe items, in the order the schematic editor reads them.
std::string CrossProbeParameters(IHostComponent* object) {
    const std::array<std::pair<std::string_view, std::string>, 8> items = {{
        {"FullDocumentPath", ReadText(object, &IHostComponent::GetFullDocumentPath)},
        {"DoCommand", "SCH:CrossProbeNotify"},
        {"Kind", "NetlistObject"},
        {"ObjectKind", ReadText(object, &IHostComponent::GetObjectKind)},
        {"PrimaryId", ReadText(object, &IHostComponent::GetPrimaryId)},
        {"SecondaryId", ReadText(object, &IHostComponent::GetSecondaryId)},
        {"TargetFilename", ReadText(object, &IHostComponent::GetTargetFileName)},
        {"FocusWindows", "True"},
    }};
    std::string buffer;
    // Each pair goes to SetParameterItem in array order, so the buffer holds the eight items in
    // that order.
    for (const auto& [name, value] : items) SetParameterItem(buffer, name, value);
    return buffer;
}

} // namespace

std::string_view MessageClassText(MessageKind kind) {
    switch (kind) {
    case MessageKind::Error:
        return "[Error]";
    case MessageKind::Warning:
        return "[Warning]";
    case MessageKind::Hint:
        return "[Hint]";
    }
    // Reached only for a value outside the three kinds, such as a cast from 3; that value is
    // carried in the thrown list error.
    throw EListError(static_cast<long long>(kind));
}

std::int32_t MessageImageIndex(MessageKind kind) {
    switch (kind) {
    case MessageKind::Error:
        return 74;
    case MessageKind::Warning:
        return 73;
    case MessageKind::Hint:
        return 72;
    }
    throw EListError(static_cast<long long>(kind));
}

ComPtr<IHostComponent> TNetlistObjectIndex::Find(IHostNetlist* netlist, std::string_view objectName) {
    // A different netlist pointer restarts the index; the same pointer keeps the cursor and the
    // map.
    if (netlist != netlist_) Start(netlist);
    const std::string upperName = UpperCase(objectName);
    const auto found = byDesignator_.find(upperName);
    // A known designator is fetched again from its stored place, and an unknown one resumes the
    // walk. A name that no component carries runs the walk to the end, after which every later
    // miss returns at once.
    return found == byDesignator_.end() ? WalkTo(upperName) : ComponentAt(found->second);
}

void TNetlistObjectIndex::Start(IHostNetlist* netlist) {
    Clear();
    Check(netlist->GetComponentContainer(container_.Put()));
    if (container_) Check(container_->GetEntryCount(entryCount_));
    netlist_ = netlist; // a failing netlist is asked again
}

ComPtr<IHostComponent> TNetlistObjectIndex::WalkTo(std::string_view upperName) {
    // An entry is fetched when the cursor reaches its component 0. The cursor moves to the next
    // entry once it is past that entry's last component, and a null entry counts as having no
    // components.
    while (next_.Entry < entryCount_) {
        if (next_.Component == 0) {
            entry_.Reset();
            entryComponents_ = 0;
            Check(container_->GetEntry(next_.Entry, entry_.Put()));
            if (entry_) Check(entry_->GetComponentCount(entryComponents_));
        }
        if (next_.Component >= entryComponents_) {
            next_ = {next_.Entry + 1, 0};
            continue;
        }
        const TPlace place = next_;
        // The cursor advances before the component is read, so a null component is passed over and
        // never read again.
        ++next_.Component;
        ComPtr<IHostComponent> component;
        Check(entry_->GetComponent(place.Component, component.Put()));
        if (!component) continue;
        const std::string designator = UpperCase(GetSpiceDesignator(component.Get()));
        // try_emplace keeps the first place of a designator, so a later duplicate is not indexed.
        // Example: with entries of 2 and 3 components, a match at the fourth component read leaves
        // next_ at entry 1, component 2.
        byDesignator_.try_emplace(designator, place);
        if (designator == upperName) return component;
    }
    return nullptr;
}

ComPtr<IHostComponent> TNetlistObjectIndex::ComponentAt(TPlace place) const {
    // A null entry gives no component.
    ComPtr<IComponentEntry> entry;
    Check(container_->GetEntry(place.Entry, entry.Put()));
    ComPtr<IHostComponent> component;
    if (entry) Check(entry->GetComponent(place.Component, component.Put()));
    return component;
}

void TNetlistObjectIndex::Clear() {
    netlist_ = nullptr;
    container_.Reset();
    entryCount_ = 0;
    // Resetting the cursor makes the next Find start from the first component of a freshly fetched
    // container.
    next_ = {};
    entry_.Reset();
    entryComponents_ = 0;
    byDesignator_.clear();
}

ComPtr<IProjectDocument> FindMessageDocument(IHostProject* project) {
    if (!project) return nullptr;
    auto current = CurrentDocument();
    if (!current) return nullptr;
    // Documents are matched by file name, case ignored, not by full path. Primary documents are
    // searched before secondary ones, and the first match is returned.
    const std::string currentName = ReadText(current.Get(), &IHostDocument::GetFileName);
    for (const ProjectDocumentList list : {ProjectDocumentList::Primary, ProjectDocumentList::Secondary}) {
        std::int32_t count = 0;
        Check(project->GetDocumentCount(list, count));
        for (std::int32_t i = 0; i < count; ++i) {
            ComPtr<IProjectDocument> document;
            Check(project->GetDocument(list, i, document.Put()));
            if (document && SameText(ReadText(document.Get(), &IProjectDocument::GetFileName), currentName))
                return document;
        }
    }
    return nullptr;
}

void ReportMessage(IHostProject* project, MessageKind kind, std::string_view text) {
    // Without a matching document the message carries an empty document path.
    std::string documentPath;
    if (auto document = FindMessageDocument(project))
        documentPath = ReadText(document.Get(), &IProjectDocument::GetFullPath);
    AddPanelMessage(kind, text, "Corvane Interface", documentPath, {}, {});
}

ComPtr<IHostComponent> FindNetlistObject(const INetlistMessageSource& converter,
                                         std::string_view objectName) {
    // Inside a subcircuit definition, or with an empty name, no component is searched.
    if (converter.GetSubcktDepth() > 0 || objectName.empty()) return nullptr;
    IHostNetlist* netlist = converter.GetNetlist();
    if (!netlist) return nullptr;
    if (TNetlistObjectIndex* index = converter.GetObjectIndex()) return index->Find(netlist, objectName);
    ComPtr<IHostComponent> found;
    // Without an index, each call walks the netlist from its start and keeps the first component
    // whose designator matches, case ignored.
    ForEachComponent(netlist, [&](const ComPtr<IHostComponent>& component) {
        if (!SameText(GetSpiceDesignator(component.Get()), objectName)) return false;
        found = component;
        return true;
    });
    return found;
}

void ReportNetlistMessage(const INetlistMessageSource& converter, MessageKind kind,
                          std::string_view objectName, std::string_view text) {
    auto object = FindNetlistObject(converter, objectName);
    if (object) {
        // Example: designator "R1" and text "bad value" give "R1 - bad value". The designator is
        // read again from the component, so it has the component's own letter case.
        const std::string message = GetSpiceDesignator(object.Get()) + " - " + std::string(text);
        AddPanelMessage(kind, message, "Corvane", ReadText(object.Get(), &IHostComponent::GetTargetFileName),
                        "SIM:ViewError", CrossProbeParameters(object.Get()));
        return;
    }
    // No component was found, so the message names the current view's document file, or no
    // document.
    const auto current = CurrentDocument();
    const std::string document =
        current ? ReadText(current.Get(), &IHostDocument::GetFileName) : std::string();
    AddPanelMessage(kind, text, "Corvane", document, {}, {});
}

std::string CardMessageName(std::string_view keyword, std::string_view name) {
    // Example: (".model", "D1") gives ".model D1", (".POP", "X") gives ".POP", and (".MODEL", "")
    // gives ".MODEL".
    const bool named = SameText(keyword, ".MODEL") || SameText(keyword, ".SUBCKT");
    return named && !name.empty() ? std::string(keyword) + " " + std::string(name) : std::string(keyword);
}

void SetDialogService(IDialogService* service) {
    dialogService = service;
}

void SetDialogOwnerWindow(std::uintptr_t window) {
    // Only stored here; the Windows dialog service reads it through DialogOwnerWindow each time it
    // shows a box.
    dialogOwner = window;
}
std::uintptr_t DialogOwnerWindow() {
    return dialogOwner;
}

void ShowErrorDialog(std::string_view text, std::string_view caption) {
    // The choice is made on every call, so a later SetDialogService takes effect for the next
    // dialog.
    IDialogService& service = dialogService ? *dialogService : NativeDialogService();
    service.ShowModalDialog(DialogKind::Error, text, caption.empty() ? "Error" : caption);
}

void ShowInfoDialog(std::string_view text, std::string_view caption) {
    IDialogService& service = dialogService ? *dialogService : NativeDialogService();
    service.ShowModalDialog(DialogKind::Information, text, caption.empty() ? "Information" : caption);
}

} // namespace corvane
