/*
 * Keeps the working state of one open PDF document during time-stamp operations and answers
 * questions about it from that state and the host. Passwords are checked against the document
 * before they are cached, except the one the handler installs itself, and the file queries get
 * both slots in one structure. Security records are kept as raw byte copies, from which the crypt
 * method and the later encryption are worked out. Stamps are loaded once into two lists, which the
 * field lookup and the selection then read. Records are chained, so a figure removal can tell
 * whether another document still holds one.
 */
#include "AcrobatDocumentInfo.h"

#include "PluginTables.h"
#include "CWnd.h"
#include "DocTimeStamp.h"
#include "DocumentQueries.h"
#include "HostAbi.h"
#include "HostCalls.h"
#include "PDFStampDocumentManagerV2.h"
#include "PDFStampFigure.h"
#include "VESKO3161TimeStamp.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies the four bytes out instead of casting the pointer, because a record is a plain byte array
// with no promise of alignment. The caller must make sure that offset + 4 stays inside the record.
std::uint32_t Word32(const std::uint8_t* record, std::size_t offset) {
    std::uint32_t v = 0;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}
} // namespace

AcrobatDocumentInfo::AcrobatDocumentInfo(host::PDDoc doc, AcrobatDocumentInfo* previous)
    : m_settings(std::make_unique<StamperEnvWindows>()), m_previous(previous), m_doc(doc) {}

// Closing first saves the tip's show-again choice and moves the window object into m_retiredHint,
// whose own destruction then deletes it.
AcrobatDocumentInfo::~AcrobatDocumentInfo() { CloseFigureHint(); }

AcrobatDocumentInfo* AcrobatDocumentInfo::Of(host::PDDoc doc) {
    AcrobatDocumentInfo* record = nullptr;
    HOST_DURING
    if (host::FindTable("LVDigSigHFT", 1) != nullptr) record = host::Call<lvdigsighft::kGetDocumentInfo>(doc);
    HOST_HANDLER
    record = nullptr;
    HOST_END_HANDLER
    return record;
}

int AcrobatDocumentInfo::ChangeBusyCount(bool increment) {
    if (increment) {
        // Each increment needs a matching decrement. The count stops at 0, so a surplus decrement
        // cannot hide the next increment: 0 stays 0, then goes to 1, and IsBusy answers true.
        ++m_busy;
    } else if (m_busy > 0) {
        --m_busy;
    }
    return m_busy;
}

void AcrobatDocumentInfo::SetWasDirty(bool dirty) {
    // Only setting is held back while busy; clearing always goes through. The ever-dirty mark is
    // never taken back once set.
    if (dirty && IsBusy()) return;
    m_wasDirty = dirty;
    if (dirty) m_wasEverDirty = true;
}

int AcrobatDocumentInfo::RestoreDirtyState() {
    if (m_doc == nullptr) return 0;
    if (TestFlags(kSignaturePrepared)) return 1;
    std::int32_t flags = lvhost::DocFlags(m_doc);
    // Only the needs-save bit changes; the other host flags are written back as they were read.
    flags = m_wasDirty ? (flags | host::kDocNeedsSave) : (flags & ~host::kDocNeedsSave);
    lvhost::DocSetFlags(m_doc, flags);
    // Read again, so the caller gets what the host now holds and not what was asked for.
    return lvhost::DocFlags(m_doc);
}

void AcrobatDocumentInfo::SetNewFieldName(const char* name) {
    // The zero fill also supplies the terminator: strncpy adds none when the name has 55 or more
    // characters, and byte 55 of the 56-byte buffer then stays 0. A null name leaves an empty
    // string.
    std::memset(m_newFieldName, 0, sizeof m_newFieldName);
    if (name != nullptr) std::strncpy(m_newFieldName, name, kMaxFieldName);
}

void AcrobatDocumentInfo::SetPendingWarning(const char* text) {
    std::memset(m_pendingWarning, 0, sizeof m_pendingWarning);
    if (text != nullptr) std::strncpy(m_pendingWarning, text, kMaxPendingWarning);
    // Set for a null text too, which leaves an empty warning pending.
    m_hasPendingWarning = true;
}

// ---- passwords ----
int AcrobatDocumentInfo::StorePassword(const void* password, int length) {
    // Length 0 is let through, because the empty password can be a valid one.
    if (password == nullptr || length < 0) return 0;
    if (!lvts::IsPasswordAccepted(m_doc, password, length)) return 0;
    // The reader takes no password beyond 32 bytes, so an accepted one fits its slot.
    const int kept = std::min(length, static_cast<int>(sizeof m_userPassword));
    // The user test comes first, so a password that serves as both user and owner password lands
    // in the user slot.
    if (lvts::IsUserPassword(m_doc, password, length)) {
        std::memcpy(m_userPassword, password, static_cast<std::size_t>(kept));
        m_userPasswordLength = kept;
        return 1;
    }
    std::uint8_t user[32] = {};
    if (!lvts::OpenWithOwnerPassword(m_doc, password, length, user)) return 0;
    // AES-256 hides no user password in /O; the record's snapshot may not be taken yet, so the
    // recovered bytes are kept only when they open the document.
    if (CurrentCryptMethod() == 7 || !lvts::IsUserPassword(m_doc, user, static_cast<int>(sizeof user))) {
        std::memcpy(m_ownerPassword, password, static_cast<std::size_t>(kept));
        m_ownerPasswordLength = kept;
    } else {
        // All 32 recovered bytes are kept, padding included, since that is the form just tested
        // against the document.
        std::memcpy(m_userPassword, user, sizeof user);
        m_userPasswordLength = sizeof user;
    }
    return 1;
}

void AcrobatDocumentInfo::CacheInstalledOwnerPassword(const void* password, int length) {
    if (password == nullptr || length <= 0) return;
    const int kept = std::min(length, static_cast<int>(sizeof m_ownerPassword));
    // Cleared first, so a shorter password leaves no tail of a longer one behind it.
    std::memset(m_ownerPassword, 0, sizeof m_ownerPassword);
    std::memcpy(m_ownerPassword, password, static_cast<std::size_t>(kept));
    m_ownerPasswordLength = kept;
}

bool AcrobatDocumentInfo::NeedsUserPassword() const {
    // The saved file decides, whatever snapshot a signing took: only a document that does not
    // open with the empty password has a user password (one protected by an owner password alone
    // needs none).
    return m_doc == nullptr || !lvts::IsUserPassword(m_doc, "", 0);
}

bool AcrobatDocumentInfo::GetUserPassword(void* buffer, int& length) const {
    // A password the document accepted as its user password is handed on even before the host's
    // new security record tells that one is needed: a Verify right after opening has no record yet.
    if (m_userPasswordLength == 0 && !NeedsUserPassword()) {
        length = 0;
        return true;
    }
    // An empty slot at this point means that a password is needed but unknown. The buffer and the
    // length stay untouched.
    if (m_userPasswordLength == 0) return false;
    // The result is cut to the caller's capacity without an error: with 32 bytes stored and a
    // capacity of 20, 20 bytes are copied. A negative capacity counts as 0.
    length = std::max(0, std::min(length, m_userPasswordLength));
    std::memcpy(buffer, m_userPassword, static_cast<std::size_t>(length));
    return true;
}

bool AcrobatDocumentInfo::GetOwnerPassword(void* buffer, int& length) const {
    if (m_ownerPasswordLength == 0) return false;
    length = std::max(0, std::min(length, m_ownerPasswordLength));
    std::memcpy(buffer, m_ownerPassword, static_cast<std::size_t>(length));
    return true;
}

PDFPasswords AcrobatDocumentInfo::QueryPasswords() const {
    PDFPasswords p{};
    int length = sizeof p.userPassword;
    // The buffer is still zero from the initialisation above, so a missing user password goes out
    // as a full slot of zero bytes.
    if (!GetUserPassword(p.userPassword, length)) length = sizeof p.userPassword;
    p.userPasswordLength = static_cast<std::uint32_t>(length);
    length = sizeof p.ownerPassword;
    if (GetOwnerPassword(p.ownerPassword, length)) {
        p.ownerPasswordLength = static_cast<std::uint32_t>(length);
    } else {
        std::memcpy(p.ownerPassword, p.userPassword, sizeof p.ownerPassword);
        p.ownerPasswordLength = p.userPasswordLength;
    }
    return p;
}

bool AcrobatDocumentInfo::IsOpenPasswordKnown() const {
    // Either slot is enough. Without a document a user password counts as needed, so the answer
    // then depends on the slots alone.
    return !(NeedsUserPassword() && m_userPasswordLength == 0 && m_ownerPasswordLength == 0);
}

// ---- security snapshots ----
void AcrobatDocumentInfo::SetCurrentSecurityData(const void* record) {
    // Null only drops the flag; the bytes of the previous record stay in the buffer. Readers must
    // therefore test the flag before they use the data.
    m_hasCurrentSecurity = record != nullptr;
    if (record != nullptr) std::memcpy(m_currentSecurity, record, kSecurityRecordSize);
}
void AcrobatDocumentInfo::SetNewSecurityData(const void* record) {
    m_hasNewSecurity = record != nullptr;
    if (record != nullptr) std::memcpy(m_newSecurity, record, kSecurityRecordSize);
}

int AcrobatDocumentInfo::CryptMethodOfRecord(const std::uint8_t* record) {
    // Any host word other than 1 means the file is not under Standard encryption, so the method
    // word is not looked at.
    if (record == nullptr || Word32(record, host::kSecurityOffsetHostWord) != 1) return -1;
    return CryptMethodOfWord(Word32(record, host::kSecurityOffsetCryptMethod));
}

int AcrobatDocumentInfo::CryptMethodOfSnapshot(const std::uint8_t* record) {
    const int method = CryptMethodOfRecord(record);
    // A record with host word 0, /R set and method word 2 gets -1 from the first test and then 6
    // from its method word. With /R at 0 the -1 stands.
    if (method != -1 || record == nullptr || Word32(record, host::kSecurityOffsetR) == 0) return method;
    return CryptMethodOfWord(Word32(record, host::kSecurityOffsetCryptMethod));
}

int AcrobatDocumentInfo::CryptMethodOfWord(std::uint32_t word) {
    switch (word) {
    case 1:
        return 2;
    case 2:
        return 6;
    case 3:
        return 7;
    default:
        return -1;
    }
}
int AcrobatDocumentInfo::CurrentCryptMethod() const {
    return m_hasCurrentSecurity ? CryptMethodOfRecord(m_currentSecurity) : -1;
}
int AcrobatDocumentInfo::NewCryptMethod() const { return m_hasNewSecurity ? CryptMethodOfRecord(m_newSecurity) : -1; }

void AcrobatDocumentInfo::CopyStandardSecurityData(host::PDDoc doc, std::vector<std::uint8_t>& out) {
    // Emptied first, so an absent record, a foreign handler and a host error all answer an empty
    // vector.
    out.clear();
    void* record = nullptr;
    HOST_DURING
    record = host::Call<host::pdmodel::kDocNewSecurityData>(doc);
    if (record != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(record);
        // Only a Standard-handler record of an encrypted file counts.
        if (Word32(bytes, host::kSecurityOffsetHostWord) == 1) out.assign(bytes, bytes + kSecurityRecordSize);
        // The host allocates the record for the caller, so it is freed here whether or not its
        // bytes were taken.
        host::Call<host::support::kFree>(record);
    }
    HOST_HANDLER
    out.clear();
    HOST_END_HANDLER
}

void AcrobatDocumentInfo::SaveSecurityDataSnapshot() { CopyStandardSecurityData(m_doc, m_securitySnapshot); }

bool AcrobatDocumentInfo::IsSecurityDataUnchanged() const {
    std::vector<std::uint8_t> now;
    CopyStandardSecurityData(m_doc, now);
    // Compares whole records byte by byte. Two empty vectors are equal, so a document that was and
    // still is without Standard encryption counts as unchanged.
    return now == m_securitySnapshot;
}

bool AcrobatDocumentInfo::WillBeEncrypted() {
    // The host answers a current record for every document; only its host word says the file is
    // encrypted. An unencrypted file that already carries signatures must stay unencrypted.
    if (TestFlags(kWillBeEncrypted))
        return HasCurrentSecurityData() && Word32(m_currentSecurity, host::kSecurityOffsetHostWord) == 1;
    // Reached only while the flag is clear. A read-only setting needs encryption to enforce it,
    // even before a new record exists.
    if (m_settings->GetReadOnly()) return true;
    return HasNewSecurityData();
}

// ---- figure and tip ----
bool AcrobatDocumentInfo::AnyDocumentHasStampFigure() const {
    // Walks back from this record, then forward from its successor, so the whole chain is covered
    // from any starting point. In a chain A, B, C, a call on B visits B, A and C.
    for (const AcrobatDocumentInfo* r = this; r != nullptr; r = r->m_previous)
        if (r->m_figure != nullptr) return true;
    for (const AcrobatDocumentInfo* r = m_next; r != nullptr; r = r->m_next)
        if (r->m_figure != nullptr) return true;
    return false;
}

void AcrobatDocumentInfo::RemoveStampFigure(host::PDPage page) {
    if (m_figure == nullptr || m_figure->GetAnnotationIndex() == -1 || m_figure->GetPageNumber() == -1) return;
    // The destructor lowers the count again on a C++ exception as well as on a normal return.
    struct Busy {
        AcrobatDocumentInfo* r;
        ~Busy() { r->ChangeBusyCount(false); }
    } busy{this};
    ChangeBusyCount(true);
    host::Call<host::pdmodel::kPageRemoveAnnot>(page, m_figure->GetAnnotationIndex());
    m_figure->ReleaseImageElement();
    delete m_figure;
    // Must be cleared before the chain is searched: the walk starts at this record and would
    // otherwise still count the deleted figure.
    m_figure = nullptr;
    if (!AnyDocumentHasStampFigure() && host::FindTable("LVStamperHFT", 1) != nullptr)
        host::Call<lvstamperhft::kClearPlacing>();
}

void AcrobatDocumentInfo::SetFigureHint(CWnd* window) {
    // Setting the same window again must not close it.
    if (window != m_hint) CloseFigureHint();
    m_retiredHint.reset();
    m_hint = window;
}

void AcrobatDocumentInfo::CloseFigureHint() {
    if (m_hint == nullptr) return;
    CWnd* hint = m_hint;
    // Cleared before the window calls, so a nested close during DestroyWindow finds nothing left
    // to do.
    m_hint = nullptr;
    if (auto* tip = dynamic_cast<DlgFigureHint*>(hint)) {
        StamperEnvWindows* shared = nullptr;
        HOST_DURING
        if (host::FindTable("LVDigSigHFT", 1) != nullptr)
            shared = static_cast<StamperEnvWindows*>(host::Call<lvdigsighft::kGetStamperEnv>());
        HOST_HANDLER
        shared = nullptr;
        // Without the shared settings the choice is dropped, but the window is still closed.
        HOST_END_HANDLER
        if (shared != nullptr) shared->GetAction().SetShowTips(tip->GetShowAgain());
    }
    hint->ShowWindow(SW_HIDE);
    hint->DestroyWindow();
    // This deletes the tip retired before and keeps the present one alive.
    m_retiredHint.reset(hint);
}

// ---- time stamps ----
void AcrobatDocumentInfo::LoadDocumentTimeStamps(host::PDDoc doc) {
    AcrobatDocumentInfo* record = Of(doc);
    if (record == nullptr || record->m_loaded) return;
    std::vector<PDFTimeStampInfo> legacy;
    TimeStampArrayEx stamps;
    CollectDocumentTimeStamps(doc, legacy, &stamps);
    record->SetTimeStampInfos(legacy);
    record->SetTimeStamps(stamps);
    // Set last: if collecting throws, the flag stays false and the next call tries again.
    record->m_loaded = true;
}

void AcrobatDocumentInfo::SetTimeStampInfos(const std::vector<PDFTimeStampInfo>& infos) { m_legacy = infos; }

// The answer points into the record's own lists, so it holds only until they are replaced. The
// legacy list has precedence, and the second list is searched only when the first gave no match.
TimeStamp* AcrobatDocumentInfo::FindTimeStampByField(host::CosObj field) {
    TimeStamp* found = nullptr;
    HOST_DURING
    for (PDFTimeStampInfo& info : m_legacy)
        if (lvhost::CosEqual(info.GetSignatureField(), field)) {
            found = &info;
            break;
        }
    for (int i = 0; found == nullptr && i < m_stamps.GetCount(); ++i)
        if (lvhost::CosEqual(m_stamps.Get(i)->GetSignatureField(), field)) found = m_stamps.Get(i);
    HOST_HANDLER
    found = nullptr;
    HOST_END_HANDLER
    return found;
}

bool AcrobatDocumentInfo::ContainsFieldEntry(host::CosObj field) const {
    for (const SealLayerUpdate& u : m_fieldEntries)
        if (lvhost::CosEqual(u.GetField(), field)) return true;
    return false;
}

namespace {
// The result sits in the concrete stamp types, so the type is found by cast; other stamps answer
// null and CopyResult then does nothing.
VerifyResult* ResultOf(TimeStamp* s) {
    if (auto* v = dynamic_cast<VESKO3161TimeStamp*>(s)) return &v->m_verifyResult;
    if (auto* d = dynamic_cast<DocTimeStamp*>(s)) return &d->m_verifyResult;
    return nullptr;
}
void CopyResult(TimeStamp* from, TimeStamp* to) {
    VerifyResult* a = ResultOf(from);
    VerifyResult* b = ResultOf(to);
    if (a != nullptr && b != nullptr) *b = *a;
}
int ExtendedBy(TimeStamp* s) {
    if (auto* v = dynamic_cast<VESKO3161TimeStamp*>(s)) return v->GetExtendedByIndex();
    if (auto* d = dynamic_cast<DocTimeStamp*>(s)) return d->GetExtendedByIndex();
    return -1;
}
void CopyVerifyReference(TimeStamp* from, TimeStamp* to) {
    if (auto* a = dynamic_cast<VESKO3161TimeStamp*>(from)) {
        if (auto* b = dynamic_cast<VESKO3161TimeStamp*>(to)) b->SetVerifyReference(a->GetVerifyReference());
    } else if (auto* c = dynamic_cast<DocTimeStamp*>(from)) {
        if (auto* d = dynamic_cast<DocTimeStamp*>(to)) d->SetVerifyReference(c->GetVerifyReference());
    }
}
} // namespace

TimeStampArrayEx* AcrobatDocumentInfo::SelectTimeStamps(int fromIndex, int mode) const {
    auto list = std::make_unique<TimeStampArrayEx>();
    // Mode 3 follows the chain of extensions in one forward pass. From index 1, if stamp 1 is
    // extended by 3 and 3 by 5, it takes 1, 3 and 5, provided 3 and 5 are extension stamps. With
    // no match it answers an empty list, not null.
    if (mode == 3) {
        int expected = -1;
        for (int i = 0; i < m_stamps.GetCount(); ++i) {
            TimeStamp* s = m_stamps.Get(i);
            const bool take = s->GetIndex() == fromIndex ||
                              (s->GetIndex() > fromIndex && s->GetIndex() == expected && s->IsExtensionStamp());
            if (!take) continue;
            const int at = list->Add(*s);
            if (at >= 0) CopyResult(s, list->Get(at));
            expected = ExtendedBy(s);
        }
        return list.release();
    }
    int last = -1;
    for (int i = 0; i < m_stamps.GetCount(); ++i) {
        TimeStamp* s = m_stamps.Get(i);
        // The other modes take stamps that have a VRI entry, from fromIndex on.
        if (!s->HasVRIEntry() || s->GetIndex() < fromIndex) continue;
        const int at = list->Add(*s);
        if (at < 0) continue;
        CopyResult(s, list->Get(at));
        CopyVerifyReference(s, list->Get(at));
        last = s->GetIndex();
    }
    if (list->GetCount() == 0 || m_stamps.GetCount() < last + 1) return nullptr;
    // The index serves as a position in m_stamps here. With four stamps and VRI entries on 0 and
    // 1, last is 1 and stamp 2 is added as the following one. If the last taken stamp ends the
    // list, it is added a second time.
    TimeStamp* following = last + 1 < m_stamps.GetCount() ? m_stamps.Get(last + 1) : m_stamps.Get(last);
    TimeStamp* lastTaken = list->Get(list->GetCount() - 1);
    const int at = list->Add(*following);
    if (at >= 0) CopyResult(following, list->Get(at));
    // Replaces the result copied in the loop: the last taken stamp carries the result of the one
    // that follows it.
    CopyResult(following, lastTaken);
    // Mode 1 keeps only the two ends: 0, 1, 2 becomes 0 and 2. A list of two already is its ends.
    if (mode == 1 && list->GetCount() > 2) {
        auto ends = std::make_unique<TimeStampArrayEx>();
        TimeStamp* first = list->Get(0);
        TimeStamp* end = list->Get(list->GetCount() - 1);
        int a = ends->Add(*first);
        if (a >= 0) {
            CopyResult(first, ends->Get(a));
            CopyVerifyReference(first, ends->Get(a));
        }
        int b = ends->Add(*end);
        if (b >= 0) {
            CopyResult(end, ends->Get(b));
            CopyVerifyReference(end, ends->Get(b));
        }
        return ends.release();
    }
    return list.release();
}

std::int32_t AcrobatDocumentInfo::MapStreamObjectNumber(std::uint32_t n) const {
    auto it = m_streamMap.find(n);
    // A number missing from the map was not changed by the save and stands for itself: with 12
    // mapped to 40, 12 gives 40 and 13 gives 13.
    return it == m_streamMap.end() ? static_cast<std::int32_t>(n) : it->second;
}
std::int32_t AcrobatDocumentInfo::FileStreamObjectNumber(std::int32_t hostNumber) const {
    // The map is keyed by the file's number, so the reverse lookup is a linear search. If two
    // entries share a host number, the lower file number wins.
    for (const auto& [file, host] : m_streamMap)
        if (host == hostNumber) return static_cast<std::int32_t>(file);
    return hostNumber;
}
std::int32_t AcrobatDocumentInfo::MapFieldObjectNumber(std::uint32_t n) const {
    auto it = m_fieldMap.find(n);
    return it == m_fieldMap.end() ? static_cast<std::int32_t>(n) : it->second;
}
