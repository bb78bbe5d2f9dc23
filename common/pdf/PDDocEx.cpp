#include "PDDocEx.h"

#include "CFile.h"
#include "KELDORException.h"
#include "LVResultCodes.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBaseObjManager.h"
#include "PDBaseObjReader.h"
#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "PDFNumberText.h"
#include "PDFTokenizer.h"
#include "PDFile.h"
#include "PDRPageTree.h"
#include "RandomInput.h"
#include "SecurityData.h"

#include <algorithm>

namespace {

constexpr std::size_t kObjectWindow = 1280;

// Deletes every object a tree holds; the tree's nodes go with the tree.
void DeleteObjectTree(CAVLTree<PDBaseObj>& tree) {
    std::vector<PDBaseObj*> items;
    for (CAVLTreeIterator<PDBaseObj> it(tree); it.IsValid(); it.Next())
        items.push_back(it.Get());
    for (PDBaseObj* p : items)
        delete p;
}

// Marks an object as being read for the life of the guard. Reads nest only as deep as a stream's
// /Length leads (bounded): the objects being read are a short list, innermost last, looked through
// at less cost than a tree node allocated per read.
class ReadingGuard {
public:
    ReadingGuard(std::vector<std::pair<int, int>>& reading, int objNum, int generation) : m_reading(reading) {
        const std::pair<int, int> key(objNum, generation);
        m_inserted = std::find(m_reading.begin(), m_reading.end(), key) == m_reading.end();
        if (m_inserted) m_reading.push_back(key);
    }
    ~ReadingGuard() {
        if (m_inserted) m_reading.pop_back();
    }
    ReadingGuard(const ReadingGuard&) = delete;
    ReadingGuard& operator=(const ReadingGuard&) = delete;
    bool Busy() const { return !m_inserted; }

private:
    std::vector<std::pair<int, int>>& m_reading;
    bool m_inserted;
};

PDBaseObj* Unwrap(PDBaseObj* value, bool raw) {
    if (raw || value == nullptr || value->GetType() != PDBTypeIndirect) return value;
    return static_cast<PDBIndirect*>(value)->GetValue();
}

} // namespace

PDDocEx::PDDocEx(int major, int minor, PDFContext* context)
    : m_major(major), m_minor(minor), m_context(context), m_trailers(std::make_unique<PDFSTrailerList>()) {
    m_manager = std::make_unique<PDBaseObjManager>(this);
    // The file the chain is read from, whatever the context reads later.
    PDFile* source = context != nullptr ? context->GetFile() : nullptr;
    m_trailers->SetParser([this, source](std::uint64_t position, std::size_t length) {
        return ReadTrailerText(source, position, length);
    });
}

PDBDict* PDDocEx::ReadTrailerText(PDFile* source, std::uint64_t position, std::size_t length) {
    if (source == nullptr || length == 0) return nullptr;
    constexpr std::size_t kAround = 32 * 1024;
    std::string bytes;
    PDBValuePtr value;
    try {
        const auto held = [&] {
            return position >= m_trailerBytesAt && position - m_trailerBytesAt <= m_trailerBytes.size() &&
                   length <= m_trailerBytes.size() - (position - m_trailerBytesAt);
        };
        if (!held() && length <= kAround) {
            m_trailerBytesAt = position > kAround ? position - kAround : 0;
            m_trailerBytes.resize(2 * kAround + length);
            m_trailerBytes.resize(source->CopyAt(static_cast<std::int64_t>(m_trailerBytesAt),
                                                 reinterpret_cast<std::uint8_t*>(m_trailerBytes.data()),
                                                 m_trailerBytes.size()));
        }
        if (held()) {
            bytes.assign(m_trailerBytes, position - m_trailerBytesAt, length);
        } else {
            bytes.assign(length, '\0');
            if (source->CopyAt(static_cast<std::int64_t>(position), reinterpret_cast<std::uint8_t*>(bytes.data()),
                               length) != length)
                return nullptr;
        }
        // Read by the readers the chain's reader used, from a file of these bytes alone: in the
        // clear, and unseen by whoever observes the reading of objects (no object of theirs).
        CMemFile memory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
        PDFile file(&memory, static_cast<std::uint32_t>(bytes.size()));
        PDFContext::FileScope fromBytes(*m_context, &file);
        PDBaseObjManager::ObserverScope unobserved(m_manager.get(), nullptr);
        PDBaseObjManager::ReferencesOnlyScope whole(m_manager.get(), false);
        ClearTextScope clearText(*this);
        file.Fill(bytes.size(), 0, 0);
        value.reset(m_manager->ReadObject(-1, -1));
    } catch (const std::bad_alloc&) {
        m_trailerBytes.clear();
        throw;
    } catch (...) {
        m_trailerBytes.clear();
        return nullptr;
    }
    if (!value || value->GetType() != PDBTypeDict) return nullptr;
    return static_cast<PDBDict*>(value.release());
}

PDDocEx::~PDDocEx() {
    DeleteObjectTree(m_loaded);
    std::vector<PDBaseObj*> old;
    old.swap(m_old);
    for (PDBaseObj* p : old)
        delete p;
    DeleteObjectTree(m_new);
    m_modified.clear();
    m_security.reset();
    // Trailers, chain and manager go before the context they were read through.
    m_trailers.reset();
    ReleaseXRef();
    m_manager.reset();
    if (m_context != nullptr && m_context->GetRules().contextOwnsFile) delete m_context;
}

SecurityDataBase* PDDocEx::GetSecurityData() const { return m_clearTextReads > 0 ? nullptr : m_security.get(); }

void PDDocEx::SetSecurity(std::unique_ptr<SecurityData> security) { m_security = std::move(security); }

std::int64_t PDDocEx::GetHeaderOffset() const {
    return m_context != nullptr && m_context->GetFile() != nullptr ? m_context->GetFile()->GetHeaderOffset() : 0;
}

// ---- cross-reference chain ----

void PDDocEx::SetXRef(PDFSXRef* section) {
    DropIndex();
    m_xref = section;
    // The reader sets each section of a chain in turn: the largest number is found when the first
    // number is allocated, not once per section.
    if (section != nullptr) m_nextFree = 0;
}

void PDDocEx::DeferOlderSections(std::unique_ptr<PDDocExDeferredSections> older) { m_older = std::move(older); }

void PDDocEx::CompleteXRef() const {
    if (!m_older) return;
    std::unique_ptr<PDDocExDeferredSections> older = std::move(m_older);
    if (m_xref == nullptr) return;
    // The chain is read as the open read it, before the security handler was set up: trailers and
    // cross-reference streams are never encrypted.
    ClearTextScope clearText(*this);
    PDBaseObjManager::ReferencesOnlyScope whole(m_manager.get(), false);
    older->Read();
}

void PDDocEx::ReleaseXRef() {
    m_older.reset();
    DropIndex();
    if (m_xref != nullptr) delete m_xref->GetHead();
    m_xref = nullptr;
}

PDFSXRef* PDDocEx::GetXRefSection(int revision) const {
    CompleteXRef();
    if (m_xref == nullptr) return nullptr;
    PDFSXRef* head = m_xref->GetHead();
    if (revision == -1) return head;
    // Judging every revision of a long chain asks for sections by revision all the time; the
    // first section of each revision in chain order answers, as a walk from the head would.
    if (m_sectionsByRevision.empty())
        for (PDFSXRef* p = head; p != nullptr; p = p->GetNext())
            m_sectionsByRevision.emplace(p->GetRevision(), p);
    const auto found = m_sectionsByRevision.find(revision);
    return found != m_sectionsByRevision.end() ? found->second : nullptr;
}

void PDDocEx::PrependXRef(PDFSXRef* section) {
    if (section == nullptr) return;
    CompleteXRef();
    DropIndex();
    PDFSXRef* head = m_xref != nullptr ? m_xref->GetHead() : nullptr;
    section->SetHead(section);
    section->SetNext(head);
    m_xref = section;
}

void PDDocEx::SetXRefFormat(int format) {
    if (m_format == 0) m_format = format;
}

int PDDocEx::GetRevisionCount() const {
    int max = -1;
    for (PDFSXRef* p = GetXRefSection(-1); p != nullptr; p = p->GetNext())
        max = std::max(max, p->GetRevision());
    return max + 1;
}

// ---- objects ----

PDBaseObj* PDDocEx::FindHeld(int objNum, int generation, int revision) const {
    auto it = m_modified.find({objNum, generation});
    if (it != m_modified.end()) return it->second;
    PDBIndirect key(nullptr, objNum, static_cast<std::uint16_t>(generation), nullptr);
    if (revision == -1) {
        if (auto* n = m_loaded.Search(&key)) return n->m_item;
    }
    if (auto* n = m_new.Search(&key)) return n->m_item;
    return nullptr;
}

PDBIndirect* PDDocEx::CacheCurrent(PDBIndirect* definition) {
    if (m_loaded.Insert(definition, false) != nullptr) return definition;
    // Already held (read again through another path): keep the first, park the copy.
    m_old.push_back(definition);
    PDBIndirect key(nullptr, definition->GetObjNum(), static_cast<std::uint16_t>(definition->GetGeneration()), nullptr);
    auto* n = m_loaded.Search(&key);
    return n != nullptr ? static_cast<PDBIndirect*>(n->m_item) : definition;
}

PDBaseObj* PDDocEx::ReadAt(const XRefEntry& entry, int objNum, int generation, int revision) {
    if (entry.type != XRefEntry::kInUse || entry.field2 == 0) return nullptr;
    if (entry.field2 > static_cast<std::uint64_t>(INT64_MAX)) return nullptr;
    // An older revision's definition is the same object for every revision that still uses it:
    // reading it once per revision asked made the many revisions of a long chain cost their square.
    if (revision != -1) {
        auto held = m_olderByOffset.find(entry.field2);
        if (held != m_olderByOffset.end() && held->second->GetObjNum() == objNum &&
            held->second->GetGeneration() == generation)
            return held->second;
    }
    ReadingGuard guard(m_reading, objNum, generation);
    if (guard.Busy()) return nullptr;
    m_context->GetFile()->Fill(kObjectWindow, static_cast<std::int64_t>(entry.field2), 0);
    // Only a dictionary-only read reads nothing else meanwhile (a stream's Length).
    const bool reduced = m_referencesOnlyReads && revision != -1 && m_manager->DictionaryOnly();
    PDBaseObjCore* read = nullptr;
    {
        PDBaseObjManager::ReferencesOnlyScope only(m_manager.get(), reduced);
        read = m_manager->ReadIndirectObject(objNum, generation);
    }
    if (read == nullptr) return nullptr;
    if (read->GetType() != PDBTypeIndirect) {
        PDBValueDeleter()(read);
        return nullptr;
    }
    auto* definition = static_cast<PDBIndirect*>(read);
    if (revision == -1) return CacheCurrent(definition);
    m_old.push_back(definition);
    if (reduced) return definition; // served to no other read
    ForgetOlder(m_olderByOffset.count(entry.field2) != 0 ? m_olderByOffset[entry.field2] : nullptr);
    m_olderByOffset[entry.field2] = definition;
    m_olderOffsets[definition] = entry.field2;
    return definition;
}

PDBaseObj* PDDocEx::GetObject(int objNum, int generation, bool raw, int revision) {
    // Whatever a pass of ReferencesOnlyReads reads meanwhile (a Length) is read whole.
    PDBaseObjManager::ReferencesOnlyScope whole(m_manager.get(), false);
    if (PDBaseObj* held = FindHeld(objNum, generation, revision)) return Unwrap(held, raw);
    // What the sections read so far define is what the whole chain would answer: newer sections
    // come first. Anything else needs the older ones.
    if (m_older && (revision != -1 || NewestTypeRead(objNum) != XRefEntry::kInUse ||
                    NewestEntryRead(objNum, generation) == nullptr))
        CompleteXRef();
    if (m_xref == nullptr) return nullptr;
    PDFSXRef* head = m_xref->GetHead();
    if (NewestTypeRead(objNum) == XRefEntry::kCompressed) {
        // Compressed objects are always read as in the newest revision.
        PDBIndirect key(nullptr, objNum, static_cast<std::uint16_t>(generation), nullptr);
        if (auto* n = m_loaded.Search(&key)) return Unwrap(n->m_item, raw);
        return Unwrap(ReadCompressed(head, objNum, generation, -1, false), raw);
    }
    PDFSXRef* section = revision == -1 ? head : GetXRefSection(revision);
    if (section == nullptr) return nullptr;
    const XRefEntry* entry = section == head ? NewestEntryRead(objNum, generation)
                                             : section->FindEntry(objNum, static_cast<std::uint16_t>(generation));
    if (entry == nullptr) return nullptr;
    return Unwrap(ReadAt(*entry, objNum, generation, revision), raw);
}

PDBaseObj* PDDocEx::ReadIndexedDefinition(const XRefEntry& e, int objNum, int generation, int revision) {
    if (e.type == XRefEntry::kInUse) {
        if (e.generation != static_cast<std::uint16_t>(generation) || e.field2 == 0) return nullptr;
        return ReadAt(e, objNum, generation, revision);
    }
    if (e.type != XRefEntry::kCompressed || e.field2 > static_cast<std::uint64_t>(INT32_MAX)) return nullptr;
    const int streamNumber = static_cast<int>(e.field2);
    const XRefEntry* stream = FindEntryAsOf(streamNumber, revision);
    if (stream == nullptr || stream->type != XRefEntry::kInUse || stream->generation != 0 || stream->field2 == 0)
        return nullptr;
    return ReadFromStreamAt(streamNumber, *stream, e.streamIndex, objNum, generation, revision);
}

PDBaseObj* PDDocEx::GetObjectDefinedIn(int objNum, int generation, bool raw, int revision) {
    if (PDBaseObj* held = FindHeld(objNum, generation, revision)) return Unwrap(held, raw);
    CompleteXRef();
    if (m_xref == nullptr || revision == -1) return nullptr;
    // The chain's index answers in logarithmic time where a section would be walked entry by
    // entry: a reader of every definition of a large revision stays linear.
    if (const XRefEntry* e = FindEntryAsOf(objNum, revision); e != nullptr && e->revision == revision)
        if (PDBaseObj* read = ReadIndexedDefinition(*e, objNum, generation, revision)) return Unwrap(read, raw);
    PDFSXRef* section = GetXRefSection(revision);
    if (section == nullptr) return nullptr;
    if (section->GetEntryTypeInRevision(objNum, revision) == XRefEntry::kCompressed)
        return Unwrap(ReadCompressed(section, objNum, generation, revision, true), raw);
    const XRefEntry* entry = section->FindEntryInRevision(objNum, static_cast<std::uint16_t>(generation), revision);
    if (entry == nullptr) return nullptr;
    return Unwrap(ReadAt(*entry, objNum, generation, revision), raw);
}

PDBaseObj* PDDocEx::ReadFromObjectStream(int objNum, int generation, int revision) {
    if (const XRefEntry* e = FindEntryAsOf(objNum, revision);
        e != nullptr && e->type == XRefEntry::kCompressed && e->field2 != 0)
        if (PDBaseObj* read = ReadIndexedDefinition(*e, objNum, generation, revision)) return read;
    PDFSXRef* section = GetXRefSection(revision);
    if (section == nullptr) return nullptr;
    return ReadCompressed(section, objNum, generation, revision, false);
}

PDBaseObj* PDDocEx::ReadCompressed(const PDFSXRef* section, int objNum, int generation, int revision,
                                   bool exactRevision) {
    const XRefEntry* entry =
        exactRevision ? section->FindObjectInRevision(objNum, revision) : section->FindObject(objNum);
    if (entry == nullptr || entry->type != XRefEntry::kCompressed) return nullptr;
    if (entry->field2 > static_cast<std::uint64_t>(INT32_MAX)) return nullptr;
    const int streamNumber = static_cast<int>(entry->field2);
    const XRefEntry* streamEntry = section->FindEntry(streamNumber, 0);
    // An object stream is itself an ordinary in-use object, never compressed.
    if (streamEntry == nullptr || streamEntry->type != XRefEntry::kInUse) return nullptr;
    return ReadFromStreamAt(streamNumber, *streamEntry, entry->streamIndex, objNum, generation, revision);
}

namespace {

// An object stream's definition at its entry, with the /Type and /First its objects' reader needs;
// stream and first receive them.
PDBValuePtr ReadObjectStreamDefinition(PDFContext* context, PDBaseObjManager* manager, int streamNumber,
                                       const XRefEntry& streamEntry, PDBStream*& stream, std::int64_t& first) {
    context->GetFile()->Fill(kObjectWindow, static_cast<std::int64_t>(streamEntry.field2), 0);
    PDBValuePtr read(manager->ReadIndirectObject(streamNumber, 0));
    PDBaseObj* value = Unwrap(read.get(), false);
    if (value == nullptr || value->GetType() != PDBTypeStream) pdfengine::ThrowPdf("Illigal Object Type");
    stream = static_cast<PDBStream*>(value);
    PDBDict* dict = stream->GetDict();
    PDBaseObj* type = dict->GetValue("Type");
    if (type == nullptr || type->GetType() != PDBTypeName || static_cast<PDBName*>(type)->GetName() != "ObjStm")
        pdfengine::ThrowPdf("Type value must be ObjStm in object stream.");
    PDBaseObj* firstValue = dict->GetValue("First");
    if (firstValue == nullptr || firstValue->GetType() != PDBTypeInt)
        pdfengine::ThrowPdf("The value type of First entry in object stream must be integer.");
    first = static_cast<PDBInt*>(firstValue)->GetValue64();
    if (first < 0) pdfengine::ThrowPdf("The First entry in object stream has negative number.");
    return read;
}

} // namespace

const PDDocEx::ObjectStreamData* PDDocEx::HeldObjectStream(int streamNumber, std::uint64_t offset) {
    for (auto it = m_objectStreams.begin(); it != m_objectStreams.end(); ++it)
        if (it->number == streamNumber && it->offset == offset) {
            // The most recent first: a reader walks one stream's objects in a row.
            if (it != m_objectStreams.begin()) m_objectStreams.splice(m_objectStreams.begin(), m_objectStreams, it);
            return &m_objectStreams.front();
        }
    return nullptr;
}

const PDDocEx::ObjectStreamData* PDDocEx::DecodedObjectStream(int streamNumber, const XRefEntry& streamEntry) {
    if (const ObjectStreamData* held = HeldObjectStream(streamNumber, streamEntry.field2)) return held;
    PDBaseObjManager::ReferencesOnlyScope whole(m_manager.get(), false);
    ReadingGuard guard(m_reading, streamNumber, 0);
    if (guard.Busy()) return nullptr;
    PDBStream* stream = nullptr;
    std::int64_t first = 0;
    PDBValuePtr read = ReadObjectStreamDefinition(m_context, m_manager.get(), streamNumber, streamEntry, stream, first);
    PDBDict* dict = stream->GetDict();
    stream->SetChunkHint(m_objStmHint);
    const std::int64_t decoded = stream->Decode();
    if (m_objStmHint == 0) m_objStmHint = static_cast<std::uint64_t>(decoded);

    ObjectStreamData data;
    data.number = streamNumber;
    data.offset = streamEntry.field2;
    data.first = first;
    data.bytes =
        std::make_shared<const std::vector<std::uint8_t>>(stream->GetDecodedData(), stream->GetDecodedData() + decoded);
    PDBaseObj* countValue = dict->GetValue("N");
    const std::int64_t count = countValue != nullptr && countValue->GetType() == PDBTypeInt
                                   ? static_cast<PDBInt*>(countValue)->GetValue64()
                                   : -1;
    // The header's number and offset pairs, read once: each object is found by index in constant
    // time, so reading every object of a stream costs one pass over it.
    data.reader = std::make_shared<PDFTokenizer>(
        this, new BufferRandomInput(data.bytes->data(), data.bytes->size(), BufferRandomInput::Borrowed{}));
    PDFTokenizer& tokenizer = *data.reader;
    while (count < 0 || static_cast<std::int64_t>(data.offsets.size()) < count) {
        if (tokenizer.NextToken() != PDFTokenizer::kRegular ||
            !PDBaseObjManager::IsIntegerText(tokenizer.GetToken(),
                                             static_cast<std::size_t>(tokenizer.GetTokenLength())))
            break;
        std::string error;
        const int number =
            ParseInt32Text(tokenizer.GetToken(), static_cast<std::size_t>(tokenizer.GetTokenLength()), &error);
        const bool numberFits = error.empty();
        if (tokenizer.NextToken() != PDFTokenizer::kRegular ||
            !PDBaseObjManager::IsIntegerText(tokenizer.GetToken(),
                                             static_cast<std::size_t>(tokenizer.GetTokenLength())))
            break;
        const std::int64_t offset =
            ParseInt64Text(tokenizer.GetToken(), static_cast<std::size_t>(tokenizer.GetTokenLength()), &error);
        data.offsets.push_back(error.empty() ? offset : -1);
        data.numbers.push_back(numberFits ? number : -1);
        // Without /N the header ends where the objects begin.
        if (count < 0 && tokenizer.GetInput()->Tell() >= first) break;
    }
    m_objectStreams.push_front(std::move(data));
    if (m_objectStreams.size() > kObjectStreamsKept) m_objectStreams.pop_back();
    return &m_objectStreams.front();
}

PDBaseObj* PDDocEx::ReadFromStreamAt(int streamNumber, const XRefEntry& streamEntry, int index, int objNum,
                                     int generation, int revision) {
    const ObjectStreamData* data = DecodedObjectStream(streamNumber, streamEntry);
    if (data == nullptr) return nullptr;
    // The bytes stay while the object is read, even should the cache drop the stream meanwhile.
    const std::shared_ptr<const std::vector<std::uint8_t>> bytes = data->bytes;
    const std::int64_t first = data->first;
    const auto decoded = static_cast<std::int64_t>(bytes->size());
    if (index < 0 || static_cast<std::size_t>(index) >= data->offsets.size())
        pdfengine::ThrowPdf(pdfengine::Format("Could not get a offset for %d 0 object in object stream.", objNum));
    const std::int64_t offset = data->offsets[static_cast<std::size_t>(index)];
    if (offset < 0 || offset >= decoded || first >= decoded - offset)
        pdfengine::ThrowPdf(pdfengine::Format("The offset for %d 0 object points out of stream data.", objNum));
    // Read in place: `bytes` holds the data for the whole read. A read that began inside another
    // read of this stream's members takes a tokenizer of its own.
    std::shared_ptr<PDFTokenizer> reader = data->reader;
    if (reader.use_count() > 2)
        reader = std::make_shared<PDFTokenizer>(
            this, new BufferRandomInput(bytes->data(), bytes->size(), BufferRandomInput::Borrowed{}));
    PDFTokenizer& tokenizer = *reader;
    tokenizer.Restart(first + offset);
    // The object stream was decrypted as a whole: the objects in it are never decrypted again.
    PDBaseObjCore* object = nullptr;
    {
        ClearTextScope clearText(*this);
        PDBaseObjManager::ReferencesOnlyScope only(m_manager.get(), m_referencesOnlyReads && revision != -1);
        object = m_manager->ReadObjectFromTokenizer(&tokenizer, objNum, generation);
    }
    if (object == nullptr) return nullptr;
    // Written again, the object stands on its own: its strings need its own key.
    if (m_security) EncryptHexStringsOnWrite(object);
    if (revision == -1) {
        auto* definition = new PDBIndirect(this, objNum, 0, object);
        definition->SetOffset(static_cast<std::uint64_t>(first + offset));
        return CacheCurrent(definition);
    }
    // A bare reference belongs to the reference factory; only values the reader built are held.
    if (object->GetType() != PDBTypeIndirectRef) m_old.push_back(object);
    return object;
}

const XRefEntry* PDDocEx::FindEntryAsOf(int objNum, int revision) const {
    CompleteXRef();
    if (m_xref == nullptr) return nullptr;
    if (IsShortChain()) {
        // A few sections of consecutive numbers answer by number themselves, in chain order as
        // the index would, without an index of every entry of a large file.
        for (const PDFSXRef* p = m_xref->GetHead(); p != nullptr; p = p->GetNext()) {
            if (p->GetRevision() < revision) continue;
            const std::int64_t i = static_cast<std::int64_t>(objNum) - p->GetFirstObjNum();
            if (p->GetCount() > 0 && i >= 0 && i < p->GetCount()) return &p->GetEntry(static_cast<int>(i));
        }
        return nullptr;
    }
    auto [first, last] = IndexedEntries(objNum);
    // Chain order: revisions never fall along a number's entries.
    const IndexItem* p = std::partition_point(
        first, last, [&](const IndexItem& item) { return IndexedEntry(item).revision < revision; });
    return p != last ? &IndexedEntry(*p) : nullptr;
}

PDBaseObj* PDDocEx::ReadObjectAsOf(int objNum, int generation, int revision) {
    const XRefEntry* e = FindEntryAsOf(objNum, revision);
    if (e == nullptr || e->type == XRefEntry::kFree) return nullptr;
    // The newest state is the document's current one, read once and kept.
    const bool newest = revision <= 0 || e == FindEntryAsOf(objNum, 0);
    if (e->type == XRefEntry::kInUse) {
        if (e->generation != static_cast<std::uint16_t>(generation)) return nullptr;
        if (newest) return GetObject(objNum, generation, false, -1);
        return Unwrap(ReadAt(*e, objNum, generation, e->revision), false);
    }
    if (e->type != XRefEntry::kCompressed || generation != 0 || e->field2 > static_cast<std::uint64_t>(INT32_MAX))
        return nullptr;
    const int streamNumber = static_cast<int>(e->field2);
    // The stream as this state defines it, whichever revision listed the object in it.
    const XRefEntry* streamEntry = FindEntryAsOf(streamNumber, revision);
    if (streamEntry == nullptr || streamEntry->type != XRefEntry::kInUse || streamEntry->generation != 0)
        return nullptr;
    const bool newestStream = newest && streamEntry == FindEntryAsOf(streamNumber, 0);
    if (newestStream) return GetObject(objNum, generation, false, -1);
    return Unwrap(ReadFromStreamAt(streamNumber, *streamEntry, e->streamIndex, objNum, generation, e->revision), false);
}

std::vector<PDDocEx::ObjectStreamMember> PDDocEx::ObjectStreamMembers(int streamNumber, int revision) {
    std::vector<ObjectStreamMember> members;
    const XRefEntry* entry = FindEntryAsOf(streamNumber, revision);
    if (entry == nullptr || entry->type != XRefEntry::kInUse || entry->generation != 0) return members;
    const ObjectStreamData* data = DecodedObjectStream(streamNumber, *entry);
    if (data == nullptr) return members;
    members.reserve(data->numbers.size());
    for (std::size_t i = 0; i < data->numbers.size(); ++i)
        members.push_back({data->numbers[i], static_cast<int>(i)});
    return members;
}

void PDDocEx::CheckObjectStreamFilters(int streamNumber, int revision) {
    const XRefEntry* entry = FindEntryAsOf(streamNumber, revision);
    if (entry == nullptr || entry->type != XRefEntry::kInUse || entry->generation != 0) return;
    if (HeldObjectStream(streamNumber, entry->field2) != nullptr) return; // decoded already
    ReadingGuard guard(m_reading, streamNumber, 0);
    if (guard.Busy()) return;
    PDBStream* stream = nullptr;
    std::int64_t first = 0;
    PDBValuePtr read = ReadObjectStreamDefinition(m_context, m_manager.get(), streamNumber, *entry, stream, first);
    stream->CheckFilters();
}

std::vector<int> PDDocEx::ObjectStreamsInUse() const {
    CompleteXRef();
    std::set<int> streams;
    for (PDFSXRef* p = GetXRefSection(-1); p != nullptr; p = p->GetNext())
        for (int i = 0; i < p->GetCount(); ++i) {
            const XRefEntry& e = p->GetEntry(i);
            if (e.type == XRefEntry::kCompressed && e.field2 <= static_cast<std::uint64_t>(INT32_MAX) &&
                FindEntryAsOf(e.objectNumber, 0) == &e)
                streams.insert(static_cast<int>(e.field2));
        }
    return std::vector<int>(streams.begin(), streams.end());
}

PDBIndirect* PDDocEx::AddObject(PDBaseObjCore* value) {
    // A new number may be one a page tree names already.
    m_pageMemo.Clear();
    auto* definition = new PDBIndirect(this, AllocateObjectNumber(), 0, value);
    if (m_new.Insert(definition, false) == nullptr) {
        delete definition;
        return nullptr;
    }
    return definition;
}

namespace {
void CollectInOrder(const CAVLNode<PDBaseObj>* node, std::vector<PDBIndirect*>& out) {
    if (node == nullptr) return;
    CollectInOrder(node->m_left, out);
    if (node->m_item != nullptr && node->m_item->GetType() == PDBTypeIndirect)
        out.push_back(static_cast<PDBIndirect*>(node->m_item));
    CollectInOrder(node->m_right, out);
}
} // namespace

void PDDocEx::GetUpdateObjects(std::vector<PDBIndirect*>& changed, std::vector<PDBIndirect*>& created) const {
    changed.clear();
    created.clear();
    CollectInOrder(m_new.GetRoot(), created);
    for (const auto& entry : m_modified) {
        PDBIndirect key(nullptr, entry.first.first, static_cast<std::uint16_t>(entry.first.second), nullptr);
        if (m_new.Search(&key) != nullptr) continue;
        changed.push_back(entry.second);
    }
}

int PDDocEx::AllocateObjectNumber() {
    CompleteXRef();
    PDFSXRef* head = m_xref != nullptr ? m_xref->GetHead() : nullptr;
    if (m_nextFree <= 0 && head != nullptr) m_nextFree = std::max(head->GetMaxObjNum(), 0) + 1;
    if (m_nextFree <= 0) m_nextFree = 1;
    while (head != nullptr && head->FindObject(m_nextFree) != nullptr)
        ++m_nextFree;
    return m_nextFree++;
}

void PDDocEx::RegisterModified(PDBIndirect* definition) {
    if (definition == nullptr) return;
    m_pageMemo.Clear();
    m_pageMemoRoot = nullptr;
    // An equal object already registered wins; the caches keep owning whatever they hold.
    m_modified.emplace(std::make_pair(definition->GetObjNum(), definition->GetGeneration()), definition);
}

void PDDocEx::ReleaseObject(PDBaseObj* value) {
    if (value == nullptr || value->GetType() == PDBTypeIndirectRef) return;
    if (value->GetType() == PDBTypeIndirect) {
        auto it = m_modified.find({value->GetObjNum(), value->GetGeneration()});
        if (it != m_modified.end() && it->second == value) m_modified.erase(it);
        if (auto* n = m_loaded.Search(value); n != nullptr && n->m_item == value) {
            m_loaded.Remove(value);
            return;
        }
        if (auto* n = m_new.Search(value); n != nullptr && n->m_item == value) {
            m_new.Remove(value);
            return;
        }
    }
    auto old = std::find(m_old.begin(), m_old.end(), value);
    if (old != m_old.end()) m_old.erase(old);
    ForgetOlder(value);
    delete value;
}

void PDDocEx::ReleaseCurrent(int objNum, int generation) {
    if (m_modified.count({objNum, generation}) != 0) return;
    PDBIndirect key(nullptr, objNum, static_cast<std::uint16_t>(generation), nullptr);
    auto* n = m_loaded.Search(&key);
    if (n == nullptr) return;
    // The tree deletes what it removes.
    m_loaded.Remove(n->m_item);
}

PDDocExLook::PDDocExLook(PDDocEx* document, const PDBaseObj* stored) : m_document(document) {
    if (m_document == nullptr || stored == nullptr || stored->GetType() != PDBTypeIndirectRef) return;
    const auto* ref = static_cast<const PDBIndirectRef*>(stored);
    m_objNum = ref->GetRefObjNum();
    m_generation = ref->GetRefGeneration();
    m_release = !m_document->HoldsCurrent(m_objNum, m_generation);
}

PDDocExLook::PDDocExLook(PDDocExLook&& other) noexcept
    : m_document(other.m_document),
      m_objNum(other.m_objNum),
      m_generation(other.m_generation),
      m_release(other.m_release) {
    other.m_release = false;
}

void PDDocExLook::GiveBack() {
    if (m_release) m_document->ReleaseCurrent(m_objNum, m_generation);
    m_release = false;
}

PDBaseObj* PDDocEx::GetTrailerValue(const char* key) {
    for (std::size_t i = 0; i < m_trailers->GetCount(); ++i) {
        // A trailer read again only to look stays no longer; one whose value is handed out stays.
        const std::size_t mark = m_trailers->Mark();
        PDBDict* trailer = m_trailers->GetAt(i);
        if (trailer != nullptr && trailer->HasKey(key))
            if (PDBaseObj* v = trailer->GetValue(key, false, -1)) {
                m_trailers->Keep(i);
                return v;
            }
        m_trailers->ReleaseSince(mark);
    }
    return nullptr;
}

// ---- pages ----

PDBDict* PDDocEx::RootPages() {
    PDBaseObj* root = GetTrailerValue("Root");
    if (root == nullptr || root->GetType() != PDBTypeDict) return nullptr;
    PDBaseObj* pages = static_cast<PDBDict*>(root)->GetValue("Pages");
    if (pages == nullptr || pages->GetType() != PDBTypeDict) return nullptr;
    return static_cast<PDBDict*>(pages);
}

int PDDocEx::GetPageCount() {
    PDBaseObj* root = GetTrailerValue("Root");
    if (root == nullptr || root->GetType() != PDBTypeDict) {
        if (m_context->GetRules().rootMustBeDictionary) pdfengine::ThrowPdf("root does not exist");
        pdfengine::ThrowPdf("bad num page");
    }
    PDBaseObj* pages = static_cast<PDBDict*>(root)->GetValue("Pages");
    if (pages == nullptr || pages->GetType() != PDBTypeDict) pdfengine::ThrowPdf("bad num page");
    PDBaseObj* count = static_cast<PDBDict*>(pages)->GetValue("Count");
    if (count == nullptr || count->GetType() != PDBTypeInt) pdfengine::ThrowPdf("bad num page");
    return static_cast<PDBInt*>(count)->GetValue();
}

PageIndexMemo* PDDocEx::PageMemoFor(const PDBDict* pages) {
    // Only for the tree as the file defines it: a change to any object may change it.
    if (!m_modified.empty()) return nullptr;
    const std::pair<int, int> key{pages->GetObjNum(), pages->GetGeneration()};
    if (m_pageMemoRoot != pages || m_pageMemoRootKey != key) {
        m_pageMemo.Clear();
        m_pageMemoRoot = pages;
        m_pageMemoRootKey = key;
    }
    return &m_pageMemo;
}

PDBDict* PDDocEx::GetPage(int index, int* rotation) {
    if (rotation != nullptr) *rotation = 0;
    PDBDict* pages = RootPages();
    if (pages == nullptr) return nullptr;
    PDRPageTree tree(pages, PageMemoFor(pages));
    return tree.FindPage(index, rotation);
}

int PDDocEx::GetPageIndex(int objNum, int generation) {
    PDBDict* pages = RootPages();
    if (pages == nullptr) return 0;
    PDRPageTree tree(pages, PageMemoFor(pages));
    return tree.GetPageIndex(objNum, generation);
}

int PDDocEx::HasSignatures() {
    PDBaseObj* root = GetTrailerValue("Root");
    if (root == nullptr || root->GetType() != PDBTypeDict) return 0;
    PDBaseObj* form = static_cast<PDBDict*>(root)->GetValue("AcroForm");
    if (form == nullptr || form->GetType() != PDBTypeDict) return 0;
    PDBaseObj* flags = static_cast<PDBDict*>(form)->GetValue("SigFlags");
    if (flags == nullptr || flags->GetType() != PDBTypeInt) return 0;
    return (static_cast<PDBInt*>(flags)->GetValue() & 1) != 0 ? 1 : 0;
}

// ---- entry sets ----

void PDDocEx::CollectAllEntries(XRefEntrySet& set) const {
    CompleteXRef();
    std::vector<XRefEntry> entries;
    if (m_xref != nullptr) entries.reserve(static_cast<std::size_t>(m_xref->GetHead()->GetEntryCount()));
    for (PDFSXRef* p = GetXRefSection(-1); p != nullptr; p = p->GetNext())
        for (int i = 0; i < p->GetCount(); ++i)
            entries.push_back(p->GetEntry(i));
    set.InsertAll(std::move(entries));
}

void PDDocEx::CollectEntriesBefore(int revision, XRefEntrySet& set, bool inUseOnly) const {
    XRefEntrySet all;
    CollectAllEntries(all);
    for (const XRefEntry& e : all) {
        if (revision != -1 && e.revision >= revision) continue;
        if (inUseOnly && e.type == XRefEntry::kFree) continue;
        set.Insert(e);
    }
}

void PDDocEx::CollectEntriesAfter(int revision, XRefEntrySet& set, bool inUseOnly) const {
    XRefEntrySet all;
    CollectAllEntries(all);
    for (const XRefEntry& e : all) {
        if (e.revision <= revision) continue;
        if (inUseOnly && e.type == XRefEntry::kFree) continue;
        set.Insert(e);
    }
}

void PDDocEx::CollectEntryRevisionsAfter(int revision, XRefEntryRevisionMap& map, bool inUseOnly) const {
    XRefEntrySet all;
    CollectAllEntries(all);
    for (const XRefEntry& e : all) {
        if (e.revision <= revision) continue;
        if (inUseOnly && e.type == XRefEntry::kFree) continue;
        map.Insert(e);
    }
}

int PDDocEx::FindOlderRevisionOfObjectNumber(int objNum, int revision) const {
    CompleteXRef();
    // Revisions only grow along the chain, so the first match in chain order is the nearest older
    // one. Of entries equal in revision and generation only the first counts, as in a set.
    auto [first, last] = IndexedEntries(objNum);
    // A number's entries are in chain order, so their revisions never fall: the older ones start
    // where a binary search says, and only entries of the same revision can shadow one.
    const IndexItem* p = std::partition_point(
        first, last, [&](const IndexItem& item) { return IndexedEntry(item).revision <= revision; });
    for (; p != last; ++p) {
        const XRefEntry& e = IndexedEntry(*p);
        bool shadowed = false;
        for (const IndexItem* q = p; q != first && !shadowed;) {
            const XRefEntry& earlier = IndexedEntry(*--q);
            if (earlier.revision != e.revision) break;
            shadowed = earlier.generation == e.generation;
        }
        if (!shadowed && e.type != XRefEntry::kFree) return e.revision;
    }
    return -1;
}

void PDDocEx::ReleaseOlderObjectsSince(std::size_t mark) {
    while (m_old.size() > mark) {
        PDBaseObj* p = m_old.back();
        m_old.pop_back();
        ForgetOlder(p);
        delete p;
    }
}

void PDDocEx::ForgetOlder(const PDBaseObj* object) {
    auto at = m_olderOffsets.find(object);
    if (at == m_olderOffsets.end()) return;
    m_olderByOffset.erase(at->second);
    m_olderOffsets.erase(at);
}

void PDDocEx::DropIndex() const {
    m_index.clear();
    m_index.shrink_to_fit();
    m_indexSections.clear();
    m_sectionsByRevision.clear();
    m_indexBuilt = false;
    m_shortChain = -1;
}

namespace {

// Runs merged pairwise when there are at most this many; more are sorted in place.
constexpr std::size_t kMergedRuns = 64;

} // namespace

std::pair<const PDDocEx::IndexItem*, const PDDocEx::IndexItem*> PDDocEx::IndexedEntries(int objNum) const {
    if (!m_indexBuilt) {
        m_index.clear();
        m_indexSections.clear();
        std::size_t count = 0, sections = 0;
        for (const PDFSXRef* p = m_xref != nullptr ? m_xref->GetHead() : nullptr; p != nullptr; p = p->GetNext()) {
            ++sections;
            count += static_cast<std::size_t>(p->GetCount());
        }
        m_indexSections.reserve(sections);
        m_index.reserve(count);
        auto byNumber = [](const IndexItem& a, const IndexItem& b) { return a.objectNumber < b.objectNumber; };
        // One run per section, in chain order; a section is nearly always sorted already. Stable
        // merges of neighbouring runs keep chain order among equal numbers.
        std::vector<std::size_t> runs{0};
        for (const PDFSXRef* p = m_xref != nullptr ? m_xref->GetHead() : nullptr; p != nullptr; p = p->GetNext()) {
            const auto s = static_cast<std::int32_t>(m_indexSections.size());
            m_indexSections.push_back(p);
            const std::size_t start = m_index.size();
            for (int i = 0; i < p->GetCount(); ++i)
                m_index.push_back(IndexItem{p->GetEntry(i).objectNumber, s, i});
            if (!std::is_sorted(m_index.begin() + static_cast<std::ptrdiff_t>(start), m_index.end(), byNumber))
                std::stable_sort(m_index.begin() + static_cast<std::ptrdiff_t>(start), m_index.end(), byNumber);
            // A long chain of small updates has as many runs as entries: sorted whole below instead.
            if (m_index.size() > start && runs.size() <= kMergedRuns) runs.push_back(m_index.size());
        }
        if (runs.size() > kMergedRuns) {
            // Section then position is chain order, so this order is the merges' without their buffers.
            std::sort(m_index.begin(), m_index.end(), [](const IndexItem& a, const IndexItem& b) {
                if (a.objectNumber != b.objectNumber) return a.objectNumber < b.objectNumber;
                return a.section != b.section ? a.section < b.section : a.position < b.position;
            });
            runs.clear();
        }
        while (runs.size() > 2) {
            std::vector<std::size_t> merged{0};
            for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
                const auto at = [this](std::size_t i) { return m_index.begin() + static_cast<std::ptrdiff_t>(i); };
                if (r + 2 < runs.size()) {
                    std::inplace_merge(at(runs[r]), at(runs[r + 1]), at(runs[r + 2]), byNumber);
                    merged.push_back(runs[r + 2]);
                } else {
                    merged.push_back(runs[r + 1]);
                }
            }
            runs.swap(merged);
        }
        m_indexBuilt = true;
    }
    auto byNumber = [](const IndexItem& item, int number) { return item.objectNumber < number; };
    const IndexItem* begin = m_index.data();
    const IndexItem* end = begin + m_index.size();
    const IndexItem* first = std::lower_bound(begin, end, objNum, byNumber);
    const IndexItem* last = std::upper_bound(
        first, end, objNum, [](int number, const IndexItem& item) { return number < item.objectNumber; });
    return {first, last};
}

namespace {

// A chain of this many sections or fewer, each of consecutive numbers (what a reader makes of an
// ordinary file and a few updates), answers by number from the sections themselves: the index
// would cost 12 bytes per entry and a sort to save a handful of steps.
constexpr int kWalkedSections = 8;

// The entry of a number in a section of consecutive numbers, or null.
const XRefEntry* EntryOf(const PDFSXRef* section, int objNum) {
    const std::int64_t i = static_cast<std::int64_t>(objNum) - section->GetFirstObjNum();
    return i >= 0 && i < section->GetCount() ? &section->GetEntry(static_cast<int>(i)) : nullptr;
}

} // namespace

bool PDDocEx::IsShortChain() const {
    if (m_shortChain < 0) {
        int n = 0;
        bool shortChain = true;
        for (const PDFSXRef* p = m_xref != nullptr ? m_xref->GetHead() : nullptr; p != nullptr && shortChain;
             p = p->GetNext())
            shortChain = ++n <= kWalkedSections && p->IsConsecutive();
        m_shortChain = shortChain ? 1 : 0;
    }
    return m_shortChain == 1;
}

int PDDocEx::NewestEntryRevision(int objNum, int generation) const {
    CompleteXRef();
    if (m_xref == nullptr) return -1;
    const auto wanted = static_cast<std::uint16_t>(generation);
    const PDFSXRef* head = m_xref->GetHead();
    if (IsShortChain()) {
        for (const PDFSXRef* p = head; p != nullptr; p = p->GetNext())
            if (const XRefEntry* e = EntryOf(p, objNum); e != nullptr && e->generation == wanted)
                return e->type == XRefEntry::kFree ? -1 : e->revision;
        return -1;
    }
    auto [first, last] = IndexedEntries(objNum);
    for (const IndexItem* p = first; p != last; ++p) {
        const XRefEntry& e = IndexedEntry(*p);
        if (e.generation == wanted) return e.type == XRefEntry::kFree ? -1 : e.revision;
    }
    return -1;
}

int PDDocEx::GetNewestEntryType(int objNum) const {
    CompleteXRef();
    return NewestTypeRead(objNum);
}

const XRefEntry* PDDocEx::FindNewestEntry(int objNum, int generation) const {
    CompleteXRef();
    return NewestEntryRead(objNum, generation);
}

int PDDocEx::NewestTypeRead(int objNum) const {
    if (m_xref == nullptr) return XRefEntry::kNone;
    // The first section that lists the number answers, whatever the entry says.
    const PDFSXRef* head = m_xref->GetHead();
    if (IsShortChain()) {
        for (const PDFSXRef* p = head; p != nullptr; p = p->GetNext())
            if (const XRefEntry* e = EntryOf(p, objNum)) return e->type;
        return XRefEntry::kNone;
    }
    auto [first, last] = IndexedEntries(objNum);
    return first != last ? static_cast<int>(IndexedEntry(*first).type) : XRefEntry::kNone;
}

const XRefEntry* PDDocEx::NewestEntryRead(int objNum, int generation) const {
    if (m_xref == nullptr) return nullptr;
    // Per section the first entry of that number and generation; one without an offset leaves the
    // answer to the sections behind it.
    const auto wanted = static_cast<std::uint16_t>(generation);
    const PDFSXRef* head = m_xref->GetHead();
    if (IsShortChain()) {
        for (const PDFSXRef* p = head; p != nullptr; p = p->GetNext())
            if (const XRefEntry* e = EntryOf(p, objNum); e != nullptr && e->generation == wanted && e->field2 != 0)
                return e;
        return nullptr;
    }
    auto [first, last] = IndexedEntries(objNum);
    for (const IndexItem* p = first; p != last;) {
        const int section = p->section;
        const XRefEntry* match = nullptr;
        for (; p != last && p->section == section; ++p)
            if (match == nullptr && IndexedEntry(*p).generation == wanted) match = &IndexedEntry(*p);
        if (match != nullptr && match->field2 != 0) return match;
    }
    return nullptr;
}
