/*
 * Tests the message layer (ReportMessage, ReportNetlistMessage, FindNetlistObject,
 * FindMessageDocument), the dialog helpers and the exported file functions by reading what a
 * TStandInHost records. The fixture builds a fresh host for each test, so Records() starts empty.
 * Tests that need a netlist call ConverterWithJ1, which fills the netlist and j1 fields that later
 * assertions inspect. A netlist message looks its designator up in the converter's netlist, or in
 * its object index when one is set. On a match it prefixes the text with the designator and
 * attaches a cross-probe callback; otherwise it falls back to the document open in the current
 * view.
 */
#include "host/Messages.h"

#include "host/api/HostExports.h"
#include "netlist/SpiceCard.h"
#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace corvane {
namespace {

using namespace standin;

// A deck converter as the message layer sees it.
struct TConverter final : INetlistMessageSource {
    IHostNetlist* GetNetlist() const override { return Netlist.Get(); }
    int GetSubcktDepth() const override { return Depth; }
    TNetlistObjectIndex* GetObjectIndex() const override { return Index; }

    // Holds the same netlist as the fixture's netlist field. Resetting it makes GetNetlist return
    // null, which the lookup treats as finding no object.
    ComPtr<IHostNetlist> Netlist;
    // Any nonzero depth makes ReportNetlistMessage skip the netlist search (see
    // InsideASubcircuitTheNetlistIsNotSearched).
    int Depth = 0;
    // Null means every lookup walks the netlist. Pointing it at a TNetlistObjectIndex lets later
    // lookups reuse what the first one read.
    TNetlistObjectIndex* Index = nullptr;
};

class MessagesTest : public ::testing::Test {
protected:
    // Records are in the order they were sent, so back() is the latest message.
    const std::vector<TMessageRecord>& Records() const { return host.Workspace->Panel->Records; }

    // A netlist with J1 on sheet "Power.SchDoc", and a converter holding it.
    TConverter ConverterWithJ1() {
        // Each call replaces netlist and j1, so a converter returned earlier keeps the earlier
        // netlist while the fixture fields move on to the new one.
        netlist = Make<TNetlist>();
        // The path given here shows up as FullDocumentPath in the callback parameters.
        // TargetFileName becomes the record's Document.
        j1 = netlist->AddComponent("J1", "C:\\Design\\Power.SchDoc");
        j1->TargetFileName = "Power.SchDoc";
        TConverter converter;
        converter.Netlist = ComPtr<IHostNetlist>::Share(netlist.Get());
        return converter;
    }

    TStandInHost host;
    ComPtr<TNetlist> netlist;
    ComPtr<TComponent> j1;
};

TEST_F(MessagesTest, ReportMessageSendsTheTenValuesOfEachKind) {
    const struct {
        MessageKind kind;
        const char* classText;
        std::int32_t image;
    } cases[] = {
        {MessageKind::Error, "[Error]", 74},
        {MessageKind::Warning, "[Warning]", 73},
        {MessageKind::Hint, "[Hint]", 72},
    };
    for (const auto& row : cases) {
        // A null project skips the document lookup, so Document stays empty. Plain messages use a
        // different Source string from netlist messages.
        ReportMessage(nullptr, row.kind, "Corvane/Quellin simulation successful");
        const TMessageRecord& record = Records().back();
        EXPECT_EQ(record.Class, row.classText);
        EXPECT_EQ(record.Text, "Corvane/Quellin simulation successful");
        EXPECT_EQ(record.Source, "Corvane Interface");
        EXPECT_EQ(record.Document, "");
        EXPECT_EQ(record.CallbackProcess, "");
        EXPECT_EQ(record.CallbackParameters, "");
        EXPECT_EQ(record.ImageIndex, row.image);
        EXPECT_EQ(record.ReservedNumber, 0);
        EXPECT_FALSE(record.ReservedFlag);
        EXPECT_FALSE(record.ReservedObjectGiven);
    }
    // One record per call, with nothing merged or dropped.
    EXPECT_EQ(Records().size(), 3u);
}

TEST_F(MessagesTest, AnEmptyTextIsStillSent) {
    ReportMessage(nullptr, MessageKind::Error, "");
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].Text, "");
}

// Values outside the three kinds raise EListError both from MessageClassText and from
// ReportMessage.
TEST_F(MessagesTest, AnInvalidKindRaises) {
    EXPECT_THROW(MessageClassText(static_cast<MessageKind>(3)), EListError);
    EXPECT_THROW(ReportMessage(nullptr, static_cast<MessageKind>(7), "x"), EListError);
}

TEST_F(MessagesTest, ReportMessageNamesTheProjectDocumentOfTheCurrentView) {
    host.Client->OpenInView("C:\\Design\\Filter.net");
    auto project = host.Workspace->AddProject("C:\\Design\\Filter.PrjPcb");
    project->AddDocument(ProjectDocumentList::Primary, "C:\\Design\\Other.net", "full:Other");
    // The view path is matched ignoring case: "c:\\design\\FILTER.NET" matches
    // "C:\\Design\\Filter.net". The record then takes the document's full-path string
    // ("full:Filter"), not the view path.
    project->AddDocument(ProjectDocumentList::Primary, "c:\\design\\FILTER.NET", "full:Filter");

    ReportMessage(project.Get(), MessageKind::Warning, "w");
    EXPECT_EQ(Records().back().Document, "full:Filter");
}

// The Secondary list is used only when no Primary document matches. Once a Primary match exists,
// it wins even though the Secondary entry was added first.
TEST_F(MessagesTest, TheSecondDocumentListIsWalkedOnlyWithoutAMatchInTheFirst) {
    host.Client->OpenInView("Filter.net");
    auto project = host.Workspace->AddProject("p");
    project->AddDocument(ProjectDocumentList::Secondary, "Filter.net", "full:second");
    ReportMessage(project.Get(), MessageKind::Hint, "h");
    EXPECT_EQ(Records().back().Document, "full:second");

    project->AddDocument(ProjectDocumentList::Primary, "Other.net", "full:other");
    project->AddDocument(ProjectDocumentList::Primary, "Filter.net", "full:first");
    ReportMessage(project.Get(), MessageKind::Hint, "h");
    EXPECT_EQ(Records().back().Document, "full:first");
}

TEST_F(MessagesTest, MissingProjectViewOrDocumentLeavesTheDocumentEmpty) {
    auto project = host.Workspace->AddProject("p");
    project->AddDocument(ProjectDocumentList::Primary, "Filter.net", "full:Filter");

    // Four fallbacks, in order: no view, a view with a null document, a view on an unrelated file,
    // and no project at all.
    ReportMessage(project.Get(), MessageKind::Error, "no view");
    host.Client->CurrentView = Make<TView>(ComPtr<TDocument>());
    ReportMessage(project.Get(), MessageKind::Error, "view without document");
    host.Client->OpenInView("Unrelated.net");
    ReportMessage(project.Get(), MessageKind::Error, "no matching document");
    host.Client->OpenInView("Filter.net");
    ReportMessage(nullptr, MessageKind::Error, "no project");

    ASSERT_EQ(Records().size(), 4u);
    for (const TMessageRecord& record : Records()) EXPECT_EQ(record.Document, "") << record.Text;
    EXPECT_FALSE(FindMessageDocument(nullptr));
}

// With no workspace, both report functions return without a record and without throwing.
TEST_F(MessagesTest, WithoutAWorkspaceNothingIsVisible) {
    host.WorkspacePresent = false;
    TConverter converter = ConverterWithJ1();
    ReportMessage(nullptr, MessageKind::Error, "dropped");
    ReportNetlistMessage(converter, MessageKind::Error, "J1", "dropped");
    EXPECT_TRUE(Records().empty());
}

TEST_F(MessagesTest, WithoutTheHostExportsMessagesAreDropped) {
    // With no export finder the message layer cannot reach the panel, so the message is dropped
    // silently.
    SetHostExportFinder(nullptr);
    ReportMessage(nullptr, MessageKind::Error, "dropped");
    EXPECT_TRUE(Records().empty());
}

TEST_F(MessagesTest, AFailingPanelCallRaises) {
    // Unlike a missing workspace, a failing panel call surfaces as EHostError.
    host.Workspace->Panel->AddMessageStatus = kUnexpected;
    EXPECT_THROW(ReportMessage(nullptr, MessageKind::Error, "x"), EHostError);
}

TEST_F(MessagesTest, NetlistMessageForAComponentCarriesACrossProbe) {
    TConverter converter = ConverterWithJ1();
    // An empty SecondaryId is written as a single space in the callback parameters ("SecondaryId=
    // "), the same way TParameterList::Write writes empty values.
    j1->SecondaryId = "";
    // The lookup of "j1" matches "J1" ignoring case. The text is then prefixed with the
    // component's own designator, giving "J1 - ...".
    ReportNetlistMessage(converter, MessageKind::Error, "j1", "JFET device not supported by Quellin");

    ASSERT_EQ(Records().size(), 1u);
    const TMessageRecord& record = Records()[0];
    EXPECT_EQ(record.Class, "[Error]");
    EXPECT_EQ(record.Text, "J1 - JFET device not supported by Quellin");
    EXPECT_EQ(record.Source, "Corvane");
    EXPECT_EQ(record.Document, "Power.SchDoc");
    EXPECT_EQ(record.CallbackProcess, "SIM:ViewError");
    EXPECT_EQ(record.CallbackParameters,
              "FullDocumentPath=C:\\Design\\Power.SchDoc|DoCommand=SCH:CrossProbeNotify|Kind=NetlistObject|"
              "ObjectKind=Part|PrimaryId=ID1|SecondaryId= |TargetFilename=Power.SchDoc|FocusWindows=True");
    EXPECT_EQ(record.ImageIndex, 74);
    // Line() joins the fields as "[Class] Source: Text".
    EXPECT_EQ(record.Line(), "[Error] Corvane: J1 - JFET device not supported by Quellin");
}

TEST_F(MessagesTest, NetlistMessagesMatchTheNetlistDesignatorWithItsSpicePrefix) {
    TConverter converter = ConverterWithJ1();
    // This component's designator "1" with SPICE prefix "Q" forms the netlist name "Q1". The walk
    // stops at the first match, so the later component literally named "Q1" is never returned.
    netlist->AddComponent("1")->SetSpicePrefix("Q");
    netlist->AddComponent("Q1"); // a later component of the same netlist name is never reached

    EXPECT_EQ(FindNetlistObject(converter, "q1").Get(),
              static_cast<IHostComponent*>(netlist->Container->Entries[1]->Components[0].Get()));
    ReportNetlistMessage(converter, MessageKind::Warning, "q1", "text");
    EXPECT_EQ(Records().back().Text, "Q1 - text");
    EXPECT_EQ(Records().back().ImageIndex, 73);
}

TEST_F(MessagesTest, NetlistMessagesWithoutAnObjectNameTheCurrentDocument) {
    TConverter converter = ConverterWithJ1();
    ReportNetlistMessage(converter, MessageKind::Hint, "J9", "no such device");
    host.Client->OpenInView("C:\\Design\\Filter.net");
    // Every fallback below has a view open, so Document takes the view's path. The unknown "J9"
    // above came before any view was opened, so its Document is empty.
    ReportNetlistMessage(converter, MessageKind::Hint, "", "no device named");
    converter.Netlist.Reset();
    ReportNetlistMessage(converter, MessageKind::Hint, "J1", "no netlist");
    // A fresh converter is needed because the previous one's netlist was reset.
    converter = ConverterWithJ1();
    netlist->Container.Reset();
    ReportNetlistMessage(converter, MessageKind::Hint, "J1", "no component container");

    ASSERT_EQ(Records().size(), 4u);
    const char* documents[] = {"", "C:\\Design\\Filter.net", "C:\\Design\\Filter.net",
                               "C:\\Design\\Filter.net"};
    const char* texts[] = {"no such device", "no device named", "no netlist", "no component container"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Records()[i].Text, texts[i]);
        EXPECT_EQ(Records()[i].Document, documents[i]) << texts[i];
        EXPECT_EQ(Records()[i].CallbackProcess, "");
        EXPECT_EQ(Records()[i].CallbackParameters, "");
        EXPECT_EQ(Records()[i].Source, "Corvane");
    }
}

TEST_F(MessagesTest, InsideASubcircuitTheNetlistIsNotSearched) {
    TConverter converter = ConverterWithJ1();
    // Depth 1 means no designator is read at all. The text stays unprefixed and the Document comes
    // from the view.
    converter.Depth = 1;
    host.Client->OpenInView("C:\\Design\\Filter.net");
    ReportNetlistMessage(converter, MessageKind::Error, "J1", "JFET device not supported by Quellin");

    EXPECT_EQ(j1->DesignatorReads, 0);
    EXPECT_EQ(Records().back().Text, "JFET device not supported by Quellin");
    EXPECT_EQ(Records().back().CallbackProcess, "");
    EXPECT_EQ(Records().back().Document, "C:\\Design\\Filter.net");
}

TEST_F(MessagesTest, AnObjectIndexReadsTheNetlistOnce) {
    TConverter converter = ConverterWithJ1();
    netlist->AddComponent("R1");
    TNetlistObjectIndex index;
    converter.Index = &index;
    // Five lookups of "j1" and one miss. The index is built on the first lookup, so j1's
    // designator is read once for the build plus once per message to form the text (1 + 5 = 6).
    // The miss adds no read.
    for (int i = 0; i < 5; ++i) ReportNetlistMessage(converter, MessageKind::Error, "j1", "m");
    ReportNetlistMessage(converter, MessageKind::Error, "X9", "unknown");

    EXPECT_EQ(Records()[4].Text, "J1 - m");
    EXPECT_EQ(Records()[4].CallbackProcess, "SIM:ViewError");
    EXPECT_EQ(Records()[5].Text, "unknown");
    // Once to build the index, once per message for the text.
    EXPECT_EQ(j1->DesignatorReads, 1 + 5);

    // Another netlist is read afresh.
    TConverter other = ConverterWithJ1();
    // The same index used with a different netlist is rebuilt. The new j1 is read twice: once for
    // the build and once for the text.
    other.Index = &index;
    ReportNetlistMessage(other, MessageKind::Error, "J1", "m");
    EXPECT_EQ(j1->DesignatorReads, 2);
}

// The index finds what the walk of the netlist finds, and reads no further than the device it is asked for.
TEST_F(MessagesTest, AnObjectIndexFindsWhatTheWalkFinds) {
    TConverter converter = ConverterWithJ1();
    netlist->AddComponent("1")->SetSpicePrefix("Q");
    netlist->AddComponent("Q1");
    // An entry with no components must be skipped without error.
    netlist->Container->Entries.push_back(Make<TComponentEntry>()); // an entry without components
    auto pair = Make<TComponentEntry>();
    pair->Components = {Make<TComponent>("C1"), Make<TComponent>("C2")};
    netlist->Container->Entries.push_back(pair);
    const auto last = netlist->AddComponent("R9");
    TNetlistObjectIndex index;
    TConverter indexed = converter;
    indexed.Index = &index;

    // j1 sits in the first entry, so building the index up to it never reads the last component.
    EXPECT_EQ(FindNetlistObject(indexed, "j1").Get(), static_cast<IHostComponent*>(j1.Get()));
    EXPECT_EQ(last->DesignatorReads, 0);
    // A miss reads up to the end of the netlist once (last read once). The second miss is answered
    // from the index without reading again.
    EXPECT_FALSE(FindNetlistObject(indexed, "X9"));
    EXPECT_FALSE(FindNetlistObject(indexed, "X9"));
    EXPECT_EQ(last->DesignatorReads, 1);
    // For each name, including case variants, the prefixed "Q1" and both members of the
    // two-component entry, the indexed lookup must return exactly what a plain walk returns.
    for (const char* name : {"c2", "q1", "X9", "J1", "r9", "C1", "Q1"})
        EXPECT_EQ(FindNetlistObject(indexed, name).Get(), FindNetlistObject(converter, name).Get()) << name;
}

TEST_F(MessagesTest, DialogsGoToTheDialogService) {
    // The text passes through unchanged, including "\r". Error dialogs get the caption "Error" and
    // info dialogs "Information", unless a caption is given.
    ShowErrorDialog("Cannot run simulation\rWrong editor: Other");
    ShowInfoDialog("A simulation is currently in progress.\nStop the simulation and try again.");
    ShowInfoDialog("text", "Corvane");
    ASSERT_EQ(host.Dialogs.Dialogs.size(), 3u);
    EXPECT_EQ(host.Dialogs.Dialogs[0].Kind, DialogKind::Error);
    EXPECT_EQ(host.Dialogs.Dialogs[0].Caption, "Error");
    EXPECT_EQ(host.Dialogs.Dialogs[0].Text, "Cannot run simulation\rWrong editor: Other");
    EXPECT_EQ(host.Dialogs.Dialogs[1].Kind, DialogKind::Information);
    EXPECT_EQ(host.Dialogs.Dialogs[1].Caption, "Information");
    EXPECT_EQ(host.Dialogs.Dialogs[2].Caption, "Corvane");
}

TEST_F(MessagesTest, PanelPrintsOneLinePerRecord) {
    ReportMessage(nullptr, MessageKind::Hint, "Results displayed in Corvane application window");
    TConverter converter = ConverterWithJ1();
    ReportNetlistMessage(converter, MessageKind::Error, "J1", "JFET device not supported by Quellin");
    std::ostringstream out;
    // Print writes each record's Line() followed by a newline, in record order.
    host.Workspace->Panel->Print(out);
    EXPECT_EQ(out.str(), "[Hint] Corvane Interface: Results displayed in Corvane application window\n"
                         "[Error] Corvane: J1 - JFET device not supported by Quellin\n");
}

TEST_F(MessagesTest, ExportedFileFunctionsWorkOnTheFileSystem) {
    // A random suffix keeps runs that share the temp directory from colliding.
    const auto folder =
        std::filesystem::temp_directory_path() / ("corvane-host-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "a.net").string();
    std::ofstream(file) << "R1 1 0 1k\n";

    EXPECT_EQ(ForceFileNameExtension(file, "sdf"), (folder / "a.sdf").string());
    // The dot in the folder name "x.y" is not taken as an extension, so the extension is appended
    // rather than replacing anything.
    EXPECT_EQ(ForceFileNameExtension("/x.y/name", "deck"), "/x.y/name.deck");
    EXPECT_EQ(VfsExtractFileExt(file), ".net");
    EXPECT_EQ(VfsExtractFileExt("/x.y/name"), "");
    EXPECT_TRUE(VfsFileExists(file));
    EXPECT_TRUE(VfsDeleteFile(file));
    EXPECT_FALSE(VfsFileExists(file));
    // Deleting a file that no longer exists returns false.
    EXPECT_FALSE(VfsDeleteFile(file));
    std::ofstream(file) << "x";
    EraseFile(file);
    EXPECT_FALSE(VfsFileExists(file));
    std::filesystem::remove_all(folder);

    // Without the export finder, each function returns an empty or false result instead of
    // touching the file system.
    SetHostExportFinder(nullptr);
    EXPECT_EQ(ForceFileNameExtension("a.net", "sdf"), "");
    EXPECT_FALSE(VfsFileExists("/"));
    EXPECT_FALSE(GetWorkspace());
}

TEST(StandInNetlistTest, TopLevelDeviceCardsBecomeComponents) {
    // Only top-level device cards count. The title, the subcircuit body, the "+" continuation, the
    // ";" comment, the blank line and the dot command are all skipped. The trailing "; load"
    // comment does not stop R1.
    const auto netlist = BuildNetlistFromDeck("* title\r\n"
                                              "R1 in out 1k ; load\r\n"
                                              ".SUBCKT amp a b\r\n"
                                              "Q9 a b 0 npn\r\n"
                                              ".ENDS\r\n"
                                              "+ 10\r\n"
                                              "; comment\r\n"
                                              "\r\n"
                                              "j1 d g s jmod\r\n"
                                              ".tran 1u 1m",
                                              "deck.net");
    std::vector<std::string> designators;
    for (std::size_t i = 0; i < netlist->Container->EntryCount(); ++i)
        designators.push_back(netlist->Container->EntryAt(i)->Components.at(0)->Designator);
    // Designator case is kept as written ("j1").
    EXPECT_EQ(designators, (std::vector<std::string>{"R1", "j1"}));
    EXPECT_EQ(netlist->Container->EntryAt(1)->Components[0]->TargetFileName, "deck.net");
}

} // namespace
} // namespace corvane
