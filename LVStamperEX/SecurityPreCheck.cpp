/*
 * Decides whether a time stamp may go ahead, by narrowing the case step by step. SecurityPreCheck
 * collects the permissions, copies of the host's two security records and the signature state; a
 * document with no security for the next save leaves early. The others pass the size and revision
 * checks, then RunPasswordSteps, which may show dialogs and change the permissions, and last a
 * test of the permissions then in hand. The steps share the document's AcrobatDocumentInfo:
 * kWillBeEncrypted must be set before the password steps read it, and passwords the user types are
 * stored there.
 */
#include "SecurityPreCheck.h"

#include "AcrobatDocumentInfo.h"
#include "DocumentQueries.h"
#include "HostCalls.h"
#include "LVPDFTools.h"
#include "PDFLibraryClient.h"
#include "StampCommandSupport.h"
#include "StamperEnv.h"
#include "StamperState.h"
#include "StamperStrings.h"
#include "FoundationStrings.h"

#include <array>
#include <cstring>

namespace {

using namespace stamperplugin;

constexpr std::int32_t kPermModify = 0x08;
constexpr std::int32_t kPermCopy = 0x10;
constexpr std::int32_t kPermAnnotate = 0x20;
constexpr std::int32_t kPermNeeded = kPermModify | kPermCopy | kPermAnnotate;

// Every requested bit must be there, not just one: 0x28 holds modify and annotate but fails
// against kPermNeeded, which is 0x38.
bool HasAll(std::int32_t perms, std::int32_t bits) { return (perms & bits) == bits; }
bool IsRevision4To6(std::uint32_t revision) { return revision >= 4 && revision <= 6; }

// A copy of one of the host's security records of the document (PDModel 106 current, 107 for
// the next save); the host's own allocation is freed at once.
struct SecurityRecord {
    bool present = false;
    std::array<std::uint8_t, host::kSecurityRecordSize> bytes{};

    // Copied with memcpy because the bytes have no guaranteed alignment for a wider type. The
    // offset plus the size of the value must stay within the record.
    std::uint32_t Word(std::size_t offset) const {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
    std::uint16_t Half(std::size_t offset) const {
        std::uint16_t v = 0;
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
    std::uint64_t Size() const {
        std::uint64_t v = 0;
        std::memcpy(&v, bytes.data(), sizeof v);
        // This host leaves the size word of its fixed-size record at zero.
        return v == 0 ? host::kSecurityRecordSize : v;
    }
};

SecurityRecord ReadSecurityRecord(host::PDDoc doc, host::ProcType<host::pdmodel::kDocGetSecurityData> read) {
    SecurityRecord record;
    void* raw = read(doc);
    if (raw == nullptr) return record;
    // Takes the full fixed size whatever the record's own size word says, so the host's block must
    // be at least that long. The copy has to come before the free; afterwards the record no longer
    // depends on host memory.
    std::memcpy(record.bytes.data(), raw, record.bytes.size());
    host::Call<host::support::kFree>(raw);
    // The host hands a blank record for a document without security: only one that names an
    // encryption counts.
    record.present = record.Word(host::kSecurityOffsetHostWord) == 1;
    return record;
}

std::int32_t Permissions(host::PDDoc doc, const char* password) {
    return host::Call<host::pdmodel::kDocAuthorize>(doc, -1, password);
}

bool IsAcceptedRecordSize(std::uint64_t size) {
    for (std::uint64_t accepted : {540u, 548u, 560u, 1008u, 1056u, 1064u})
        if (size == accepted) return true;
    return false;
}

// With kRefused the user has already seen a message or declined a question, so the caller returns
// false without another message.
enum class PasswordSteps { kPass, kRefused };

// Asks the open password until the host accepts it or the user cancels.
bool AskOpenPassword(host::PDDoc doc, AcrobatDocumentInfo* record, HWND owner) {
    ShowMessage(owner, IDS_SECURITY_MUST_BE_OFF_TO_GENERATE_IN_DOC, MB_OK | MB_ICONWARNING);
    for (;;) {
        // Zeroed anew in each round: text left over from a refused password would make a later
        // cancel look like an answer.
        char typed[128] = {};
        const bool answered = host::Call<host::view::kDocDoPassword>(doc, 1, typed);
        typed[sizeof typed - 1] = '\0';
        // The host also answers false for a password it refused; only an empty answer is a cancel.
        if (!answered && typed[0] == '\0') return false;
        // The results of both host calls are ignored; IsPasswordAccepted decides, and only a
        // password that it accepts is stored.
        host::Call<host::pdmodel::kDocGetPermissions>(doc);
        host::Call<host::pdmodel::kDocAuthorize>(doc, 1, typed);
        const int length = static_cast<int>(std::strlen(typed));
        if (lvts::IsPasswordAccepted(doc, typed, length)) {
            record->StorePassword(typed, length);
            return true;
        }
        ShowMessage(owner, IDS_PASSWORD_INCORRECT, MB_OK | MB_ICONWARNING);
    }
}

// The password and permission steps; `perms` is updated with the permissions a typed password
// grants, `flag548` receives the word the final check needs.
PasswordSteps RunPasswordSteps(host::PDDoc doc, AcrobatDocumentInfo* record, HWND owner, std::int32_t& perms,
                               std::uint32_t revision, const SecurityRecord& current, const SecurityRecord& next,
                               bool hasNew, std::uint16_t& flag548) {
    // SecurityPreCheck sets this flag exactly when it found signatures, and that is what it is
    // read for here.
    const bool signatures = record->TestFlags(AcrobatDocumentInfo::kWillBeEncrypted);
    if (!HasAll(perms, kPermNeeded)) {
        if (signatures) {
            ShowMessage(owner, IDS_GENERATE_SECURITY_NO_PASSWORD, MB_OK | MB_ICONWARNING);
            return PasswordSteps::kRefused;
        }
        std::uint8_t user[32] = {};
        // Success of this call is a refusal: the steps end here, before the prompt further down
        // could ask for a password.
        if (lvts::OpenWithOwnerPassword(doc, "", 0, user)) {
            ShowMessage(owner, IDS_SECURITY_WITHOUT_MASTER_PASSWORD, MB_OK | MB_ICONWARNING);
            return PasswordSteps::kRefused;
        }
    }
    StamperEnvWindows* settings = SharedSettings();
    if (settings != nullptr && settings->GetReadOnly()) {
        // Starts as yes so that no question is needed when neither case applies. Signatures take
        // precedence: a signed document with new security gets only the signature question.
        int answer = IDYES;
        if (signatures) {
            answer = ShowMessage(owner, IDS_READ_ONLY_DIGITAL_SIGNATURE, MB_YESNO | MB_ICONWARNING);
        } else if (hasNew) {
            answer = ShowMessage(owner, IDS_READ_ONLY_EXISTING_SECURITY, MB_YESNO | MB_ICONWARNING);
        }
        if (answer != IDYES) return PasswordSteps::kRefused;
    }
    // Together the two tests ask for the same three bits as kPermNeeded. The typed password's
    // permissions replace perms instead of being added to it, so bits that the caller merged in
    // earlier are lost. There is no second try here: if a bit is still missing, the caller's last
    // permission test refuses.
    if (!HasAll(perms, kPermModify | kPermAnnotate) || !HasAll(perms, kPermCopy)) {
        ShowMessage(owner, IDS_SECURITY_MUST_BE_OFF_TO_GENERATE, MB_OK | MB_ICONWARNING);
        char password[128] = {};
        if (LVPDFTools::RequestDocumentPassword(doc, password) != 1) return PasswordSteps::kRefused;
        password[sizeof password - 1] = '\0';
        record->StorePassword(password, static_cast<int>(std::strlen(password)));
        perms = Permissions(doc, password);
    }
    flag548 = 0;
    // Taken from the record in force, or from the one for the next save when there is none. Other
    // revisions leave the flag at 0, so for them the condition below depends on the document's
    // record alone: revision 3 can lead to the open password prompt, revision 6 with a flag of 1
    // cannot.
    if (IsRevision4To6(revision)) flag548 = (current.present ? current : next).Half(host::kSecurityOffsetFlag16);
    if (record->IsSecurityDataUnchanged() && !record->IsOpenPasswordKnown() &&
        (!IsRevision4To6(revision) || flag548 == 0)) {
        if (!AskOpenPassword(doc, record, owner)) return PasswordSteps::kRefused;
    }
    return PasswordSteps::kPass;
}

} // namespace

// The type of the value is tested before its keys, since an unsigned field has no signature
// dictionary to look into. Each condition that is not met answers true, which sends the walk on to
// the next field.
bool FindSignatureReference(host::PDDoc, host::CosObj field, void* data) {
    host::CosObj v = lvhost::DictGet(field, "V");
    if (lvhost::CosType(v) != host::kCosDict || !lvhost::DictKnown(v, "Filter")) return true;
    host::CosObj filter = lvhost::DictGet(v, "Filter");
    if (lvhost::CosType(filter) != host::kCosName || lvhost::NameValue(filter).empty()) return true;
    if (!lvhost::DictKnown(v, "Reference")) return true;
    *static_cast<bool*>(data) = true;
    return false;
}

namespace {

// Follows the same convention of false to stop, but asks the host whether the field is signed, so
// a signature without a /Reference counts too.
bool FindSignedField(host::PDDoc doc, host::CosObj field, void* data) {
    if (!host::Call<host::digsig::kIsSigned>(doc, field)) return true;
    *static_cast<bool*>(data) = true;
    return false;
}

// Whether `find` stops the enumeration of the signature fields at one of them; a host exception
// ends it with what was found so far.
bool AnySignatureField(host::PDDoc doc, lvhost::FieldProc find) {
    bool found = false;
    HOST_DURING
    lvhost::EnumSignatureFields(doc, find, &found);
    HOST_HANDLER
    HOST_END_HANDLER
    return found;
}

// A signed field, whether or not the form says it holds signatures: such a file is never
// rewritten in full to protect it.
bool HasSignedField(host::PDDoc doc) { return AnySignatureField(doc, &FindSignedField); }

} // namespace

bool HasNoSignatureReference(host::PDDoc doc) { return !AnySignatureField(doc, &FindSignatureReference); }

bool SecurityPreCheck(host::PDDoc doc) {
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    // Without a record there is nowhere to keep the flag or a password. This refusal shows no
    // dialog.
    if (record == nullptr) return false;
    HWND owner = static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc));
    std::int32_t perms = Permissions(doc, nullptr);
    const SecurityRecord current = ReadSecurityRecord(doc, host::Slot<host::pdmodel::kDocGetSecurityData>());
    const SecurityRecord next = ReadSecurityRecord(doc, host::Slot<host::pdmodel::kDocNewSecurityData>());

    // Built afresh at each run, so that a result left by an earlier check cannot steer the
    // password steps.
    record->ClearFlags(AcrobatDocumentInfo::kWillBeEncrypted);
    const bool signatures = LVPDFTools::HasSignaturesFlag(doc) || HasSignedField(doc);
    if (signatures) record->SetFlags(AcrobatDocumentInfo::kWillBeEncrypted);

    // Zero means granted and adds modify and annotate, but not copy: perms of 0x10 become 0x38 and
    // suffice, while 0 becomes 0x28 and still falls short of kPermNeeded.
    const std::int32_t denied = host::Call<host::pdmodel::kDocPermRequest>(doc, host::CosObj{8, 0}, 2, nullptr);
    if (denied == 0) perms |= kPermModify | kPermAnnotate;

    // Stands before the exit for documents without security, so it applies to them as well.
    if (!HasNoSignatureReference(doc)) {
        ShowMessage(owner, IDS_UNSUPPORTED_DIGITAL_SIGNATURE, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    if (!next.present) {
        // A signed document is not protected (that would rewrite it in full): the user is told
        // so, in the words asked of a protected one.
        StamperEnvWindows* settings = SharedSettings();
        if (signatures && settings != nullptr && settings->GetReadOnly())
            return ShowMessage(owner, IDS_READ_ONLY_DIGITAL_SIGNATURE, MB_YESNO | MB_ICONWARNING) == IDYES;
        return true;
    }
    if (!IsAcceptedRecordSize(next.Size())) {
        ShowMessage(owner, IDS_GENERATE_OTHER_SECURITY, MB_OK | MB_ICONERROR);
        return false;
    }
    // Identical bytes mean that the next save keeps the present security, so the revision is read
    // from the file. A differing record, or a document that has no security yet, takes it from the
    // record for the next save.
    const bool sameRecord =
        current.present && std::memcmp(current.bytes.data(), next.bytes.data(), current.bytes.size()) == 0;
    const std::uint32_t revision =
        sameRecord ? static_cast<std::uint32_t>(lvts::GetFileSecurityRevision(doc)) : next.Word(host::kSecurityOffsetR);
    if (revision < 2 || revision > 6) {
        ShowMessage(owner, IDS_GENERATE_UNSUPPORTED_SECURITY, MB_OK | MB_ICONERROR);
        return false;
    }

    std::uint16_t flag548 = 0;
    // Starts as refused, so only a completed run can pass. C++ exceptions and host exceptions need
    // separate nets; both end in failed, and the message is shown after the host's handler block
    // is closed.
    PasswordSteps steps = PasswordSteps::kRefused;
    bool failed = false;
    HOST_DURING
    try {
        steps = RunPasswordSteps(doc, record, owner, perms, revision, current, next, true, flag548);
    } catch (...) {
        failed = true;
    }
    HOST_HANDLER
    failed = true;
    HOST_END_HANDLER
    if (failed) {
        ShowMessage(owner, IDS_GENERATE_OTHER_SECURITY, MB_OK | MB_ICONERROR);
        return false;
    }
    if (steps != PasswordSteps::kPass) return false;

    if (HasAll(perms, kPermNeeded)) {
        StamperEnvWindows* settings = SharedSettings();
        const bool visible = settings != nullptr && settings->GetSealFace().GetVisible();
        // Uses the same choice of record as flag548, so that the method and the flag describe the
        // same security. All the conditions below must hold for a refusal: with an invisible seal
        // the same document passes.
        const int method = AcrobatDocumentInfo::CryptMethodOfRecord((current.present ? current : next).bytes.data());
        if (IsRevision4To6(revision) && visible && (method == 6 || method == 7) && flag548 == 1) {
            ShowMessage(owner, IDS_GENERATE_UNSUPPORTED_SECURITY, MB_OK | MB_ICONERROR);
            return false;
        }
        return true;
    }
    ShowMessage(owner, IDS_NO_EDIT_PRIVILEGE, MB_OK | MB_ICONERROR);
    return false;
}
