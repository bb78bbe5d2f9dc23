// The security pre-check on encrypted documents the host program opened: the Standard security
// revision with a visible seal, and the password the user must type to lift the protection.
#include "AcrobatDocumentInfo.h"
#include "HostedDocument.h"
#include "PluginTables.h"
#include "QpdfFixtures.h"
#include "SecurityPreCheck.h"
#include "StamperEnv.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

StamperEnvWindows*& SharedSettingsSlot() {
    static StamperEnvWindows* settings = nullptr;
    return settings;
}
StamperEnvWindows* SharedSettings() { return SharedSettingsSlot(); }

const host::Table*& HostModel() {
    static const host::Table* model = nullptr;
    return model;
}

// qpdf cannot leave strings unencrypted under AES (/StrF /Identity): the host's records say so
// when this is set.
bool& PlainStrings() {
    static bool plain = false;
    return plain;
}

// The document's security as the host records it, with the plain-strings word as asked.
void* CurrentSecurity(host::PDDoc doc) {
    void* record = reinterpret_cast<host::ProcType<host::pdmodel::kDocGetSecurityData>>(
        HostModel()->slots[host::pdmodel::kDocGetSecurityData])(doc);
    if (record != nullptr && PlainStrings()) static_cast<std::uint8_t*>(record)[host::kSecurityOffsetPlainStrings] = 1;
    return record;
}

// The security of the next save as a host that keeps the document's security answers it: the
// current record, with its size filled in.
void* KeptSecurity(host::PDDoc doc) {
    void* record = CurrentSecurity(doc);
    if (record != nullptr) {
        const std::uint64_t size = host::kSecurityRecordSize;
        std::memcpy(record, &size, sizeof size);
    }
    return record;
}

class SecurityPreCheckTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (HostModel() != nullptr) host::InstallTable(HostModel());
        HostModel() = nullptr;
        lvtest::InstallRecordProvider();
        delete SharedSettingsSlot();
        SharedSettingsSlot() = nullptr;
        PlainStrings() = false;
    }

    // Encrypts the one-page document with qpdf.
    std::string Encrypted(const std::string& name, const std::vector<std::string>& encrypt) {
        const std::string plain = dir_.File("plain-" + name);
        lvtest::WriteFileText(plain, lvtest::MakeBasePdf(1));
        const std::string path = dir_.File(name);
        std::vector<std::string> args = {"qpdf", "--allow-weak-crypto", "--encrypt"};
        args.insert(args.end(), encrypt.begin(), encrypt.end());
        args.insert(args.end(), {"--", plain, path});
        const lvtest::ToolResult made = lvtest::RunTool(args);
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return path;
    }

    // After the document is open: the shared settings with the seal face asked, and the host's
    // answer for the security of the next save.
    void ServeTables(bool visible) {
        SharedSettingsSlot() = new StamperEnvWindows();
        SharedSettingsSlot()->GetSealFace().SetVisible(visible);
        const host::Table* digsig = host::FindTable("LVDigSigHFT", 1);
        ASSERT_NE(digsig, nullptr);
        static void* digsigSlots[lvdigsighft::kSlotCount] = {};
        digsigSlots[lvdigsighft::kGetStamperEnv] = reinterpret_cast<void*>(&SharedSettings);
        digsigSlots[lvdigsighft::kGetDocumentInfo] = digsig->slots[lvdigsighft::kGetDocumentInfo];
        static const host::Table digsigTable{lvdigsighft::kName, 1, lvdigsighft::kSlotCount, digsigSlots};
        host::InstallTable(&digsigTable);

        HostModel() = host::FindTable("PDModel", 1);
        ASSERT_NE(HostModel(), nullptr);
        modelSlots_.assign(HostModel()->slots, HostModel()->slots + HostModel()->slotCount);
        modelSlots_[106] = reinterpret_cast<void*>(&CurrentSecurity);
        modelSlots_[107] = reinterpret_cast<void*>(&KeptSecurity);
        modelTable_ = host::Table{"PDModel", 1, modelSlots_.size(), modelSlots_.data()};
        host::InstallTable(&modelTable_);
        lvui::ClearTranscript();
    }

    static std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const lvui::Entry& e : lvui::Transcript())
            if (e.kind == "MessageBox") out.push_back(e.text);
        return out;
    }
    static std::size_t Count(const std::string& kind) {
        std::size_t n = 0;
        for (const lvui::Entry& e : lvui::Transcript())
            n += e.kind == kind ? 1 : 0;
        return n;
    }

    lvtest::TempDir dir_;
    std::vector<void*> modelSlots_;
    host::Table modelTable_{};
};

const char k5198[] =
    "A time-stamp cannot be generated because this PDF data incorporates an unsupported \nAcrobat "
    "Standard Security revision.";

struct RevisionCase {
    const char* name;
    bool visible;
    bool plainStrings; // AES with the strings left unencrypted
    bool passes;
};
void PrintTo(const RevisionCase& c, std::ostream* os) { *os << c.name; }

class RevisionCheckTest : public SecurityPreCheckTest, public ::testing::WithParamInterface<RevisionCase> {};

// Revision 5 with AES-256 whose strings are left unencrypted: a visible seal cannot be kept, an
// invisible stamp can; with its strings encrypted (as qpdf writes it) both can.
TEST_P(RevisionCheckTest, Revision5RefusesOnlyAVisibleSeal) {
    const RevisionCase& c = GetParam();
    const std::string path = Encrypted("r5.pdf", {"", "owner", "256", "--force-R5"});
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());
    PlainStrings() = c.plainStrings;
    ServeTables(c.visible);
    EXPECT_EQ(SecurityPreCheck(hosted.Doc()), c.passes);
    const std::vector<std::string> boxes = Boxes();
    if (c.passes) {
        EXPECT_TRUE(boxes.empty()) << boxes.front();
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], k5198);
    }
}

INSTANTIATE_TEST_SUITE_P(SealFaces, RevisionCheckTest,
                         ::testing::Values(RevisionCase{"VisibleSeal", true, true, false},
                                           RevisionCase{"InvisibleStamp", false, true, true},
                                           RevisionCase{"VisibleSealEncryptedStrings", true, false, true}),
                         [](const ::testing::TestParamInfo<RevisionCase>& info) {
                             return std::string(info.param.name);
                         });

// A document opened with its user password, which grants no changes: the protection is lifted
// with the owner password, asked again after every wrong one until it is given or the user
// cancels.
struct PasswordCase {
    const char* name;
    std::vector<std::string> typed; // "" cancels
    bool passes;
    std::size_t wrongMessages;
};
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class PasswordLoopTest : public SecurityPreCheckTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordLoopTest, AWrongPasswordIsAskedAgain) {
    const PasswordCase& c = GetParam();
    const std::string path = Encrypted("rc4.pdf", {"user", "owner", "128", "--use-aes=n", "--modify=none"});
    lvtest::HostedDocument hosted(path, "user");
    ASSERT_TRUE(hosted.Opened());
    ServeTables(false);
    for (const std::string& typed : c.typed)
        lvui::ScriptAction(typed.empty() ? "CANCEL" : "TEXT 1 " + typed, "Password");
    EXPECT_EQ(SecurityPreCheck(hosted.Doc()), c.passes);
    std::size_t wrong = 0;
    for (const std::string& box : Boxes())
        wrong += box == "The password is incorrect. Please re-enter the password." ? 1 : 0;
    EXPECT_EQ(wrong, c.wrongMessages);
    EXPECT_EQ(Count("Password"), c.typed.size());
}

INSTANTIATE_TEST_SUITE_P(Answers, PasswordLoopTest,
                         ::testing::Values(PasswordCase{"RightAtOnce", {"owner"}, true, 0},
                                           PasswordCase{"WrongThenRight", {"wrong", "user", "owner"}, true, 2},
                                           PasswordCase{"WrongThenCancelled", {"wrong", ""}, false, 1}),
                         [](const ::testing::TestParamInfo<PasswordCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
