// The state kept for one PDF document open in the host: its time stamps, the passwords the user
// gave for it, snapshots of its security records, the progress flags of a time-stamp operation,
// the object-number maps of the last save and the seal-layer updates applied to it.
//
// Ownership: the signature-handler plug-in makes one record per tracked document and owns it; the
// other plug-ins reach it by pointer through LVDigSigHFT selector 4 (Of), so the class has one
// layout everywhere. The record owns its stamp lists, settings copy, field entries, the stamp
// figure once set (released by RemoveStampFigure, not by the destructor) and the tip window
// (closed by the destructor). The previous/next links chain the records of all open documents;
// the caller links the previous record's next to a new record.
//
// Everything runs on the host's user-interface thread. The busy count guards nested host
// callbacks: while busy, SetWasDirty(true) is ignored.
#ifndef HOSTED_ACROBATDOCUMENTINFO_H
#define HOSTED_ACROBATDOCUMENTINFO_H

#include "DlgFigureHint.h"
#include "HostAbi.h"
#include "LVBase.h"
#include "PDDocExPassword.h"
#include "PDFTimeStampInfo.h"
#include "SealLayerUpdate.h"
#include "StamperEnv.h"
#include "TimeStampArrayEx.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CWnd;
class PDFStampFigure;

class AcrobatDocumentInfo : public LVBase, public FigureHintOwner {
public:
    // Flag word bits, set, cleared and tested only through SetFlags, ClearFlags and TestFlags.
    // The Stamper's generation and validity-extension commands clear 2, 4, 8, 16, 32, 128 and 4096
    // at their start; no component sets 16 or 128.
    enum : std::uint32_t {
        // Set by the signature handler when it starts finishing a signature; tested by the
        // Stamper's rollback after a failed operation and by the handler's validation.
        kSigning = 2,
        // Set by the handler's preparation of a signature; tested by TestFlag32NotFlag4,
        // RestoreDirtyState and the document notifications.
        kSignaturePrepared = 4,
        // Set by the handler after the token is written; the Stamper's generation and extension
        // commands take it as their success.
        kStampMade = 8,
        // Set by the handler when the host marks the document for signing; tested by
        // TestFlag32NotFlag4 and the handler's validation.
        kActiveForSigning = 32,
        // Set by the Stamper and the Verifier around each field validation they ask the host for;
        // tested by the handler's validation.
        kSystemValidation = 256,
        // Set by the handler at the end of its validation: its next change notification only
        // clears the bit instead of working.
        kSkipNextNotification = 512,
        // Set by the Stamper's security pre-check; tested by WillBeEncrypted, the host-side
        // security check, the contents writer and the handler.
        kWillBeEncrypted = 1024,
        // Set when the handler built the signature dictionary itself; its validation tests and
        // clears it.
        kOwnSignatureDict = 2048,
        // Set by the Stamper around its loop that re-validates every stamp of the document.
        kRevalidatingAll = 4096,
        // Set by the Stamper's validity-extension command; tested by the handler's validation.
        kExtendingValidity = 8192,
    };
    static constexpr std::size_t kSecurityRecordSize = 560;
    static constexpr std::size_t kMaxFieldName = 55;
    static constexpr std::size_t kMaxPendingWarning = 1023;

    AcrobatDocumentInfo(host::PDDoc doc, AcrobatDocumentInfo* previous);
    ~AcrobatDocumentInfo() override;
    AcrobatDocumentInfo(const AcrobatDocumentInfo&) = delete;
    AcrobatDocumentInfo& operator=(const AcrobatDocumentInfo&) = delete;

    // The record of a document through LVDigSigHFT selector 4; null when the signature-handler
    // plug-in (its table) is not there or the host raises.
    static AcrobatDocumentInfo* Of(host::PDDoc doc);
    static void InitDocumentInfoModule() {}

    AcrobatDocumentInfo* GetPrevious() const { return m_previous; }
    void SetPrevious(AcrobatDocumentInfo* r) { m_previous = r; }
    AcrobatDocumentInfo* GetNext() const { return m_next; }
    void SetNext(AcrobatDocumentInfo* r) { m_next = r; }
    host::PDDoc GetPDDoc() const { return m_doc; }
    StamperEnvWindows& GetEnvironment() { return *m_settings; }
    std::vector<PDFTimeStampInfo>& GetTimeStampInfos() { return m_legacy; }
    TimeStampArrayEx& GetTimeStamps() { return m_stamps; }
    int GetKeyLength() const { return m_keyLength; }
    void SetKeyLength(int n) { m_keyLength = n; }
    // The placed seal's corner (left, top; 16.16 fixed point) that the seal's appearance starts from.
    void SetSealPosition(std::int32_t x, std::int32_t y) {
        m_sealPosition[0] = x;
        m_sealPosition[1] = y;
    }
    const std::int32_t* GetSealPosition() const { return m_sealPosition; }
    int GetFailureCode() const { return m_failureCode; }
    void SetFailureCode(int code) { m_failureCode = code; }
    bool IsLoaded() const { return m_loaded; }
    void SetLoaded(bool loaded) { m_loaded = loaded; }

    // ---- flags and state ----
    void SetFlags(std::uint32_t mask) { m_flags |= mask; }
    void ClearFlags(std::uint32_t mask) { m_flags &= ~mask; }
    bool TestFlags(std::uint32_t mask) const { return (m_flags & mask) != 0; }
    bool TestFlag32NotFlag4() const { return TestFlags(kActiveForSigning) && !TestFlags(kSignaturePrepared); }
    bool IsBusy() const { return m_busy > 0; }
    int ChangeBusyCount(bool increment);
    bool WasDirty() const { return m_wasDirty; }
    bool WasEverDirty() const { return m_wasEverDirty; }
    void SetWasDirty(bool dirty);
    // 0 without a document; 1 while a signature is prepared (bit 4); otherwise the host's
    // needs-save flag is set or cleared to the was-dirty state and the host's flags are answered.
    int RestoreDirtyState();
    // The warning a batch validation keeps for the Verifier's command to show once the batch has
    // ended (the last one set wins; at most kMaxPendingWarning characters kept).
    void SetPendingWarning(const char* text);
    bool HasPendingWarning() const { return m_hasPendingWarning; }
    const char* GetPendingWarning() const { return m_pendingWarning; }
    void ClearPendingWarning() { m_hasPendingWarning = false; }
    void SetNewFieldName(const char* name);
    const char* GetNewFieldName() const { return m_newFieldName; }

    // ---- passwords ----
    // 0 (nothing stored) for a password the document refuses; otherwise stores it as the user
    // password, or, for an owner password, the owner password itself (AES-256) or the 32-byte user
    // password it unlocks; answers 1.
    int StorePassword(const void* password, int length);
    // In: capacity in `length`; out: the bytes copied. True with length 0 when the document needs
    // no user password; false when one is needed and none is stored.
    bool GetUserPassword(void* buffer, int& length) const;
    bool GetOwnerPassword(void* buffer, int& length) const;
    // The owner password of the Standard security the signature handler itself installs for the
    // next save (at most 32 bytes kept). It cannot be checked against the document, which is not
    // encrypted with it until that save, so it is cached as given; a rollback after a failed
    // signing authorises with it. Passwords a user typed go through StorePassword.
    void CacheInstalledOwnerPassword(const void* password, int length);
    bool IsOpenPasswordKnown() const;
    // What the file queries are handed: the user slot as GetUserPassword answers it (32 zero bytes
    // when a user password is needed and none is known), the owner slot the cached owner password
    // or else the user slot's bytes (an owner password opens the file in the user's place).
    PDFPasswords QueryPasswords() const;

    // ---- security snapshots (the host's 560-byte records) ----
    void SetCurrentSecurityData(const void* record);
    void SetNewSecurityData(const void* record);
    const std::uint8_t* GetCurrentSecurityData() const { return m_currentSecurity; }
    const std::uint8_t* GetNewSecurityData() const { return m_newSecurity; }
    bool HasCurrentSecurityData() const { return m_hasCurrentSecurity; }
    bool HasNewSecurityData() const { return m_hasNewSecurity; }
    // The crypt method in the system's numbering (0 or 2 RC4, 6 AES-128, 7 AES-256; -1 none) of
    // the current or the new snapshot; -1 without that snapshot.
    int CurrentCryptMethod() const;
    int NewCryptMethod() const;
    static int CryptMethodOfRecord(const std::uint8_t* record);
    // The crypt method of a signing's snapshot: CryptMethodOfRecord for an encrypted file's record,
    // or, for a record installed for the save (no host word yet, /R set), its method word alone.
    static int CryptMethodOfSnapshot(const std::uint8_t* record);
    // The crypt method a security record's method word names (1 RC4 -> 2, 2 AES-128 -> 6, 3 AES-256
    // -> 7); -1 for any other word.
    static int CryptMethodOfWord(std::uint32_t word);
    static void CopyStandardSecurityData(host::PDDoc doc, std::vector<std::uint8_t>& out);
    void SaveSecurityDataSnapshot();
    bool IsSecurityDataUnchanged() const;
    bool WillBeEncrypted();

    // ---- seal figure and tip window ----
    PDFStampFigure* GetStampFigure() const { return m_figure; }
    void SetStampFigure(PDFStampFigure* figure) { m_figure = figure; }
    bool AnyDocumentHasStampFigure() const;
    // Takes the figure's annotation off the page (PDModel 155), releases its image element,
    // deletes the figure and, when no record of the chain holds one any more, resets the
    // Stamper's placement (LVStamperHFT 4). Nothing happens without a figure whose annotation
    // index and page are set. Host errors pass to the caller.
    void RemoveStampFigure(host::PDPage page);
    // Keeps (and owns) the tip window.
    void SetFigureHint(CWnd* window);
    CWnd* GetFigureHint() const { return m_hint; }
    // The tip's show-again state becomes the shared ShowTips setting (LVDigSigHFT 1); the window
    // is hidden and destroyed. The object itself is deleted later (next tip or the record's end),
    // because the tip asks for its own closing from inside its timer handler.
    void CloseFigureHint() override;
    bool HoldsStampFigure() const override { return m_figure != nullptr; }

    // ---- time stamps ----
    // Collects the document's stamps into its record once (until the loaded flag is cleared).
    static void LoadDocumentTimeStamps(host::PDDoc doc);
    void SetTimeStampInfos(const std::vector<PDFTimeStampInfo>& infos);
    void SetTimeStamps(const TimeStampArrayEx& stamps) { m_stamps.Assign(stamps); }
    TimeStamp* FindTimeStampByField(host::CosObj field);
    bool ContainsFieldEntry(host::CosObj field) const;
    std::vector<SealLayerUpdate>& GetFieldEntries() { return m_fieldEntries; }
    // A new list owned by the caller, or null when nothing qualifies.
    TimeStampArrayEx* SelectTimeStamps(int fromIndex, int mode) const;
    TimeStampArrayEx* SelectLongTermTimeStamps() const { return SelectTimeStamps(-1, 2); }
    // The stamps a validity extension covers: the Stamper fills the list right before it asks
    // for the signature; the signature handler gathers their validation material into it.
    TimeStampArrayEx& GetSelectedTimeStamps() { return m_selected; }

    // ---- object-number maps of the last save ----
    // Streams map the file's number to the host's; fields map the host's number to the file's.
    void AddStreamObjectNumber(std::uint32_t from, std::int32_t to) { m_streamMap[from] = to; }
    void AddFieldObjectNumber(std::uint32_t from, std::int32_t to) { m_fieldMap[from] = to; }
    std::int32_t MapStreamObjectNumber(std::uint32_t n) const;
    // The other way: the file's number of the stream the host numbers `hostNumber` (itself when
    // the last save kept the numbers).
    std::int32_t FileStreamObjectNumber(std::int32_t hostNumber) const;
    std::int32_t MapFieldObjectNumber(std::uint32_t n) const;

private:
    bool NeedsUserPassword() const;

    std::vector<SealLayerUpdate> m_fieldEntries;
    bool m_wasDirty = false;
    bool m_wasEverDirty = false;
    int m_keyLength = 0;
    PDFStampFigure* m_figure = nullptr;
    CWnd* m_hint = nullptr;
    std::unique_ptr<CWnd> m_retiredHint;
    std::unique_ptr<StamperEnvWindows> m_settings;
    int m_busy = 0;
    std::uint32_t m_flags = 0;
    std::uint8_t m_userPassword[32] = {};
    int m_userPasswordLength = 0;
    std::uint8_t m_ownerPassword[32] = {};
    int m_ownerPasswordLength = 0;
    AcrobatDocumentInfo* m_previous;
    AcrobatDocumentInfo* m_next = nullptr;
    std::uint8_t m_currentSecurity[kSecurityRecordSize] = {};
    bool m_hasCurrentSecurity = false;
    std::uint8_t m_newSecurity[kSecurityRecordSize] = {};
    bool m_hasNewSecurity = false;
    host::PDDoc m_doc;
    char m_newFieldName[kMaxFieldName + 1] = {};
    std::vector<PDFTimeStampInfo> m_legacy;
    TimeStampArrayEx m_stamps;
    TimeStampArrayEx m_selected;
    bool m_loaded = false;
    std::map<std::uint32_t, std::int32_t> m_streamMap;
    std::map<std::uint32_t, std::int32_t> m_fieldMap;
    int m_failureCode = 0;
    std::int32_t m_sealPosition[2] = {};
    std::vector<std::uint8_t> m_securitySnapshot;
    bool m_hasPendingWarning = false;
    char m_pendingWarning[kMaxPendingWarning + 1] = {};
};

#endif
