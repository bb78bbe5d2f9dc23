/*
 * Appends one update to a copy of a PDF and, for a signing writer, fills the signature's reserved
 * places afterwards. Run sets the order: the source bytes come first, the dates are changed in the
 * objects in memory before those objects are written, and the signature is patched last because
 * that step seeks back in the output. While objects are written their offsets are collected,
 * grouped into subsections and turned into a classic table with a trailer or into a
 * cross-reference stream. File positions are reduced by the header offset before they are
 * recorded.
 */
#include "IncrementalUpdateWriter.h"

#include "CArchive.h"
#include "CFile.h"
#include "DocumentHandle.h"
#include "KELDORException.h"
#include "LVDateAndTimeFormat.h"
#include "LVResultCodes.h"
#include "LibraryTimeText.h"
#include "MfcExceptions.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDFEngineUtil.h"
#include "PDFSXRef.h"
#include "PDFSTrailerList.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace keldorpdf {
namespace {

using pdfengine::Format;
using pdfengine::WriteText;

template <typename T>
T* As(PDBaseObj* value, PDBObjectType type) {
    return value != nullptr && value->GetType() == type ? static_cast<T*>(value) : nullptr;
}

std::int64_t IntegerOf(PDBaseObj* value, std::int64_t fallback) {
    auto* number = As<PDBInt>(value, PDBTypeInt);
    return number != nullptr ? number->GetValue64() : fallback;
}

// "YYYY-MM-DDThh:mm:ss" of now in the zone, then "Z" or "+hh:mm" / "-hh:mm".
std::string MetadataDate(std::int64_t now, int offsetSeconds) {
    // An offset of 3600 seconds ends the text in "+01:00" and makes 25 characters, while offset 0
    // ends it in "Z" and makes 20. These lengths decide which old texts PatchElement and
    // PatchAttribute replace.
    const char* text = LVTimeUtil::FormatWithOffset(now, "%Y-%m-%dT%H:%M:%S", offsetSeconds);
    if (text == nullptr) throw KELDORException("bad time", lv::kErrInternal);
    return std::string(text) + OffsetTextColon(offsetSeconds);
}

// Element form: <tag>old</tag> with old at most 128 bytes and not shorter than the new text.
void PatchElement(std::string& xmp, const char* open, const char* close, const std::string& date) {
    const std::size_t start = xmp.find(open);
    if (start == std::string::npos) return;
    const std::size_t from = start + std::strlen(open);
    const std::size_t end = xmp.find(close, from);
    if (end == std::string::npos) return;
    const std::size_t length = end - from;
    // A 25-character date put over 32 characters gets 7 blanks, and over 20 characters it is
    // skipped, so the packet keeps its length.
    if (length > 128 || length < date.size()) return;
    std::string padded = date;
    padded.resize(length, ' ');
    xmp.replace(from, length, padded);
}

// Attribute form: name = 'value' with a value of exactly the new text's length.
void PatchAttribute(std::string& xmp, const char* name, const std::string& date) {
    const std::size_t start = xmp.find(name);
    if (start == std::string::npos) return;
    std::size_t p = start + std::strlen(name);
    while (p < xmp.size() && (xmp[p] == ' ' || xmp[p] == '\t' || xmp[p] == '\r' || xmp[p] == '\n'))
        ++p;
    if (p >= xmp.size() || xmp[p] != '=') return;
    ++p;
    while (p < xmp.size() && (xmp[p] == ' ' || xmp[p] == '\t' || xmp[p] == '\r' || xmp[p] == '\n'))
        ++p;
    if (p >= xmp.size() || xmp[p] != '\'') return;
    const std::size_t from = p + 1;
    const std::size_t end = xmp.find('\'', from);
    // Padding would become part of the attribute's value, so the lengths must match: a
    // 20-character date does not replace a 25-character one.
    if (end == std::string::npos || end - from != date.size()) return;
    xmp.replace(from, date.size(), date);
}

} // namespace

// Document, source and output are held by pointer or reference and must outlive the writer. The
// time is taken once, so that the dates of one update agree.
PDDocWriter::PDDocWriter(PDDocEx* document, CFile& source, CFile& output, std::size_t bufferSize)
    : m_document(document), m_source(source), m_output(output), m_bufferSize(bufferSize) {
    m_archive = std::make_unique<CArchive>(&m_output, CArchive::store, 4096);
    m_header = document->GetHeaderOffset();
    m_zoneOffsetSeconds = LVTimeUtil::GetSystemUtcOffset();
    m_now = LVTimeUtil::GetAdjustedNow();
}

PDDocWriter::~PDDocWriter() {
    // A failed run leaves the archive unflushed; its bytes are discarded with the output.
    if (m_archive) m_archive->Abort();
}

void PDDocWriter::Run() {
    try {
        CopyOriginalBytes();
        UpdateInfoModDate();
        UpdateMetadataDates();
        Write();
        // The archive must be emptied before PatchSignature, which seeks in the same output; bytes
        // still buffered would be missing there.
        m_archive->Flush();
        PatchSignature();
    } catch (const CMemoryException&) {
        throw KELDORException("memory small", kErrMemoryTooShort);
    }
}

std::uint64_t PDDocWriter::Position() { return pdfengine::ArchivePosition(*m_archive); }

void PDDocWriter::CopyOriginalBytes() {
    // A block size of 0 is raised to 1, since a read of no bytes would look like the end of the
    // source.
    const std::size_t size = std::max<std::size_t>(m_bufferSize, 1);
    // Each block is handed to SourceCopied (a digest) right after it is written, while it is still
    // in the cache: the source is read once and what is seen is exactly what was written.
    const std::unique_ptr<std::uint8_t[]> block = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    m_source.SeekToBegin();
    std::uint64_t copied = 0;
    for (;;) {
        const UINT got = m_source.Read(block.get(), static_cast<UINT>(size));
        if (got == 0) break;
        // Goes straight to the output and not through the archive, which is still empty at this
        // point of Run; bytes waiting there would end up behind the copy.
        m_output.Write(block.get(), got);
        // copied is raised after the call, so SourceCopied gets the offset of the block's first
        // byte: 0, 65536, 131072 with full blocks of 64 KiB.
        SourceCopied(block.get(), got, copied);
        copied += got;
    }
    m_sourceLength = copied;
    m_writtenLength = m_output.GetPosition();
}

void PDDocWriter::UpdateInfoModDate() {
    auto* info = As<PDBDict>(m_document->GetTrailerValue("Info"), PDBTypeDict);
    if (info == nullptr) return;
    const char* date = PdfDateText(m_now, LVTimeUtil::GetSystemUtcOffset());
    info->SetString("ModDate", date, std::strlen(date), false);
}

void PDDocWriter::UpdateMetadataDates() {
    auto* root = As<PDBDict>(m_document->GetTrailerValue("Root"), PDBTypeDict);
    if (root == nullptr) return;
    auto* metadata = As<PDBStream>(root->GetValue("Metadata"), PDBTypeStream);
    // With a /Filter the raw bytes are encoded, and a search for tags in them would be
    // meaningless.
    if (metadata == nullptr || metadata->GetDict() == nullptr || metadata->GetDict()->HasKey("Filter")) return;
    std::string xmp(reinterpret_cast<const char*>(metadata->GetRawData()),
                    static_cast<std::size_t>(metadata->GetRawLength()));
    const std::string date = MetadataDate(m_now, m_zoneOffsetSeconds);
    if (xmp.find("<pdf:ModDate>") != std::string::npos) {
        PatchElement(xmp, "<pdf:ModDate>", "</pdf:ModDate>", date);
        PatchElement(xmp, "<xap:ModifyDate>", "</xap:ModifyDate>", date);
        PatchElement(xmp, "<xap:MetadataDate>", "</xap:MetadataDate>", date);
    } else {
        PatchAttribute(xmp, "pdf:ModDate", date);
        PatchAttribute(xmp, "xap:ModifyDate", date);
        PatchAttribute(xmp, "xap:MetadataDate", date);
    }
    metadata->SetData(xmp.data(), xmp.size());
    metadata->MarkModified();
}

void PDDocWriter::Write() {
    PDBDict* trailer = WriteUpdate();
    // A null trailer means that WriteUpdate has already written a cross-reference stream and its
    // "startxref".
    if (trailer != nullptr) {
        WriteText(*m_archive, "trailer\n");
        trailer->Write(*m_archive, false);
        WriteText(*m_archive, Format("\nstartxref\n%llu\n%%%%EOF\n", static_cast<unsigned long long>(m_startXRefOut)));
        m_archive->Flush();
    }
    m_writtenLength = Position();
}

std::vector<PDDocWriter::Subsection> PDDocWriter::GroupSubsections(
    const std::vector<std::pair<int, std::pair<std::uint16_t, std::uint64_t>>>& entries) {
    std::vector<Subsection> out;
    for (const auto& entry : entries) {
        // Numbers 3, 4, 7 give one subsection from 3 with two entries and one from 7 with a single
        // entry, because 7 is not 3 + 2. A repeated number also starts a new one.
        if (out.empty() || entry.first != out.back().first + static_cast<int>(out.back().entries.size())) {
            out.emplace_back();
            out.back().first = entry.first;
        }
        out.back().entries.push_back(entry.second);
    }
    return out;
}

std::unique_ptr<PDBDict> PDDocWriter::MakeTrailer(std::int64_t size) {
    // Newest first: a key already taken is kept.
    auto trailer = std::make_unique<PDBDict>(m_document);
    PDFSTrailerList& trailers = m_document->GetTrailerList();
    for (std::size_t i = 0; i < trailers.GetCount(); ++i) {
        // The values are copied: a trailer read again from the file may go at once.
        const std::size_t held = trailers.Mark();
        if (PDBDict* older = trailers.GetAt(i))
            for (const auto& entry : older->GetEntries()) {
                // A /Root in the newest trailer hides older values, while a key found just in an
                // older one is still carried over. /XRefStm is left out because it names the place
                // of an older section's stream.
                if (entry.first == "XRefStm" || trailer->HasKey(entry.first)) continue;
                trailer->SetValue(entry.first, entry.second);
            }
        trailers.ReleaseSince(held);
    }
    // /Prev and /Size are set after the loop so that they replace the copied values; /Prev leads
    // readers from the new section back to the source's last one.
    trailer->SetValue("Prev", new PDBInt(m_document, m_document->GetStartXRef(), true));
    trailer->SetValue("Size", new PDBInt(m_document, static_cast<std::uint64_t>(size), true));
    SetIdentifier(*trailer);
    return trailer;
}

void PDDocWriter::SetIdentifier(PDBDict& trailer) {
    std::uint8_t random[16];
    if (RAND_bytes(random, sizeof random) != 1) throw KELDORPDFNoMemoryException();
    char hex[33];
    HexDigits(random, sizeof random, hex, false);
    hex[32] = '\0';
    auto* id = As<PDBArray>(trailer.GetValue("ID"), PDBTypeArray);
    if (id != nullptr && id->GetCount() >= 2 && id->GetAt(1) != nullptr && id->GetAt(1)->GetType() == PDBTypeString) {
        // Element 0 keeps the document's permanent identifier (and with it an encryption key).
        auto* changing = new PDBString(m_document);
        changing->SetData(hex, 32, true);
        auto* copy = new PDBArray(m_document);
        copy->Append(id->GetRawAt(0));
        copy->Append(changing);
        for (std::size_t i = 2; i < id->GetCount(); ++i)
            copy->Append(id->GetRawAt(i));
        trailer.SetValue("ID", copy);
        return;
    }
    if (id != nullptr && id->GetCount() == 1) {
        auto* copy = new PDBArray(m_document);
        copy->Append(id->GetRawAt(0));
        auto* changing = new PDBString(m_document);
        changing->SetData(hex, 32, true);
        copy->Append(changing);
        trailer.SetValue("ID", copy);
        return;
    }
    // Reached when /ID is missing, empty, or has a second element that is not a string. Without
    // /Encrypt both elements get the same digits.
    auto* fresh = new PDBArray(m_document);
    auto* first = new PDBString(m_document);
    // An encrypted document's key was made with an empty first identifier when it had none.
    if (trailer.HasKey("Encrypt"))
        first->SetData("", 0, true);
    else
        first->SetData(hex, 32, true);
    auto* second = new PDBString(m_document);
    second->SetData(hex, 32, true);
    fresh->Append(first);
    fresh->Append(second);
    trailer.SetValue("ID", fresh);
}

PDBDict* PDDocWriter::WriteUpdate() {
    std::vector<PDBIndirect*> changed;
    std::vector<PDBIndirect*> created;
    m_document->GetUpdateObjects(changed, created);
    std::vector<std::pair<int, std::pair<std::uint16_t, std::uint64_t>>> entries;
    auto writeObject = [&](PDBIndirect* definition) {
        // The position is taken before the object is written, so the entry points at the object's
        // start. With a header offset of 10, an object at file position 5010 is recorded as 5000.
        const std::uint64_t at = Position();
        definition->Write(*m_archive, true);
        entries.push_back(
            {definition->GetObjNum(),
             {static_cast<std::uint16_t>(definition->GetGeneration()), at - static_cast<std::uint64_t>(m_header)}});
    };
    // Entries follow this writing order, and GroupSubsections and the size below rely on ascending
    // numbers, so created objects need numbers above the changed ones.
    for (PDBIndirect* definition : changed)
        writeObject(definition);
    for (PDBIndirect* definition : created)
        writeObject(definition);

    std::int64_t oldSize = 0;
    if (m_document->GetTrailerList().GetCount() > 0)
        oldSize = std::max<std::int64_t>(0, IntegerOf(m_document->GetTrailerValue("Size"), 0));
    const bool stream = m_document->IsStartXRefStream();
    int streamNumber = 0;
    std::uint64_t streamOffset = 0;
    if (stream) {
        // The stream takes the first number past both the last entry and the old size: with an old
        // /Size of 50, a last entry of 52 gives 53 and a last entry of 12 gives 50.
        const std::int64_t after = entries.empty() ? 0 : static_cast<std::int64_t>(entries.back().first) + 1;
        streamNumber = static_cast<int>(std::max<std::int64_t>(after, oldSize));
        streamOffset = Position();
        // The stream lists itself too. Nothing is written between here and its "obj" line, so
        // streamOffset stays right.
        entries.push_back({streamNumber, {0, streamOffset - static_cast<std::uint64_t>(m_header)}});
    }
    const std::vector<Subsection> subsections = GroupSubsections(entries);
    std::int64_t size = oldSize;
    if (!subsections.empty()) {
        // /Size is one more than the highest object number: a last subsection from 50 with 3
        // entries ends at 53. It does not fall below the old size, since untouched objects keep
        // their numbers.
        const std::int64_t end =
            subsections.back().first + static_cast<std::int64_t>(subsections.back().entries.size());
        size = std::max(size, end);
    }

    // The engine's cross-reference sections write the table and encode the stream's rows.
    std::unique_ptr<PDFSXRef> head;
    PDFSXRef* last = nullptr;
    for (const Subsection& s : subsections) {
        PDFSXRef* section = last == nullptr ? new PDFSXRef() : new PDFSXRef(last);
        if (last == nullptr) head.reset(section);
        for (std::size_t i = 0; i < s.entries.size(); ++i)
            section->AddInUse(s.first + static_cast<int>(i), s.entries[i].first, s.entries[i].second, 0);
        last = section;
    }

    std::unique_ptr<PDBDict> trailer = MakeTrailer(size);
    if (!stream) {
        const std::uint64_t at = Position();
        m_startXRefOut = at - static_cast<std::uint64_t>(m_header);
        std::string table;
        // Without changed objects there is no section, and the bare keyword stands in front of the
        // trailer.
        if (head)
            head->Write(table, at);
        else
            table = "xref\n";
        WriteText(*m_archive, table);
        // MakeTrailer may have copied these from the dictionary of an older cross-reference
        // stream, where they describe that stream and have no place in a classic trailer.
        for (const char* key : {"Length", "Type", "Filter", "DecodeParms", "Index", "W", "XRefStm"})
            trailer->RemoveKey(key);
        // Write uses the trailer after this function returns, so the member keeps it alive.
        m_trailer = std::move(trailer);
        return m_trailer.get();
    }

    // An old filter must go because it would not describe the new rows. /W and /Index need no
    // removal, as they are set again below.
    for (const char* key : {"Filter", "DecodeParms", "Length", "XRefStm"})
        trailer->RemoveKey(key);
    trailer->SetName("Type", "XRef");
    auto* widths = new PDBArray(m_document);
    widths->AppendInt(1);
    widths->AppendInt(4);
    widths->AppendInt(2);
    trailer->SetValue("W", widths);
    // Seven bytes are the widths 1 + 4 + 2 from /W, so three entries take 21 bytes; the two must
    // change together.
    std::vector<std::uint8_t> rows(entries.size() * 7);
    std::vector<int> index;
    if (head) head->EncodeStreamEntries(rows.data(), index, 0);
    auto* indexArray = new PDBArray(m_document);
    for (int value : index)
        indexArray->AppendInt(value);
    trailer->SetValue("Index", indexArray);
    PDBStream xref(m_document, trailer.release(), rows.data(), rows.size());
    WriteText(*m_archive, Format("%d 0 obj\n", streamNumber));
    xref.Write(*m_archive, false);
    WriteText(*m_archive, Format(" endobj\nstartxref\n%llu\n%%%%EOF\n",
                                 static_cast<unsigned long long>(streamOffset - static_cast<std::uint64_t>(m_header))));
    m_archive->Flush();
    m_writtenLength = Position();
    return nullptr;
}

// ---- signature writer ----

PDDocSignWriter::PDDocSignWriter(PDDocEx* document, CFile& source, CFile& output, PDBDict* signatureDictionary,
                                 int byteRangeCount, std::size_t bufferSize)
    : PDDocWriter(document, source, output, bufferSize),
      m_signature(signatureDictionary),
      m_byteRangeCount(byteRangeCount) {
    // The limit is the size of m_byteRanges, which PatchSignature indexes up to this count.
    if (byteRangeCount < 0 || byteRangeCount > kMaxByteRangeCount)
        throw KAVELMORFormatException("too large byterange", lv::kErrInternal);
}

void PDDocSignWriter::ComputeByteRanges(std::uint64_t* values) { std::fill(values, values + kMaxByteRangeCount, 0); }

// Keeps the string's length, because its place in the file is already fixed. The 13-character mark
// is cut if the placeholder is shorter.
void PDDocSignWriter::FillContents(PDBString& contents) {
    std::string text(contents.GetLength(), '0');
    const char* dummy = "DummyContents";
    std::memcpy(text.data(), dummy, std::min(text.size(), std::strlen(dummy)));
    contents.SetData(text.data(), text.size(), true);
}

// The value must already have been written once, since its recorded offset is where the rewrite
// starts. The string is used when array is null.
void PDDocSignWriter::RewriteInPlace(PDBArray* array, PDBString* string, std::size_t length) {
    PDBaseObjCore* value = array != nullptr ? static_cast<PDBaseObjCore*>(array) : string;
    const std::uint64_t at = value->GetOffset();
    Archive().Flush();
    Output().Seek(static_cast<LONGLONG>(at), CFile::begin);
    {
        CArchive patch(&Output(), CArchive::store, 4096);
        value->Write(patch, false);
        const std::uint64_t written = pdfengine::ArchivePosition(patch) - at;
        // A longer text would run over the bytes after the placeholder; a shorter one is filled
        // with blanks so that no old characters remain.
        if (written > length) throw KAVELMORFormatException("bad sign token size", lv::kErrInternal);
        if (written < length) WriteText(patch, std::string(static_cast<std::size_t>(length - written), ' '));
        patch.Flush();
    }
    value->SetOffset(at);
}

void PDDocSignWriter::PatchSignature() {
    if (m_signature == nullptr) return;
    // The ranges are written before FillContents runs, so a derived writer that digests the output
    // finds the final /ByteRange there.
    ComputeByteRanges(m_byteRanges);
    if (auto* ranges = As<PDBArray>(m_signature->GetValue("ByteRange"), PDBTypeArray)) {
        for (std::size_t i = 0; i < ranges->GetCount() && i < static_cast<std::size_t>(m_byteRangeCount); ++i) {
            if (auto* number = As<PDBInt>(ranges->GetRawAt(i), PDBTypeInt))
                number->SetValue64(static_cast<std::int64_t>(m_byteRanges[i]));
        }
        // With 4 values this is 45 bytes: two brackets, three blanks between and ten digits for
        // each value.
        RewriteInPlace(ranges, nullptr, 11 * static_cast<std::size_t>(m_byteRangeCount) + 1);
    }
    auto* contents = As<PDBString>(m_signature->GetValue("Contents"), PDBTypeString);
    if (contents == nullptr) throw KAVELMORFormatException("bad sign token size", lv::kErrInternal);
    FillContents(*contents);
    // The two extra bytes are the angle brackets of a hexadecimal string. The length is read after
    // FillContents, which must therefore not change it.
    RewriteInPlace(nullptr, contents, contents->GetLength() + 2);
    ApplyTokenTime();
    Output().Flush();
}

} // namespace keldorpdf
