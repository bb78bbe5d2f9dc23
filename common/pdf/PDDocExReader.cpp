#include "PDDocExReader.h"

#include "KELDORException.h"
#include "LVResultCodes.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDBaseObjManager.h"
#include "PDBaseObjReader.h"
#include "PDDocEx.h"
#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "PDFNumberText.h"
#include "PDFSTrailerList.h"
#include "PDFSXRef.h"
#include "PDFTokenizer.h"
#include "PDFile.h"
#include "SecurityData.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>

namespace {

constexpr std::size_t kWindow = 1280;
constexpr std::size_t kStreamWindow = 4096;
constexpr std::uint64_t kLinearizationReach = 1024;
constexpr std::int64_t kLineBytes = 20;
constexpr std::int64_t kTableWindow = 64 * 1024;
// The highest object number a file can use: the format's own limit on indirect objects. Numbers
// and /Size values above it come from no real writer, and the writer adds new objects after the
// highest number, so such a value would make it number past the int range.
constexpr std::int64_t kMaxObjectNumber = 8388607;

using pdfengine::Format;
using pdfengine::ThrowPdf;

bool IsIntValue(const PDBaseObj* v) { return v != nullptr && v->GetType() == PDBTypeInt; }
std::int64_t IntOf(const PDBaseObj* v) { return static_cast<const PDBInt*>(v)->GetValue64(); }

// A trailer's /Size, when it is given, counts the objects of a file that can exist.
// Read as it stands: nothing can be resolved while the chain is being read.
void CheckTrailerSize(const PDBDict* trailer) {
    PDBaseObj* size = trailer->GetValue("Size", true);
    if (size == nullptr || size->GetType() == PDBTypeNull || size->GetType() == PDBTypeIndirectRef) return;
    if (!IsIntValue(size) || IntOf(size) < 1 || IntOf(size) > kMaxObjectNumber + 1)
        ThrowPdf("Detected illegal Size value in the trailer.");
}

bool NextIsInteger(PDFTokenizer& tokenizer) {
    return tokenizer.NextToken() == PDFTokenizer::kRegular &&
           PDBaseObjManager::IsIntegerText(tokenizer.GetToken(), static_cast<std::size_t>(tokenizer.GetTokenLength()));
}

// "obj" itself: the token comparison alone would also take a shorter token such as "ob".
bool NextIsObjKeyword(PDFTokenizer& tokenizer) {
    return tokenizer.NextToken() == PDFTokenizer::kRegular && tokenizer.GetTokenLength() == 3 &&
           tokenizer.TokenEquals("obj");
}

// Deletes sections made by a failing read: through the document's chain when it has one, else
// the chain the new sections hang in.
void DiscardSections(PDDocEx* document, PDFSXRef* firstMade) {
    if (document->HasXRef())
        document->ReleaseXRef();
    else if (firstMade != nullptr)
        delete firstMade->GetHead();
}

} // namespace

PDDocExReader::PDDocExReader(PDFContext* context, const PDDocExPassword& password)
    : m_context(context), m_password(password) {
    if (context == nullptr) throw KELDORException("cant initialize doc reader.", lv::kErrInternal);
}

PDDocExReader::~PDDocExReader() = default;

const PDFEngineRules& PDDocExReader::Rules() const { return m_context->GetRules(); }

void PDDocExReader::MarkVisited(std::int64_t offset) {
    if (!m_visited.Insert(offset))
        ThrowPdf(Format("The cross-reference chain comes back to offset %lld.", static_cast<long long>(offset)));
}

// ---- opening ----

std::uint64_t PDDocExReader::FindHeaderOffset() {
    const std::int64_t at = m_context->GetFile()->SeekForward("%PDF-", 5);
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

int PDDocExReader::ReadHeader(int& major, int& minor) {
    PDFile* file = m_context->GetFile();
    file->SetHeaderOffset(0);
    file->Fill(kWindow, 0, 0);
    const std::uint64_t header = FindHeaderOffset();
    m_context->ExpectKeyword("%PDF-");
    const int m = file->Peek();
    if (m != '1' && m != '2') return lv::kErrPdfHeader;
    major = m - '0';
    file->Advance(1);
    if (file->Peek() != '.') return lv::kErrPdfHeader;
    file->Advance(1);
    const int n = file->Peek();
    if (Rules().headerMinorMustBeDigit && (n < '0' || n > '9')) return lv::kErrPdfHeader;
    minor = n - '0';
    file->SetHeaderOffset(static_cast<std::int64_t>(header));
    return lv::kOk;
}

int PDDocExReader::FindStartXRef(std::uint64_t& offset) {
    PDFile* file = m_context->GetFile();
    const std::int64_t size = file->GetFileSize();
    const std::int64_t n = std::min<std::int64_t>(100, size);
    if (n <= 0) return lv::kErrPdfSyntax;
    file->Fill(static_cast<std::size_t>(n), -n, 2);
    // The last "startxref" of the tail names the newest section.
    std::string_view tail(reinterpret_cast<const char*>(file->GetWindowData()), file->GetLoadedCount());
    const std::size_t at = tail.rfind("startxref");
    if (at == std::string_view::npos) return lv::kErrPdfSyntax;
    file->Seek(file->GetWindowStart() + static_cast<std::int64_t>(at) - file->GetHeaderOffset(), 0);
    m_context->ExpectKeyword("startxref");
    int digits = 0;
    offset = m_context->ReadUInt64(&digits, false);
    if (Rules().startxrefNeedsNumber && (digits == 0 || offset == UINT64_MAX)) return lv::kErrPdfSyntax;
    return lv::kOk;
}

int PDDocExReader::OpenSteps(PDDocEx** document, bool* created) {
    int major = 0, minor = 0;
    int rc = ReadHeader(major, minor);
    if (rc != lv::kOk) return rc;
    std::uint64_t startxref = 0;
    rc = FindStartXRef(startxref);
    if (rc != lv::kOk) return rc;
    auto* doc = new (std::nothrow) PDDocEx(major, minor, m_context);
    if (doc == nullptr) throw KELDORPDFNoMemoryException();
    if (created != nullptr) *created = true;
    try {
        if (startxref > static_cast<std::uint64_t>(INT64_MAX)) ThrowPdf("startxref is out of range.");
        m_visited.clear();
        doc->SetStartXRef(startxref, IsObjectHeaderAt(doc, static_cast<std::int64_t>(startxref)));
        int counter = 0;
        PDFSXRef* newest = ReadXRefSections(doc, static_cast<std::int64_t>(startxref), nullptr, doc->GetTrailersRead(),
                                            counter, m_olderOnDemand);
        if (newest != nullptr) doc->SetXRef(newest);
    } catch (...) {
        delete doc;
        throw;
    }
    *document = doc;
    return lv::kOk;
}

int PDDocExReader::Open(PDDocEx** document, PDDocExPassword password, int requiredPermissions, bool* created,
                        std::uint8_t* userPasswordOut) {
    if (document == nullptr) throw KELDORException("doc pointer is null", lv::kErrInternal);
    *document = nullptr;
    if (created != nullptr) *created = false;
    PDDocEx* doc = nullptr;
    int rc = OpenSteps(&doc, created);
    if (rc != lv::kOk) return rc;
    try {
        rc = SetupSecurity(doc, doc->GetTrailersRead(), requiredPermissions, password, userPasswordOut);
        if (rc == lv::kOk && Rules().rootMustBeDictionary) {
            PDBaseObj* root = doc->GetTrailerValue("Root");
            if (root == nullptr || root->GetType() != PDBTypeDict) ThrowPdf("Could not find Root dictionary.");
        }
        if (rc == lv::kOk) doc->SetSignatureFlag(doc->HasSignatures() != 0);
    } catch (...) {
        delete doc;
        throw;
    }
    if (rc != lv::kOk) {
        delete doc;
        return rc;
    }
    *document = doc;
    return lv::kOk;
}

int PDDocExReader::OpenWithoutSecurity(PDDocEx** document, bool* created) {
    if (document == nullptr) throw KELDORException("doc pointer is null", lv::kErrInternal);
    delete *document;
    *document = nullptr;
    if (created != nullptr) *created = false;
    PDDocEx* doc = nullptr;
    int rc = OpenSteps(&doc, created);
    if (rc != lv::kOk) return rc;
    *document = doc;
    return lv::kOk;
}

// ---- security ----

int PDDocExReader::SetupSecurity(PDDocEx* document, PDFSTrailerList& /*trailers*/, int requiredPermissions,
                                 PDDocExPassword password, std::uint8_t* userPasswordOut) {
    PDBaseObj* encrypt = document->GetTrailerValue("Encrypt");
    if (encrypt == nullptr || encrypt->GetType() == PDBTypeNull) return lv::kOk;
    if (encrypt->GetType() != PDBTypeDict) {
        if (Rules().nonDictionaryEncryptIgnored) return lv::kOk;
        ThrowPdf("bad encrypt dic");
    }
    auto* dict = static_cast<PDBDict*>(encrypt);
    dict->SetWrittenInClear(true);

    // The key derivation hashes the first /ID element whole: real files carry 16, 32 or more bytes.
    std::vector<std::uint8_t> id;
    PDBaseObj* ids = document->GetTrailerValue("ID");
    if (ids != nullptr && ids->GetType() == PDBTypeArray) {
        auto* array = static_cast<PDBArray*>(ids);
        if (array->GetCount() == 0) ThrowPdf("The ID array is empty.");
        PDBaseObj* first = array->GetAt(0);
        if (first != nullptr && first->GetType() == PDBTypeString) {
            auto* s = static_cast<PDBString*>(first);
            if (s->IsHex()) {
                id.resize(s->GetLength() / 2 + 1);
                id.resize(s->DecodeHex(id.data(), id.size()));
            } else {
                id.assign(s->GetData(), s->GetData() + s->GetLength());
            }
        }
    }
    auto security = std::make_unique<SecurityData>(id.data(), static_cast<int>(id.size()), &m_password);
    security->SetLibraryRules(Rules().librarySecurityRules);
    int rc = security->Parse(dict);
    if (rc != lv::kOk) return rc;
    m_password = password;
    std::uint8_t scratch[32] = {};
    rc = Authenticate(*security, requiredPermissions, scratch);
    if (rc != lv::kOk) return rc;
    if (m_password.GetOwnerLength() > 0 && userPasswordOut != nullptr) std::memcpy(userPasswordOut, scratch, 32);
    // The password is not used after the open.
    security->SetPassword(nullptr);
    document->SetSecurity(std::move(security));
    return lv::kOk;
}

int PDDocExReader::Authenticate(SecurityData& security, int requiredPermissions, std::uint8_t scratch[32]) {
    security.SetPassword(&m_password);
    return security.Authenticate(requiredPermissions, scratch);
}

// ---- cross-reference chain ----

PDFSXRef* PDDocExReader::ReadXRefChain(PDDocEx* document, std::int64_t offset, PDFSXRef* previous,
                                       PDFSTrailerList& trailers) {
    int counter = 0;
    return ReadXRefSections(document, offset, previous, trailers, counter);
}

// Reads the sections behind the newest update's /Prev as the open would have gone on: behind the
// document's last section, with the visited offsets and the revision counter it left.
class PDDocExReader::OlderSections final : public PDDocExDeferredSections {
public:
    OlderSections(PDFContext* context, PDDocEx* document, std::int64_t offset, int counter,
                  VisitedOffsets<std::int64_t> visited)
        : m_context(context),
          m_document(document),
          m_offset(offset),
          m_counter(counter),
          m_visited(std::move(visited)) {}

    void Read() override {
        PDFSXRef* head = m_document->GetXRefSection(-1);
        if (head == nullptr) return;
        PDDocExReader reader(m_context, PDDocExPassword());
        reader.m_visited = std::move(m_visited);
        reader.ReadXRefSections(m_document, m_offset, head->GetLast(), m_document->GetTrailersRead(), m_counter);
        // Each section read made itself the document's; the chain's head is the newest again.
        m_document->SetXRef(head);
    }

private:
    PDFContext* m_context;
    PDDocEx* m_document;
    std::int64_t m_offset;
    int m_counter;
    VisitedOffsets<std::int64_t> m_visited;
};

// The chain is read in a loop over a stack of what is still to read, never by recursion: a file
// can hold as many updates as it has room for, and the visited offsets end every loop. A hybrid
// table's stream, with whatever it chains to, is read before the table's /Prev, with the table's
// revision index and a counter of its own.
PDFSXRef* PDDocExReader::ReadXRefSections(PDDocEx* document, std::int64_t offset, PDFSXRef* previous,
                                          PDFSTrailerList& trailers, int& counter, bool deferOlder) {
    struct Pending {
        // A section to read at offset behind previous, or (trailer set) the /Prev of a table
        // already read, looked up only once everything its /XRefStm chains to has been read.
        std::int64_t offset;
        PDFSXRef* previous;
        int* counter;
        bool defer;
        PDBDict* trailer = nullptr;
        int revision = 0;
        std::size_t trailerIndex = 0; // the trailer's place in the list
    };
    std::vector<Pending> pending{{offset, previous, &counter, deferOlder}};
    std::deque<int> streamCounters; // stable addresses while the stack refers to them
    auto followPrev = [&](PDBDict* trailer, int revision, PDFSXRef* last, int* sharedCounter, bool defer) {
        PDBaseObj* prev = trailer->GetValue("Prev", false, revision);
        if (prev == nullptr || (Rules().nullPrevEndsChain && prev->GetType() == PDBTypeNull)) return;
        if (!IsIntValue(prev) || (Rules().negativePrevRefused && IntOf(prev) < 0))
            ThrowPdf("Prev value must be integer.");
        if (defer) {
            document->DeferOlderSections(
                std::make_unique<OlderSections>(m_context, document, IntOf(prev), *sharedCounter, m_visited));
            return;
        }
        // Behind every section read so far for this update (a hybrid table's stream sections too).
        pending.push_back({IntOf(prev), last->GetLast(), sharedCounter, false});
    };
    PDFSXRef* newest = nullptr;
    bool first = true;
    while (!pending.empty()) {
        const Pending item = pending.back();
        pending.pop_back();
        if (item.trailer != nullptr) {
            followPrev(item.trailer, item.revision, item.previous, item.counter, item.defer);
            // Followed: the dictionary may go to its bytes.
            trailers.CompactAt(item.trailerIndex);
            continue;
        }
        MarkVisited(item.offset);
        const int revision = *item.counter;
        PDFSXRef* last = nullptr;
        PDBDict* trailer = nullptr;
        if (IsObjectHeaderAt(document, item.offset)) {
            last = ReadXRefStream(item.offset, item.previous, document, trailers, revision);
            trailer = trailers.GetLast();
            CountRevision(document, last, *item.counter, PrevPointsForward(trailer, item.offset, revision));
            document->SetXRef(last);
            document->SetXRefFormat(1);
            followPrev(trailer, revision, last, item.counter, item.defer);
        } else {
            last = ReadXRefTable(item.offset, item.previous, document, trailers, revision);
            trailer = trailers.GetLast();
            CountRevision(document, last, *item.counter, PrevPointsForward(trailer, item.offset, revision));
            document->SetXRef(last);
            pending.push_back({0, last, item.counter, item.defer, trailer, revision, trailers.GetCount() - 1});
            PDBaseObj* xrefStm = trailer->GetValue("XRefStm", false, revision);
            if (xrefStm != nullptr && xrefStm->GetType() != PDBTypeNull) {
                document->SetXRefFormat(2);
                if (!IsIntValue(xrefStm)) ThrowPdf("XRefStm value must be integer.");
                if (IntOf(xrefStm) < 0) ThrowPdf("XRefStm value must be valid integer.");
                streamCounters.push_back(revision);
                pending.push_back({IntOf(xrefStm), last, &streamCounters.back(), false});
            }
        }
        if (first) newest = last;
        first = false;
    }
    return newest;
}

bool PDDocExReader::IsObjectHeaderAt(PDDocEx* document, std::int64_t offset) {
    if (offset < 0) return false;
    m_context->GetFile()->Fill(kWindow, offset, 0);
    PDFTokenizer tokenizer(document);
    return NextIsInteger(tokenizer) && NextIsInteger(tokenizer) && NextIsObjKeyword(tokenizer);
}

void PDDocExReader::NameTrailer(PDFSXRef* first, PDFSXRef* last, int trailer) {
    for (PDFSXRef* p = first; p != nullptr; p = p->GetNext()) {
        p->SetTrailerIndex(trailer);
        if (p == last) break;
    }
}

bool PDDocExReader::PrevPointsForward(PDBDict* trailer, std::int64_t offset, int revision) {
    PDBaseObj* prev = trailer != nullptr ? trailer->GetValue("Prev", false, revision) : nullptr;
    return prev != nullptr && IsIntValue(prev) && IntOf(prev) > offset;
}

void PDDocExReader::CountRevision(PDDocEx* document, PDFSXRef* section, int& counter, bool prevForward) {
    // Only a linearized file's first-page section names a section further on in the file: every
    // section that names an earlier one begins an update, whatever the objects it lists say.
    if (section == nullptr || section->GetCount() == 0 || !prevForward) {
        ++counter;
        return;
    }
    const XRefEntry& first = section->GetEntry(0);
    // A linearization dictionary is the file's first object, within its first 1024 bytes: a section
    // whose first object lies further on is an update, whatever that object says of itself.
    if (first.type != XRefEntry::kInUse || first.field2 == 0 || first.field2 >= kLinearizationReach) {
        ++counter;
        return;
    }
    // Window size: the distance to the next object this section knows, when there is one.
    std::uint64_t size = 0;
    for (int i = 0; i < section->GetCount(); ++i) {
        const XRefEntry& e = section->GetEntry(i);
        if (e.type == XRefEntry::kInUse && e.field2 > first.field2 && (size == 0 || e.field2 - first.field2 < size))
            size = e.field2 - first.field2;
    }
    if (size == 0 && section->GetOffset() > first.field2) size = section->GetOffset() - first.field2;
    size = std::clamp<std::uint64_t>(size, kWindow, 1 << 20);
    std::unique_ptr<PDBDict> dict(ReadFirstDict(document, static_cast<std::int64_t>(first.field2), size));
    if (!(dict && dict->HasKey("Linearized"))) ++counter;
}

PDBDict* PDDocExReader::ReadFirstDict(PDDocEx* document, std::int64_t offset, std::size_t size) {
    if (offset < 0) ThrowPdf("");
    PDFile* file = m_context->GetFile();
    file->Fill(std::max(size, kWindow), offset, 0);
    try {
        m_context->SkipWhitespace();
        const std::int64_t number = m_context->ReadInt64(nullptr, true);
        const std::int64_t generation = m_context->ReadInt64(nullptr, true);
        m_context->ExpectKeyword("obj");
        if (m_context->DetectObjectType() != PDBTypeDict) return nullptr;
        if (number < 0 || number > INT32_MAX || generation < 0 || generation > 0xFFFF) return nullptr;
        // Only the keys matter: a stream's data (a large first object) is never loaded.
        PDBaseObjManager::DictionaryOnlyScope keysOnly(document->GetObjectManager());
        PDBaseObjCore* value =
            document->GetObjectManager()->ReadObject(static_cast<int>(number), static_cast<int>(generation));
        if (value != nullptr && value->GetType() == PDBTypeDict) return static_cast<PDBDict*>(value);
        if (value != nullptr && value->GetType() != PDBTypeIndirectRef) delete value;
        return nullptr;
    } catch (const KELDORPDFException&) {
        // Only a probe: whatever is not a readable dictionary is not a linearization dictionary.
        return nullptr;
    }
}

bool PDDocExReader::ReadXRefLine(std::uint64_t& offset, std::uint16_t& generation) {
    // Nearly every line has the standard form "oooooooooo ggggg n" and a two-byte end: read it
    // straight from the window; anything else goes through the lexer.
    PDFile* window = m_context->GetFile();
    if (window->Remaining() < static_cast<std::size_t>(kLineBytes))
        window->EnsureAvailable(static_cast<std::size_t>(kTableWindow));
    if (window->Remaining() >= static_cast<std::size_t>(kLineBytes)) {
        const std::uint8_t* p = window->GetCursor()->GetData();
        auto lineEnd = [](std::uint8_t c) { return c == ' ' || c == '\r' || c == '\n'; };
        // The generation's five digits read as eight with three leading zeros.
        std::uint8_t tail[8] = {'0', '0', '0', p[11], p[12], p[13], p[14], p[15]};
        std::uint64_t head = 0, gen = 0;
        if (pdfengine::EightDigits(p, head) && pdfengine::IsDigit(p[8]) && pdfengine::IsDigit(p[9]) && p[10] == ' ' &&
            pdfengine::EightDigits(tail, gen) && p[16] == ' ' && (p[17] == 'f' || p[17] == 'n') && lineEnd(p[18]) &&
            lineEnd(p[19])) {
            offset = head * 100 + static_cast<std::uint64_t>(p[8] - '0') * 10 + static_cast<std::uint64_t>(p[9] - '0');
            generation = static_cast<std::uint16_t>(gen);
            window->Advance(static_cast<std::size_t>(kLineBytes));
            return p[17] == 'f';
        }
    }
    offset = m_context->ReadUInt64(nullptr, true);
    generation = static_cast<std::uint16_t>(m_context->ReadInt64(nullptr, true));
    PDFile* file = m_context->GetFile();
    const int keyword = file->Peek();
    if (keyword != 'f' && keyword != 'n') ThrowPdf("bad xref keyword.");
    file->Advance(1);
    // The two-byte line end; a line cut short by a one-byte end does not eat the next entry.
    for (int i = 0; i < 2; ++i) {
        const int c = file->Peek();
        if (c != ' ' && c != '\r' && c != '\n') break;
        file->Advance(1);
    }
    return keyword == 'f';
}

PDFSXRef* PDDocExReader::ReadXRefTable(std::int64_t offset, PDFSXRef* previous, PDDocEx* document,
                                       PDFSTrailerList& trailers, int revision) {
    if (offset < 0) {
        if (Rules().negativeOffsetIsSyntax) ThrowPdf("offset is invalid.");
        throw KELDORException("", lv::kErrInternal);
    }
    PDFile* file = m_context->GetFile();
    file->Fill(kWindow, offset, 0);
    const std::uint64_t tableOffset = static_cast<std::uint64_t>(file->Tell() - file->GetHeaderOffset());
    try {
        m_context->SkipWhitespace();
        m_context->ExpectKeyword("xref");
    } catch (...) {
        if (Rules().releaseChainOnBadTable && document->HasXRef()) document->ReleaseXRef();
        throw KELDORException("unsupported xref", lv::kErrUnsupportedXRef);
    }
    const std::int64_t fileSize = file->GetFileSize();
    PDFSXRef* firstMade = nullptr;
    PDFSXRef* last = previous;
    try {
        int digitsA = 0, digitsB = 0;
        std::int64_t first = m_context->ReadInt64(&digitsA, true);
        std::int64_t count = m_context->ReadInt64(&digitsB, true);
        bool firstSubsection = true;
        for (;;) {
            if (digitsA == 0 || digitsB == 0) ThrowPdf("trailer does not exist.");
            // The entry lines must be in the file before any is read.
            if (first < 0 || count < 0 || first > kMaxObjectNumber || count > kMaxObjectNumber + 1 - first ||
                count > (fileSize - file->Tell()) / kLineBytes + 1)
                ThrowPdf("The cross-reference subsection does not fit the file.");
            // A window of table lines at a time, not the whole table: a table of a million entries
            // would otherwise stay in memory as long as the document.
            if (firstSubsection)
                file->EnsureAvailable(
                    static_cast<std::size_t>(std::min<std::int64_t>(count * kLineBytes + 500, kTableWindow)));
            auto* section = new PDFSXRef(last);
            if (firstMade == nullptr) firstMade = section;
            last = section;
            section->SetRevision(revision);
            section->SetOffset(firstSubsection || Rules().subsectionsKeepTableOffset ? tableOffset : 0);
            section->Reserve(static_cast<std::size_t>(count)); // the file holds every line: checked above
            for (std::int64_t i = 0; i < count; ++i) {
                std::uint64_t field = 0;
                std::uint16_t generation = 0;
                const int number = static_cast<int>(first + i);
                if (ReadXRefLine(field, generation)) {
                    section->AddFree(number, field, generation, revision);
                } else {
                    if (Rules().inUseOffsetsChecked && (field == 0 || field >= static_cast<std::uint64_t>(fileSize)))
                        ThrowPdf("Invalid offset value");
                    section->AddInUse(number, generation, field, revision);
                }
            }
            firstSubsection = false;
            m_context->SkipWhitespace();
            if (m_context->LookingAt("trailer")) break;
            first = m_context->ReadInt64(&digitsA, true);
            count = m_context->ReadInt64(&digitsB, true);
            if (Rules().emptySubsectionRefused && count == 0) ThrowPdf("trailer does not exist.");
        }
        m_context->ExpectKeyword("trailer");
        const std::int64_t textStart = file->Tell();
        // "trailer 1 0 R" reads the factory's shared reference: never delete it here.
        PDBValuePtr value(document->GetObjectManager()->ReadObject(-1, -1));
        if (!value || value->GetType() != PDBTypeDict) ThrowPdf("trailer does not exist.");
        if (Rules().emptyTrailerRefused && static_cast<PDBDict*>(value.get())->GetCount() == 0)
            ThrowPdf("trailer does not exist.");
        CheckTrailerSize(static_cast<PDBDict*>(value.get()));
        // Where the dictionary was read from, to read it again there.
        const std::int64_t textEnd = file->Tell();
        auto* trailer = static_cast<PDBDict*>(value.release());
        if (textStart >= 0 && textEnd > textStart)
            trailers.Append(trailer, static_cast<std::uint64_t>(textStart),
                            static_cast<std::size_t>(textEnd - textStart));
        else
            trailers.Append(trailer);
        NameTrailer(firstMade, last, static_cast<int>(trailers.GetCount() - 1));
    } catch (...) {
        DiscardSections(document, firstMade);
        throw;
    }
    return last;
}

std::uint64_t PDDocExReader::ReadStreamField(const std::uint8_t* bytes, int width) {
    if (width > 8) ThrowPdf("Could not read a number. len is too long.");
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | bytes[i];
    return v;
}

PDFSXRef* PDDocExReader::ReadXRefStream(std::int64_t offset, PDFSXRef* previous, PDDocEx* document,
                                        PDFSTrailerList& trailers, int revision) {
    PDFile* file = m_context->GetFile();
    auto where = [&]() { return static_cast<unsigned long long>(file->Tell()); };
    file->Fill(kStreamWindow, offset, 0);
    PDFTokenizer tokenizer(document);
    if (!NextIsInteger(tokenizer))
        ThrowPdf(Format("Could not read a object number in indirect definition. (offset: %llu)", where()));
    if (!NextIsInteger(tokenizer))
        ThrowPdf(Format("Could not read a generation number in indirect definition. (offset: %llu)", where()));
    if (!NextIsObjKeyword(tokenizer))
        ThrowPdf(Format("Could not read 'obj' keyword in indirect definition. (offset: %llu)", where()));

    PDFSXRef* firstMade = nullptr;
    PDFSXRef* last = previous;
    try {
        PDBValuePtr object(document->GetObjectManager()->ReadObjectFromTokenizer(&tokenizer, -1, -1));
        if (!object || object->GetType() != PDBTypeStream)
            ThrowPdf(Format("Could not read cross-reference stream. (offset: %llu)", where()));
        auto* stream = static_cast<PDBStream*>(object.get());
        PDBDict* dict = stream->GetDict();

        PDBaseObj* type = dict->GetValue("Type", true);
        if (type == nullptr) ThrowPdf("Could not find Type entry in the dictionary for cross-reference stream.");
        if (type->GetType() != PDBTypeName || static_cast<PDBName*>(type)->GetName() != "XRef")
            ThrowPdf("The Type value must be XRef in the dictionary for cross-reference stream.");
        PDBaseObj* size = dict->GetValue("Size", true);
        if (size == nullptr) ThrowPdf("Could not find Size entry in the dictionary for cross-reference stream.");
        if (!IsIntValue(size) || IntOf(size) <= 0 || IntOf(size) > kMaxObjectNumber + 1)
            ThrowPdf("Detected illegal Size value in the dictionary for cross-reference stream.");
        PDBaseObj* length = dict->GetValue("Length");
        if (!IsIntValue(length) || IntOf(length) <= 0)
            ThrowPdf("Detected illegal Length value in the dictionary for cross-reference stream.");

        std::vector<std::int64_t> index;
        PDBaseObj* indexValue = dict->GetValue("Index", true);
        if (indexValue != nullptr) {
            if (indexValue->GetType() != PDBTypeArray)
                ThrowPdf("Illegal Index entry in cross-reference stream dictionary.");
            auto* array = static_cast<PDBArray*>(indexValue);
            if (array->GetCount() % 2 != 0)
                ThrowPdf("The number of Index's elements must be even in cross-reference stream dictionary.");
            for (std::size_t i = 0; i < array->GetCount(); ++i) {
                PDBaseObj* item = array->GetRawAt(i);
                if (!IsIntValue(item))
                    ThrowPdf(
                        Format("Detected illegal W's element %zu in the dictionary for cross-reference stream.", i));
                index.push_back(IntOf(item));
            }
        }
        if (index.empty()) index = {0, IntOf(size)};
        PDBaseObj* prev = dict->GetValue("Prev");
        if (prev != nullptr && !(Rules().nullPrevEndsChain && prev->GetType() == PDBTypeNull) &&
            (!IsIntValue(prev) || IntOf(prev) < 0))
            ThrowPdf("Illegal Prev entry in cross-reference stream dictionary.");
        PDBaseObj* wValue = dict->GetValue("W", true);
        if (wValue == nullptr) ThrowPdf("Could not find W entry in the dictionary for cross-reference stream.");
        if (wValue->GetType() != PDBTypeArray || static_cast<PDBArray*>(wValue)->GetCount() != 3)
            ThrowPdf("Illegal W entry in cross-reference stream dictionary.");
        int w[3];
        for (std::size_t i = 0; i < 3; ++i) {
            PDBaseObj* item = static_cast<PDBArray*>(wValue)->GetRawAt(i);
            if (!IsIntValue(item) || IntOf(item) < 0 || IntOf(item) > 255)
                ThrowPdf("Illegal W entry in cross-reference stream dictionary.");
            w[i] = static_cast<int>(IntOf(item));
        }

        const std::int64_t decoded = stream->Decode();
        const std::uint8_t* data = stream->GetDecodedData();
        const std::int64_t rowWidth = w[0] + w[1] + w[2];
        // Every row the Index asks for must be in the decoded data before any is read.
        std::int64_t rows = 0;
        for (std::size_t p = 0; p < index.size(); p += 2) {
            const std::int64_t start = index[p], count = index[p + 1];
            if (start < 0 || count < 0 || start > kMaxObjectNumber || count > kMaxObjectNumber + 1 - start)
                ThrowPdf("Illegal Index entry in cross-reference stream dictionary.");
            rows += count;
        }
        if (rows > 0 && rowWidth > 0 && rows > decoded / rowWidth)
            ThrowPdf("The cross-reference stream data is shorter than its Index and W ask for.");
        const std::int64_t fileSize = file->GetFileSize();
        std::int64_t at = 0;
        for (std::size_t p = 0; p < index.size(); p += 2) {
            auto* section = new PDFSXRef(last);
            if (firstMade == nullptr) firstMade = section;
            last = section;
            section->SetRevision(revision);
            section->SetOffset(static_cast<std::uint64_t>(offset));
            // With a field 2 every row is in the decoded data (checked above); without one the
            // first row fails.
            if (w[1] != 0) section->Reserve(static_cast<std::size_t>(index[p + 1]));
            for (std::int64_t i = 0; i < index[p + 1]; ++i) {
                const int number = static_cast<int>(index[p] + i);
                const std::uint8_t* row = data + at;
                const std::uint64_t type = w[0] == 0 ? 1 : ReadStreamField(row, w[0]);
                if (w[1] == 0) ThrowPdf("Illegal W entry in cross-reference stream dictionary.");
                const std::uint64_t field2 = ReadStreamField(row + w[0], w[1]);
                const std::uint64_t field3 = w[2] == 0 ? 0 : ReadStreamField(row + w[0] + w[1], w[2]);
                at += rowWidth;
                switch (type) {
                case 0:
                    section->AddFree(number, field2, static_cast<std::uint16_t>(field3), revision);
                    break;
                case 1:
                    if (Rules().inUseOffsetsChecked && (field2 == 0 || field2 >= static_cast<std::uint64_t>(fileSize)))
                        ThrowPdf("Invalid offset value");
                    section->AddInUse(number, static_cast<std::uint16_t>(field3), field2, revision);
                    break;
                case 2:
                    section->AddCompressed(number, static_cast<int>(std::min<std::uint64_t>(field3, INT32_MAX)), field2,
                                           revision);
                    break;
                default:
                    ThrowPdf(Format("unknown cross-reference entry type: %lld", static_cast<long long>(type)));
                }
            }
        }
        PDBDict* trailer = dict->Clone();
        trailers.Append(trailer);
        NameTrailer(firstMade, last, static_cast<int>(trailers.GetCount() - 1));
    } catch (...) {
        DiscardSections(document, firstMade);
        throw;
    }
    return last;
}
