/*
 * Answers single questions about a document's saved file by parsing that file anew on each try.
 * Query opens the reader, hands the parsed document to a lambda and returns the reader's code,
 * while the lambda reports its findings through captured variables. The functions in the lower
 * half take passwords from the document's AcrobatDocumentInfo, run a query with the user slot,
 * repeat it once with the owner slot filled after kErrUserPassword, and throw other failures. A
 * missing entry such as Contents is a separate outcome, carried beside the reader's code so that
 * it causes neither a retry nor an exception.
 */
#include "DocumentQueries.h"

#include "AcrobatDocumentInfo.h"
#include "ByteRangeHasher.h"
#include "KELDORException.h"
#include "LVException.h"
#include "LVPDFTools.h"
#include "LVResultCodes.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDDocExReader.h"
#include "PDFContext.h"
#include "KAVELMORTimeStampInfo.h"
#include "PDDocSignAcquire.h"
#include "PDFile.h"
#include "RevisionChangeTable.h"
#include "TimeStamp.h"
#include "TimeStampSignatureFormat.h"
#include "SecurityData.h"

#include <cstring>
#include <memory>

namespace lvts {

namespace {

constexpr std::uint32_t kWindow = 1280;

// Null and a wrong type both come back as null, which lets long lookup chains test one pointer per
// step. The static_cast relies on the type check before it.
template <typename T, PDBObjectType kType>
T* As(PDBaseObj* v) {
    return v != nullptr && v->GetType() == kType ? static_cast<T*>(v) : nullptr;
}
PDBDict* AsDict(PDBaseObj* v) { return As<PDBDict, PDBTypeDict>(v); }
PDBStream* AsStream(PDBaseObj* v) { return As<PDBStream, PDBTypeStream>(v); }
PDBString* AsString(PDBaseObj* v) { return As<PDBString, PDBTypeString>(v); }
PDBInt* AsInt(PDBaseObj* v) { return As<PDBInt, PDBTypeInt>(v); }

// Opens the document's file with the reader and, when a document was made, asks `question` of it.
// The document, reader, password holder, context and file are released in that order on every way out.
enum class Mode { Passwords, WithoutSecurity };
// The mode decides which arguments matter: WithoutSecurity passes neither requiredPermissions nor
// userPasswordOut to the reader.
template <typename Question>
int Query(host::PDDoc doc, const PDDocExPassword& password, int requiredPermissions, Mode mode, Question question,
          std::uint8_t* userPasswordOut = nullptr) {
    host::FileHandle file = DocumentFileOf(doc);
    if (file == nullptr) return lv::kErrGeneralFailure;
    PDFile pdfile(file, kWindow);
    PDFContext context(&pdfile);
    PDDocExReader reader(&context, password);
    PDDocEx* raw = nullptr;
    const int result = mode == Mode::WithoutSecurity
                           ? reader.OpenWithoutSecurity(&raw)
                           : reader.Open(&raw, password, requiredPermissions, nullptr, userPasswordOut);
    std::unique_ptr<PDDocEx> document(raw);
    // The question depends on a document having been made, not on the result being kOk, so callers
    // look at the returned code before they use what the lambda stored.
    if (document != nullptr) question(*document);
    return result;
}

PDDocExPassword Holder(const PDFPasswords* passwords) {
    return passwords != nullptr ? PDDocExPassword(passwords) : PDDocExPassword();
}

PDBaseObj* Object(PDDocEx& document, int objNum, int generation) {
    return document.GetObject(objNum, generation, false, -1);
}

} // namespace

// The status starts as kStatusTokenAltered and becomes kOk only once V and its Contents string are
// found. A reader failure takes precedence over it. An object that is absent is treated like one
// of the wrong type, since AsDict gives null for both, and the exception is raised after Query has
// released the reader.
int ReadSignatureContents(host::PDDoc doc, const PDFPasswords* passwords, int objNum, int generation,
                          std::string& out) {
    out.clear();
    int own = lv::kStatusTokenAltered;
    bool notDict = false;
    const int result = Query(doc, Holder(passwords), 0, Mode::Passwords, [&](PDDocEx& d) {
        PDBDict* field = AsDict(Object(d, objNum, generation));
        if (field == nullptr) {
            notDict = true;
            return;
        }
        PDBDict* v = AsDict(field->GetValue("V"));
        PDBString* contents = v != nullptr ? AsString(v->GetValue("Contents")) : nullptr;
        if (contents == nullptr) return;
        out = contents->GetText();
        own = lv::kOk;
    });
    if (notDict) ThrowLVException(lv::kErrNotADictionary);
    return result == lv::kOk ? own : result;
}

// The length is cleared first, so a document without security, or one that fails to open, reports
// 0 and leaves the key buffer untouched.
int ReadFileEncryptionKey(host::PDDoc doc, const PDFPasswords* passwords, std::uint8_t key[32], int& keyLength) {
    keyLength = 0;
    return Query(doc, Holder(passwords), 0, Mode::Passwords, [&](PDDocEx& d) {
        if (SecurityData* s = d.GetSecurity()) keyLength = s->GetFileKey(key);
    });
}

std::int64_t GetPDFHeaderOffset(host::PDDoc doc) {
    host::FileHandle file = DocumentFileOf(doc);
    if (file == nullptr) return -1;
    std::int64_t offset = -1;
    try {
        PDFile pdfile(file, kWindow);
        PDFContext context(&pdfile);
        PDDocExReader reader(&context, PDDocExPassword());
        // Errors raised by the host end in this handler, C++ exceptions in the catch below; either
        // way the caller sees -1, which cannot be mistaken for a header at offset 0.
        HOST_DURING
        host::FileSetPos(file, 0);
        offset = static_cast<std::int64_t>(reader.FindHeaderOffset());
        HOST_HANDLER
        offset = -1;
        HOST_END_HANDLER
    } catch (...) {
        offset = -1;
    }
    return offset;
}

// Two results leave here: the return value tells how the open went, layoutResult whether the
// needed entries were found. The fields of out are filled as the walk proceeds, so an early return
// leaves it partly written and layoutResult at kStatusTokenAltered.
int ReadSignatureFieldLayout(host::PDDoc doc, const PDFPasswords* passwords, int objNum, int generation,
                             SigFieldFileInfo& out, int& layoutResult) {
    layoutResult = lv::kStatusTokenAltered;
    bool notDict = false;
    bool oversizedO = false;
    const int result = Query(doc, Holder(passwords), 0, Mode::Passwords, [&](PDDocEx& d) {
        PDBDict* field = AsDict(Object(d, objNum, generation));
        if (field == nullptr) {
            notDict = true;
            return;
        }
        // The seal layer: AP N (stream) Resources XObject FRM (stream) Resources XObject n2.
        PDBDict* ap = AsDict(field->GetValue("AP"));
        // A break anywhere in this chain makes the remaining pointers null. The layer is optional:
        // without n2 its three fields keep their earlier values and the layout can still end as
        // kOk.
        PDBStream* n = ap != nullptr ? AsStream(ap->GetValue("N")) : nullptr;
        PDBDict* nRes = n != nullptr ? AsDict(n->GetDict()->GetValue("Resources")) : nullptr;
        PDBDict* nX = nRes != nullptr ? AsDict(nRes->GetValue("XObject")) : nullptr;
        PDBStream* frm = nX != nullptr ? AsStream(nX->GetValue("FRM")) : nullptr;
        PDBDict* fRes = frm != nullptr ? AsDict(frm->GetDict()->GetValue("Resources")) : nullptr;
        PDBDict* fX = fRes != nullptr ? AsDict(fRes->GetValue("XObject")) : nullptr;
        PDBStream* n2 = fX != nullptr ? AsStream(fX->GetValue("n2")) : nullptr;
        if (n2 != nullptr) {
            out.layerNumber = static_cast<std::uint32_t>(n2->GetObjNum());
            out.layerGeneration = static_cast<std::uint32_t>(n2->GetGeneration());
            out.layerOffset = n2->GetOffset();
        }
        PDBDict* v = AsDict(field->GetValue("V"));
        if (v == nullptr) return;
        out.sigDictNumber = static_cast<std::uint32_t>(v->GetObjNum());
        out.sigDictGeneration = static_cast<std::uint32_t>(v->GetGeneration());
        PDBaseObj* type = v->GetValue("Type");
        // Only a signature that is not a document time stamp must have M; for a DocTimeStamp the
        // missing entry is no failure and mOffset is left as it was.
        const bool dts = type != nullptr && type->GetType() == PDBTypeName &&
                         static_cast<PDBName*>(type)->GetName() == "DocTimeStamp";
        if (!dts) {
            PDBString* m = AsString(v->GetValue("M"));
            if (m == nullptr) return;
            out.mOffset = m->GetOffset();
        }
        PDBString* contents = AsString(v->GetValue("Contents"));
        if (contents == nullptr) return;
        out.contentsOffset = contents->GetOffset();
        // An unencrypted file is complete at this point. With Encrypt present, both O and P are
        // required.
        PDBDict* encrypt = AsDict(d.GetTrailerValue("Encrypt"));
        if (encrypt == nullptr) {
            layoutResult = lv::kOk;
            return;
        }
        PDBString* o = AsString(encrypt->GetValue("O"));
        PDBInt* p = AsInt(encrypt->GetValue("P"));
        if (o == nullptr || p == nullptr) return;
        // The key derivation wants O's bytes: a hex string is decoded, never copied as digits.
        const std::string bytes = o->GetDecodedText();
        // The bound keeps the copy inside the 128-byte field. A 48-byte O is copied and recorded
        // with length 48, 128 bytes still fit, and 129 set the flag that becomes an exception
        // after Query returns.
        if (bytes.size() > sizeof out.encryptO) {
            oversizedO = true;
            return;
        }
        std::memcpy(out.encryptO, bytes.data(), bytes.size());
        out.encryptOLength = static_cast<std::uint32_t>(bytes.size());
        out.encryptP = p->GetValue();
        layoutResult = lv::kOk;
    });
    if (notDict) ThrowLVException(lv::kErrNotADictionary);
    if (oversizedO) throw KELDORException("invalid keylength", 3452);
    return result;
}

std::uint64_t GetStreamDataOffset(host::PDDoc doc, int objNum, int generation) {
    std::uint64_t offset = 0;
    try {
        Query(doc, PDDocExPassword(), 0, Mode::WithoutSecurity, [&](PDDocEx& d) {
            if (PDBStream* s = AsStream(Object(d, objNum, generation))) offset = s->GetDataOffset();
        });
    } catch (...) {
        offset = 0;
    }
    return offset;
}

namespace {
// Builds the change table of the stamp's revision and answers `judge`'s verdict; a stamp the
// document does not hold gives `missing`.
template <typename Judge>
int ReadChangesAfterStamp(host::PDDoc doc, const PDFPasswords* passwords, const TimeStamp& stamp, bool& out,
                          Judge judge) {
    // Starts from the unfavourable answer, which stands when the file does not open, the stamp has
    // no token or the table cannot be built. It turns false only for an empty table or a judge
    // that returns 1.
    out = true;
    return Query(doc, Holder(passwords), 0, Mode::Passwords, [&](PDDocEx& d) {
        // The token points at the stamp's own bytes, so the stamp must outlive this call; the cast
        // is there because the struct's pointer is not const.
        TimeStampToken token{const_cast<std::uint8_t*>(stamp.GetToken()),
                             static_cast<std::uint32_t>(stamp.GetTokenLength())};
        if (token.data == nullptr || token.length == 0) return;
        RevisionChangeTable* table = nullptr;
        int rows = 0;
        if (BuildRevisionChangeTable(&d, &token, &table, &rows) != 1) return;
        // A stamp in the newest revision has nothing after it: neither changed nor foreign (the
        // judges answer 0 for an empty table).
        if (rows == 0) {
            out = false;
            FreeRevisionChangeTable(table, rows);
            return;
        }
        // The judge receives a pointer to this copy, so the table is freed with the original row
        // count whatever the judge does to it.
        const std::uint32_t count = static_cast<std::uint32_t>(rows);
        try {
            // The judge's 1 means the later changes are acceptable, hence the inversion: 1 gives
            // false, any other value gives true.
            out = judge(&d, table, &count) != 1;
        } catch (...) {
            FreeRevisionChangeTable(table, rows);
            throw;
        }
        FreeRevisionChangeTable(table, rows);
    });
}
} // namespace

int ReadModifiedAfterStamp(host::PDDoc doc, const PDFPasswords* passwords, const TimeStamp& stamp, bool& modified) {
    return ReadChangesAfterStamp(doc, passwords, stamp, modified, &ClassifyRevisionChanges);
}

int ReadForeignRevisionsAfterStamp(host::PDDoc doc, const PDFPasswords* passwords, const TimeStamp& stamp,
                                   bool& foreign) {
    return ReadChangesAfterStamp(doc, passwords, stamp, foreign, &AreLaterRevisionsStampsOrDSS);
}

namespace {

// Walks the time stamp records in list order, comparing each one's revision number with that of
// the record before it. For a qualifying document time stamp it searches the revisions in between
// for VRI tables and notes, in each map entry whose key turns up there, that stamp's index and
// token time. Without a VRI in the current DSS the map stays untouched.
void ReadValidationInfo(PDDocEx& d, StampValidationMap& map) {
    PDBDict* root = AsDict(d.GetTrailerValue("Root"));
    PDBDict* dss = root != nullptr ? AsDict(root->GetValue("DSS")) : nullptr;
    PDBDict* vri = dss != nullptr ? AsDict(dss->GetValue("VRI")) : nullptr;
    if (vri == nullptr) return;
    // Equal number and generation are taken to mean that the inner dictionary is written directly
    // inside the outer one instead of being an object of its own.
    const int dssNum = dss->GetObjNum(), dssGen = dss->GetGeneration();
    const int vriNum = vri->GetObjNum(), vriGen = vri->GetGeneration();
    const bool vriDirect = vriNum == dssNum && vriGen == dssGen;
    const bool dssDirect = root->GetObjNum() == dssNum && root->GetGeneration() == dssGen;

    PDDocSignAcquire acquire(&d, lvsig::kFilterName);
    acquire.Execute();
    KAVELMORTimeStampInfoList records;
    // Declared before the list is filled, so the records are freed on every way out, including an
    // exception from the calls below.
    struct Cleanup {
        KAVELMORTimeStampInfoList& r;
        ~Cleanup() { DeleteTimeStampInfoList(r); }
    } cleanup{records};
    BuildTimeStampInfoList(acquire.GetFields(), records);

    int index = 0;
    int previous = 0;
    for (KAVELMORTimeStampInfo* record : records) {
        const int r = d.FindRevisionOfObject(record->m_signatureObjNum, record->m_signatureGeneration);
        const bool legacy = record->m_kind == 1;
        // The first counted stamp is skipped, as are legacy records and ordinary signatures. The
        // revision number must be lower than the previous record's, and the scan takes r but not
        // previous: with r = 1 and previous = 3 it looks at revisions 1 and 2.
        if (!legacy && record->m_docTimeStamp != 0 && index != 0 && r < previous) {
            bool setAny = false;
            for (int j = r; j < previous; ++j) {
                PDBaseObj* defined = d.GetObjectDefinedIn(vriNum, vriGen, false, j);
                if (defined == nullptr) continue;
                PDBDict* table = AsDict(defined);
                // What the object number yields depends on the nesting. An indirect VRI is the
                // table itself. A VRI direct in DSS yields the DSS, which is asked for VRI. If the
                // DSS is direct in Root as well, all share one number, say 1, and object 1 is the
                // catalog, so the path is DSS, then VRI.
                if (vriDirect) {
                    PDBDict* holder = AsDict(defined);
                    table = holder != nullptr ? AsDict(holder->GetValue("VRI")) : nullptr;
                    if (table == nullptr && dssDirect) {
                        PDBDict* rootJ = AsDict(d.GetObjectDefinedIn(dssNum, dssGen, false, j));
                        PDBDict* dssJ = rootJ != nullptr ? AsDict(rootJ->GetValue("DSS")) : nullptr;
                        table = dssJ != nullptr ? AsDict(dssJ->GetValue("VRI")) : nullptr;
                    }
                }
                if (table == nullptr) continue;
                KELDORTimeStampInfo info{};
                info.size = sizeof info;
                const TimeStampToken token = record->GetTimeStampToken();
                if (!record->HasToken() || KELDORGetTimeStampInfoEx(&token, &info) != KELDOR_OK) continue;
                // The assignment to entry.time below reads up to a terminator, so one is forced
                // into the last place.
                info.genTime[sizeof info.genTime - 1] = '\0';
                for (auto& [key, entry] : map) {
                    (void)key;
                    PDBDict* value = AsDict(table->GetValue(entry.vriKey));
                    if (value == nullptr) continue;
                    // A key in the table is not enough, as its value may come from another
                    // revision; the value object itself must be defined in revision j. A later
                    // match overwrites an earlier one, so the last carrier found wins.
                    PDBDict* own = AsDict(d.GetObjectDefinedIn(value->GetObjNum(), value->GetGeneration(), false, j));
                    if (own == nullptr) continue;
                    entry.time = info.genTime;
                    entry.carrierIndex = index;
                    setAny = true;
                }
            }
            // The mark goes to the stamp that carried the data, not to the entries it served.
            // Using find keeps a missing index from being added to the map.
            auto it = map.find(index);
            if (setAny && it != map.end()) it->second.extension = true;
        }
        // Map keys count non-legacy stamps only: a legacy record followed by two others gives
        // those two 0 and 1. The previous revision, however, is taken from legacy records too.
        if (!legacy) ++index;
        previous = r;
    }
}

} // namespace

// A kOk says only that the file was opened; it does not mean that a map entry was filled.
int ReadStampValidationInfo(host::PDDoc doc, const PDFPasswords* passwords, StampValidationMap& map) {
    return Query(doc, Holder(passwords), 0, Mode::Passwords, [&](PDDocEx& d) { ReadValidationInfo(d, map); });
}

// Length must be a direct or resolved integer for kOk; otherwise the caller's value is left
// unchanged.
int ReadStreamLength(host::PDDoc doc, const PDFPasswords* passwords, int objNum, int generation, int& length) {
    int own = lv::kStatusTokenAltered;
    const int result = Query(doc, Holder(passwords), 0, Mode::Passwords, [&](PDDocEx& d) {
        PDBStream* s = AsStream(Object(d, objNum, generation));
        PDBInt* l = s != nullptr ? AsInt(s->GetDict()->GetValue("Length")) : nullptr;
        if (l == nullptr) return;
        length = l->GetValue();
        own = lv::kOk;
    });
    return result == lv::kOk ? own : result;
}

// The empty question makes opening itself the test. A KELDORException keeps its own code, while
// another exception becomes -1.
bool CanParseDocument(host::PDDoc doc, int& code) {
    try {
        code = Query(doc, PDDocExPassword(), 0, Mode::WithoutSecurity, [](PDDocEx&) {});
    } catch (const KELDORException& e) {
        code = e.GetCode();
    } catch (...) {
        code = -1;
    }
    return code == lv::kOk;
}

// False covers any unsuccessful open, not just a refused password, and exceptions of the reader
// reach the caller.
bool IsUserPassword(host::PDDoc doc, const void* password, int length) {
    PDDocExPassword holder;
    holder.SetUserPassword(password, length);
    return Query(doc, holder, 0, Mode::Passwords, [](PDDocEx&) {}) == lv::kOk;
}

bool OpenWithOwnerPassword(host::PDDoc doc, const void* password, int length, std::uint8_t userPassword[32]) {
    PDDocExPassword holder;
    holder.SetOwnerPassword(password, length);
    return Query(
               doc, holder, 56, Mode::Passwords, [](PDDocEx&) {}, userPassword) == lv::kOk;
}

// The owner try follows only after kErrUserPassword; another result of the user try ends the test
// with true.
bool IsPasswordAccepted(host::PDDoc doc, const void* password, int length) {
    PDDocExPassword asUser;
    asUser.SetUserPassword(password, length);
    if (Query(doc, asUser, 0, Mode::Passwords, [](PDDocEx&) {}) != lv::kErrUserPassword) return true;
    PDDocExPassword asOwner;
    asOwner.SetOwnerPassword(password, length);
    return Query(doc, asOwner, 56, Mode::Passwords, [](PDDocEx&) {}) == lv::kOk;
}

// ---- retry wrappers ----
namespace {

// Step 1 of the retry: the user slot from the record (32 zero bytes when a user password is
// needed and none is cached).
PDFPasswords FirstPasswords(AcrobatDocumentInfo* record) {
    // Zeroed at the start, so without a record both slots have length 0.
    PDFPasswords p{};
    if (record == nullptr) return p;
    int length = sizeof p.userPassword;
    // The length goes in as the room available and comes back as the length of the password.
    if (record->GetUserPassword(p.userPassword, length)) {
        p.userPasswordLength = static_cast<std::uint32_t>(length);
    } else {
        p.userPasswordLength = sizeof p.userPassword;
    }
    return p;
}

// Step 2: the owner slot gets the cached owner password, or the user slot's bytes.
void AddOwnerPassword(AcrobatDocumentInfo* record, PDFPasswords& p) {
    // The owner slot's size: an empty user password must not cut the owner password to nothing.
    int length = static_cast<int>(sizeof p.ownerPassword);
    if (record != nullptr && record->GetOwnerPassword(p.ownerPassword, length)) {
        p.ownerPasswordLength = static_cast<std::uint32_t>(length);
    } else {
        // The count is the owner slot's size, so the user slot must not be smaller. With no
        // passwords cached, the owner slot becomes 32 zero bytes of length 32.
        std::memcpy(p.ownerPassword, p.userPassword, sizeof p.ownerPassword);
        p.ownerPasswordLength = p.userPasswordLength;
    }
}

// Only kErrUserPassword earns a second run: 3453 and then 1 returns 1, while 3454 on the first run
// throws at once. Since run may be called twice, its outputs must stand being written again.
template <typename Run>
int WithRetry(host::PDDoc doc, Run run) {
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    PDFPasswords p = FirstPasswords(record);
    int result = run(p);
    if (result == lv::kErrUserPassword) {
        AddOwnerPassword(record, p);
        result = run(p);
    }
    if (result != lv::kOk) ThrowLVException(result);
    return result;
}

} // namespace

// The missing-value status is hidden from WithRetry as kOk, because it would otherwise be thrown;
// own brings it back to the caller.
int GetSignatureContents(host::PDDoc doc, int objNum, int generation, std::string& out) {
    int own = lv::kOk;
    WithRetry(doc, [&](const PDFPasswords& p) {
        const int r = ReadSignatureContents(doc, &p, objNum, generation, out);
        if (r == lv::kStatusTokenAltered) {
            own = r;
            return lv::kOk;
        }
        return r;
    });
    return own;
}

// The shared buffer is cleared before the query, so a failed call leaves no key of an earlier
// document behind. This also wipes what a pointer kept from an earlier call shows.
const std::uint8_t* GetFileEncryptionKey(host::PDDoc doc, int* keyLength) {
    static std::uint8_t key[32];
    static int length = 0;
    std::memset(key, 0, sizeof key);
    length = 0;
    WithRetry(doc, [&](const PDFPasswords& p) { return ReadFileEncryptionKey(doc, &p, key, length); });
    if (keyLength != nullptr) *keyLength = length;
    return key;
}

// No status needs hiding here, since the query already returns the reader's code apart from the
// layout result.
int GetSignatureFieldLayout(host::PDDoc doc, int objNum, int generation, SigFieldFileInfo& out) {
    out.doc = doc;
    int layout = lv::kStatusTokenAltered;
    WithRetry(
        doc, [&](const PDFPasswords& p) { return ReadSignatureFieldLayout(doc, &p, objNum, generation, out, layout); });
    return layout;
}

// Repeats the steps of WithRetry by hand because the second try depends on the crypt method. It
// returns 1 on success or kStatusTokenAltered for a missing Length, and throws the rest.
int GetStreamLength(host::PDDoc doc, int objNum, int generation, int& length) {
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    const bool aes256 = record != nullptr && record->CurrentCryptMethod() == 7;
    int own = lv::kOk;
    auto run = [&](PDFPasswords& p) {
        const int r = ReadStreamLength(doc, &p, objNum, generation, length);
        if (r == lv::kStatusTokenAltered) {
            own = r;
            return lv::kOk;
        }
        return r;
    };
    PDFPasswords p = FirstPasswords(record);
    int result = run(p);
    if (result == lv::kErrUserPassword) {
        // For crypt method 7 the cached owner password is tried; for the others the user slot's
        // bytes are used again as the owner password.
        if (aes256) {
            AddOwnerPassword(record, p);
        } else {
            std::memcpy(p.ownerPassword, p.userPassword, sizeof p.ownerPassword);
            p.ownerPasswordLength = p.userPasswordLength;
        }
        result = run(p);
    }
    if (result != lv::kOk) ThrowLVException(result);
    return own == lv::kOk ? 1 : own;
}

int LoadStampValidationInfo(host::PDDoc doc, StampValidationMap& map) {
    WithRetry(doc, [&](const PDFPasswords& p) { return ReadStampValidationInfo(doc, &p, map); });
    return 1;
}

bool IsDocumentModifiedAfterStamp(host::PDDoc doc, const TimeStamp& stamp) {
    bool modified = true;
    WithRetry(doc, [&](const PDFPasswords& p) { return ReadModifiedAfterStamp(doc, &p, stamp, modified); });
    return modified;
}

bool HasForeignRevisionsAfterStamp(host::PDDoc doc, const TimeStamp& stamp) {
    bool foreign = true;
    WithRetry(doc, [&](const PDFPasswords& p) { return ReadForeignRevisionsAfterStamp(doc, &p, stamp, foreign); });
    return foreign;
}

} // namespace lvts
