// Messages to the user: the host's message panel (with cross-probes to schematic objects) and modal dialogs.
#pragma once

#include "host/api/HostInterfaces.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane {

enum class MessageKind : std::uint8_t { Error = 0, Warning = 1, Hint = 2 };

// "[Error]", "[Warning]", "[Hint]": the class column of the message panel.
std::string_view MessageClassText(MessageKind kind);
// The panel's icon: 74, 73, 72.
std::int32_t MessageImageIndex(MessageKind kind);

// The components of one host netlist by netlist designator, so that a conversion reporting many messages
// stays linear in the size of the design. Each search walks on from where the last one stopped, indexing what
// it passes, so each component is read once and a few messages about early devices read only the start of a
// large netlist. The index keeps where a component stands, not the component: a host that makes its objects
// on demand need not keep them all. The first component of a designator wins.
class TNetlistObjectIndex {
public:
    // Starts afresh when a different netlist is asked for.
    ComPtr<IHostComponent> Find(IHostNetlist* netlist, std::string_view objectName);
    // Drops what was read; call it when a conversion starts or ends.
    void Clear();

private:
    struct TPlace {
        std::int32_t Entry = 0;
        std::int32_t Component = 0;
    };
    void Start(IHostNetlist* netlist);
    // Indexes the components not read yet up to the first whose designator is upperName.
    ComPtr<IHostComponent> WalkTo(std::string_view upperName);
    ComPtr<IHostComponent> ComponentAt(TPlace place) const;

    IHostNetlist* netlist_ = nullptr;
    ComPtr<IComponentContainer> container_;
    std::int32_t entryCount_ = 0;
    TPlace next_;                                          // the first component not read yet
    ComPtr<IComponentEntry> entry_;                        // at next_.Entry once its first component is read
    std::int32_t entryComponents_ = 0;                     // of entry_
    std::unordered_map<std::string, TPlace> byDesignator_; // upper-cased designator
};

// What a deck converter exposes so its messages can point at the schematic object of a device.
struct INetlistMessageSource {
    // The host netlist of the running conversion, or none.
    virtual IHostNetlist* GetNetlist() const = 0;
    // Above 0 while the converter is inside a subcircuit definition: no schematic object is searched then.
    virtual int GetSubcktDepth() const = 0;
    // An index the converter keeps for the duration of a conversion; none makes every lookup walk the
    // netlist.
    virtual TNetlistObjectIndex* GetObjectIndex() const { return nullptr; }

protected:
    ~INetlistMessageSource() = default;
};

// A message of a simulation run, source "Corvane Interface"; dropped when the host has no workspace.
void ReportMessage(IHostProject* project, MessageKind kind, std::string_view text);
// A message of a deck conversion, source "Corvane", with a cross-probe when objectName names a component.
void ReportNetlistMessage(const INetlistMessageSource& converter, MessageKind kind,
                          std::string_view objectName, std::string_view text);
// The object name of a message about a card that is no device: its keyword, with the name a .MODEL or .SUBCKT
// card declares (".MODEL D1N4148", ".POP"). No schematic part carries such a name: the host shows these
// messages without a cross-probe, and a netlist that lists the deck's cards can place them.
std::string CardMessageName(std::string_view keyword, std::string_view name);
// The project document that is open in the host's current view, or none.
ComPtr<IProjectDocument> FindMessageDocument(IHostProject* project);
// The component whose netlist designator is objectName (letter case ignored), or none.
ComPtr<IHostComponent> FindNetlistObject(const INetlistMessageSource& converter, std::string_view objectName);

enum class DialogKind : std::uint8_t { Error, Information };

// Shows modal dialogs; message boxes on Windows, whatever the embedding program offers elsewhere.
struct IDialogService {
    // Returns when the user has closed the dialog.
    virtual void ShowModalDialog(DialogKind kind, std::string_view text, std::string_view caption) = 0;

protected:
    ~IDialogService() = default;
};

// Message boxes on Windows, standard error elsewhere.
IDialogService& NativeDialogService();
// The process-wide dialog service; none restores the platform's own.
void SetDialogService(IDialogService* service);

// The host's main window, which owns the plug-in's dialogs; 0 for none.
void SetDialogOwnerWindow(std::uintptr_t window);
std::uintptr_t DialogOwnerWindow();

// Caption "Error" when none is given.
void ShowErrorDialog(std::string_view text, std::string_view caption = {});
// Caption "Information" when none is given.
void ShowInfoDialog(std::string_view text, std::string_view caption = {});

} // namespace corvane
