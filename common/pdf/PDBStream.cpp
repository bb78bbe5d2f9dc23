/*
 * Keeps a stream's data as stored, next to the dictionary it owns, and decodes it on request into
 * a second buffer. Decode first turns Filter and DecodeParms into a chain, then feeds the output
 * of each filter to the next; DecodeFlate and Inflate skip the chain and treat the data as zlib
 * data whatever Filter says. Each of the three drops the earlier decoded result first, and keeps
 * the new one only when all steps succeed. Writing starts from the stored data, never the decoded,
 * and encrypts a copy when the document has security data.
 */
#include "PDBStream.h"

#include "CArchive.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"
#include "SecurityDataBase.h"

#include <atomic>
#include <cstring>
#include <new>

#include <zlib.h>

using pdfengine::ThrowKeldor;
using pdfengine::ThrowPdf;

namespace {

// In bytes, for streams without a limit of their own (m_maxDecoded of 0). Atomic, so that it can
// be changed while another thread decodes; a decoding reads it once at its start.
std::atomic<std::uint64_t> g_defaultMaxDecoded{512ull * 1024 * 1024};

const PDBName* TypeName(const PDBDict* dict) {
    if (dict == nullptr) return nullptr;
    const PDBaseObj* type = dict->GetValue("Type");
    return type && type->GetType() == PDBTypeName ? static_cast<const PDBName*>(type) : nullptr;
}

} // namespace

void PDBStream::SetDefaultMaxDecodedLength(std::uint64_t limit) { g_defaultMaxDecoded = limit; }
std::uint64_t PDBStream::GetDefaultMaxDecodedLength() { return g_defaultMaxDecoded; }

PDBStream::PDBStream(PDDocExBase* document, PDBDict* dictionary, const void* data, std::size_t length)
    : PDBaseObjCore(document), m_dict(dictionary) {
    // Type is only believed when it is a name.
    if (const PDBName* type = TypeName(m_dict)) {
        m_isMetadata = type->Is("Metadata");
        m_isXRef = type->Is("XRef");
    }
    if (m_dict) m_dict->SetHolder(this);
    try {
        SetData(data, length);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the dictionary is
        // not deleted here, but it must not go on pointing at a stream that no longer exists.
        if (m_dict) m_dict->SetHolder(nullptr); // the caller still owns it when construction fails
        throw;
    }
}

PDBStream::~PDBStream() { delete m_dict; }

PDBStream* PDBStream::Clone() const {
    PDBDict* dict = m_dict ? m_dict->Clone() : nullptr;
    try {
        return new PDBStream(m_document, dict, m_raw.get(), m_rawLength);
    } catch (...) {
        // The failed constructor left the copied dictionary to its caller, which is this method.
        delete dict;
        throw;
    }
}

// The new buffer is filled before the old one is let go, so data may point into the stream's
// present data, and an exception on the way leaves the old data and length in place. data may be
// null when length is 0. The 48 bytes after the data are zero and are not counted in the length.
void PDBStream::SetData(const void* data, std::size_t length) {
    // Keeps length + 48 from wrapping round to a small allocation that the copy would overrun.
    if (length > SIZE_MAX - 48) pdfengine::ThrowNoMemory();
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[length + 48]);
    if (!buffer) pdfengine::ThrowNoMemory();
    std::memset(buffer.get(), 0, length + 48);
    if (length > 0) std::memcpy(buffer.get(), data, length);
    if (m_dict) m_dict->SetValue("Length", new PDBInt(m_document, length, true));
    m_raw = std::move(buffer);
    m_rawLength = length;
    MarkModified();
}

// A Resources entry that is no dictionary counts as absent: the result is null, or, with create, a
// new empty dictionary set under that key. Without a dictionary of its own the stream gives null
// even with create.
PDBDict* PDBStream::GetResources(bool create) {
    if (m_dict == nullptr) return nullptr;
    PDBaseObj* resources = m_dict->GetValue("Resources");
    if (resources && resources->GetType() == PDBTypeDict) return static_cast<PDBDict*>(resources);
    if (!create) return nullptr;
    auto* fresh = new PDBDict(m_document);
    m_dict->SetValue("Resources", fresh);
    return fresh;
}

// Swapping with an empty vector gives the memory back; clear() would keep the capacity.
void PDBStream::FreeDecoded() { std::vector<std::uint8_t>().swap(m_decoded); }

// Sets the size of the pieces InflateInto unpacks in, a tenth of the hint kept between 4096 and
// 819200: 1000000 gives 100000, and 20000 gives 2000, which is raised to 4096. It affects the
// number of rounds, not the decoded bytes, so a poor hint does no harm to the result.
void PDBStream::SetChunkHint(std::uint64_t size) {
    if (size <= 4096) {
        m_chunkSize = 4096;
        return;
    }
    std::uint64_t chunk = static_cast<std::uint32_t>(size) / 10u; // computed in 32 bits
    if (chunk > 819200) chunk = 819200;
    if (chunk < 4096) chunk = 4096;
    m_chunkSize = static_cast<int>(chunk);
}

namespace {

const char kUnsupportedFilter[] = "unsupported stm filter";

enum class Filter { AsciiHex, Ascii85, Lzw, RunLength, Flate };

// Takes the full filter names alone. Any other name, such as DCTDecode or Crypt, is refused with
// the same error as an entry that is no name.
Filter FilterNamed(const PDBaseObj* value) {
    if (value == nullptr || value->GetType() != PDBTypeName)
        ThrowKeldor(kUnsupportedFilter, lv::kErrUnsupportedStmFilter);
    const auto* name = static_cast<const PDBName*>(value);
    if (name->Is("ASCIIHexDecode")) return Filter::AsciiHex;
    if (name->Is("ASCII85Decode")) return Filter::Ascii85;
    if (name->Is("LZWDecode")) return Filter::Lzw;
    if (name->Is("RunLengthDecode")) return Filter::RunLength;
    if (name->Is("FlateDecode")) return Filter::Flate;
    ThrowKeldor(kUnsupportedFilter, lv::kErrUnsupportedStmFilter);
}

PDBDict* ParmsDict(PDBaseObj* value) {
    return value != nullptr && value->GetType() == PDBTypeDict ? static_cast<PDBDict*>(value) : nullptr;
}

// A missing dictionary, a missing key and a value that is not an integer all give the fallback.
int IntEntry(const PDBDict* parms, const char* key, int fallback) {
    PDBaseObj* v = parms != nullptr ? parms->GetValue(key) : nullptr;
    return v != nullptr && v->GetType() == PDBTypeInt ? static_cast<PDBInt*>(v)->GetValue() : fallback;
}

// The chain of a stream's /Filter with each filter's parameters, all known before any decoding:
// a filter the engine does not decode is refused as such, whatever comes before it.
void FilterChain(PDBDict* dict, PDBaseObj* filter, std::vector<Filter>& filters, std::vector<PDBDict*>& parms) {
    PDBaseObj* parmsValue = dict->GetValue("DecodeParms");
    if (filter->GetType() == PDBTypeArray) {
        auto* list = static_cast<PDBArray*>(filter);
        if (list->GetCount() == 0) ThrowKeldor(kUnsupportedFilter, lv::kErrUnsupportedStmFilter);
        auto* parmsList = parmsValue != nullptr && parmsValue->GetType() == PDBTypeArray
                              ? static_cast<PDBArray*>(parmsValue)
                              : nullptr;
        // Parameters that are no array fit a chain of one filter only; readers differ on more.
        if (parmsList == nullptr && ParmsDict(parmsValue) != nullptr && list->GetCount() != 1)
            ThrowKeldor(kUnsupportedFilter, lv::kErrUnsupportedStmFilter);
        for (std::size_t i = 0; i < list->GetCount(); ++i) {
            filters.push_back(FilterNamed(list->GetAt(i)));
            // A parameter array shorter than the filter list leaves the remaining filters without
            // parameters.
            parms.push_back(parmsList != nullptr
                                ? (i < parmsList->GetCount() ? ParmsDict(parmsList->GetAt(i)) : nullptr)
                                : ParmsDict(parmsValue));
        }
    } else {
        filters.push_back(FilterNamed(filter));
        PDBDict* single = ParmsDict(parmsValue);
        // A one-element parameter array goes with a single filter too.
        if (parmsValue != nullptr && parmsValue->GetType() == PDBTypeArray) {
            auto* list = static_cast<PDBArray*>(parmsValue);
            single = list->GetCount() >= 1 ? ParmsDict(list->GetAt(0)) : nullptr;
        }
        parms.push_back(single);
    }
}

} // namespace

// Builds the chain only for the errors it raises, so a caller learns whether the filters are
// supported without paying for a decoding. The parameter values themselves are first checked in
// Unpredict.
void PDBStream::CheckFilters() const {
    PDBaseObj* filter = m_dict ? m_dict->GetValue("Filter") : nullptr;
    if (filter == nullptr) return;
    std::vector<Filter> filters;
    std::vector<PDBDict*> parms;
    FilterChain(m_dict, filter, filters, parms);
}

std::int64_t PDBStream::Decode() {
    FreeDecoded();
    PDBaseObj* filter = m_dict ? m_dict->GetValue("Filter") : nullptr;
    // Unfiltered data is copied whole; the limit on decoded length guards against expansion and is
    // not applied here.
    if (filter == nullptr) {
        try {
            m_decoded.assign(m_raw.get(), m_raw.get() + m_rawLength);
        } catch (const std::bad_alloc&) {
            pdfengine::ThrowNoMemory();
        }
        return static_cast<std::int64_t>(m_rawLength);
    }
    std::vector<Filter> filters;
    std::vector<PDBDict*> parms;
    FilterChain(m_dict, filter, filters, parms);

    // The limit holds for the output of each step, not for the sum of all steps.
    const std::uint64_t limit = m_maxDecoded ? m_maxDecoded : g_defaultMaxDecoded.load();
    const std::uint8_t* input = m_raw.get();
    std::uint64_t inputLength = m_rawLength;
    std::vector<std::uint8_t> current;
    try {
        for (std::size_t i = 0; i < filters.size(); ++i) {
            std::vector<std::uint8_t> out;
            switch (filters[i]) {
            case Filter::AsciiHex:
                // Two digits make one byte, and the extra byte is for an odd last digit: 7 digits
                // need 7 / 2 + 1 = 4 bytes. The output cannot outgrow the input, so no limit is
                // passed; the second resize cuts it to the bytes really decoded.
                out.resize(static_cast<std::size_t>(inputLength / 2 + 1));
                out.resize(AsciiHexDecode(input, static_cast<std::size_t>(inputLength), out.data(), out.size()));
                break;
            case Filter::Ascii85:
                Ascii85Decode(out, input, static_cast<std::size_t>(inputLength), limit);
                break;
            case Filter::RunLength:
                RunLengthDecode(out, input, static_cast<std::size_t>(inputLength), limit);
                break;
            case Filter::Lzw:
                LzwDecode(out, input, static_cast<std::size_t>(inputLength), IntEntry(parms[i], "EarlyChange", 1),
                          limit);
                Unpredict(out, parms[i]);
                break;
            case Filter::Flate:
                InflateInto(out, input, inputLength, limit);
                Unpredict(out, parms[i]);
                break;
            }
            // From the second filter on, input points into current, so a step has to write to a
            // separate vector. After the swap the used input sits in out and is freed at the end
            // of this round, when input already points to the new data.
            current.swap(out);
            input = current.data();
            inputLength = current.size();
        }
    } catch (const std::bad_alloc&) {
        pdfengine::ThrowNoMemory();
    }
    m_decoded.swap(current);
    return static_cast<std::int64_t>(m_decoded.size());
}

// Decodes the stored data straight into the caller's buffer, without looking at Filter and without
// touching the decoded result.
std::size_t PDBStream::DecodeAsciiHex(std::uint8_t* out, std::size_t capacity) const {
    return AsciiHexDecode(m_raw.get(), static_cast<std::size_t>(m_rawLength), out, capacity);
}

// Sets all four fields on each call, falling back to the defaults, so nothing carries over from an
// earlier filter in the chain or an earlier decoding.
void PDBStream::ReadDecodeParms(const PDBDict* parms) {
    m_predictor = IntEntry(parms, "Predictor", 1);
    m_colors = IntEntry(parms, "Colors", 1);
    m_bitsPerComponent = IntEntry(parms, "BitsPerComponent", 8);
    m_columns = IntEntry(parms, "Columns", 1);
}

void PDBStream::Unpredict(std::vector<std::uint8_t>& data, const PDBDict* parms) {
    ReadDecodeParms(parms);
    if (m_colors < 1) ThrowPdf("Illegal colors value.");
    int bpc = m_bitsPerComponent;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) ThrowPdf("Illegal bitsPerComponent value.");
    if (m_columns < 1) ThrowPdf("Illegal columns value.");
    // Comes after the checks on purpose of order: bad Colors, BitsPerComponent or Columns values
    // are an error even when no predictor is in use.
    if (m_predictor == 1) return;
    std::vector<std::uint8_t> rows;
    if (m_predictor == 2)
        TiffUnpredict(rows, data, m_colors, bpc, m_columns);
    else if (m_predictor >= 10 && m_predictor <= 15)
        PngUnpredict(rows, data, m_colors, bpc, m_columns);
    else
        ThrowPdf(pdfengine::Format("Illegal Predictor value: %d", m_predictor));
    data.swap(rows);
}

std::int64_t PDBStream::DecodeFlate() {
    FreeDecoded();
    std::vector<std::uint8_t> out;
    try {
        InflateInto(out, m_raw.get(), m_rawLength, m_maxDecoded ? m_maxDecoded : g_defaultMaxDecoded.load());
        PDBaseObj* parms = m_dict ? m_dict->GetValue("DecodeParms") : nullptr;
        // With an array of parameters only the first entry is used, as this method undoes a single
        // filter.
        if (parms && parms->GetType() == PDBTypeArray) {
            auto* list = static_cast<PDBArray*>(parms);
            parms = list->GetCount() >= 1 ? list->GetAt(0) : nullptr;
        }
        Unpredict(out, ParmsDict(parms));
    } catch (const std::bad_alloc&) {
        pdfengine::ThrowNoMemory();
    }
    m_decoded.swap(out);
    return static_cast<std::int64_t>(m_decoded.size());
}

// Differs from DecodeFlate in leaving any predictor in place: the result is the plain zlib output.
std::int64_t PDBStream::Inflate() {
    FreeDecoded();
    std::vector<std::uint8_t> out;
    try {
        InflateInto(out, m_raw.get(), m_rawLength, m_maxDecoded ? m_maxDecoded : g_defaultMaxDecoded.load());
    } catch (const std::bad_alloc&) {
        pdfengine::ThrowNoMemory();
    }
    m_decoded.swap(out);
    return static_cast<std::int64_t>(m_decoded.size());
}

// Unpacks one zlib stream piece by piece until zlib reports its end; bytes after that end are
// ignored. Input that stops early, or is empty, is an error: with nothing left to feed, inflate
// makes no progress and returns a code other than Z_OK.
void PDBStream::InflateInto(std::vector<std::uint8_t>& out, const std::uint8_t* input, std::uint64_t inputLeft,
                            std::uint64_t limit) const {
    out.clear();
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    int rc = inflateInit(&zs);
    if (rc != Z_OK) ThrowPdf(pdfengine::Format("inflateInit: %s\n", zs.msg ? zs.msg : "???"));
    // Frees zlib's state when an exception leaves the loop, for example from the limit check or a
    // failed insert.
    struct Ender {
        z_stream* zs;
        bool active = true;
        ~Ender() {
            if (active) inflateEnd(zs);
        }
    } ender{&zs};

    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(m_chunkSize > 0 ? m_chunkSize : 4096));
    for (;;) {
        if (zs.avail_in == 0 && inputLeft > 0) {
            // zlib counts its input in a uInt, so longer data is handed over in slices of at most
            // 1 GiB: 2.5 GiB takes three rounds of 1, 1 and 0.5.
            uInt take = inputLeft > 0x40000000u ? 0x40000000u : static_cast<uInt>(inputLeft);
            zs.next_in = const_cast<Bytef*>(input);
            zs.avail_in = take;
            input += take;
            inputLeft -= take;
        }
        zs.next_out = chunk.data();
        zs.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            std::string text = pdfengine::Format("inflate: %s\n", zs.msg ? zs.msg : "???");
            out.clear();
            ThrowPdf(text);
        }
        std::size_t produced = chunk.size() - zs.avail_out;
        // Checked before the piece is added, so out never grows beyond the limit, while output of
        // exactly that size still passes. The memory is released before the error is raised.
        if (out.size() + produced > limit) {
            std::vector<std::uint8_t>().swap(out);
            pdfengine::ThrowNoMemory();
        }
        out.insert(out.end(), chunk.data(), chunk.data() + produced);
        if (rc == Z_STREAM_END) break;
    }
    // Switched off first, since the explicit call below ends the state itself in order to check
    // the result, and it must not be ended twice.
    ender.active = false;
    rc = inflateEnd(&zs);
    if (rc != Z_OK) ThrowPdf(pdfengine::Format("inflateEnd: %s\n", zs.msg ? zs.msg : "???"));
}

// The order matters: encryption settles the final length, the dictionary with Length goes out
// next, and the data follows. leadingSpace is ignored.
void PDBStream::WriteBody(CArchive& archive, bool) {
    SecurityDataBase* security = m_document ? m_document->GetSecurityData() : nullptr;
    const std::uint8_t* data = m_raw.get();
    std::size_t length = static_cast<std::size_t>(m_rawLength);
    std::vector<std::uint8_t> encrypted;
    // Declared out here because data may point into it until the bytes are written.
    std::string longer;
    int objNum = GetObjNum();
    // A cross-reference stream stays plain because readers need it before they can decrypt
    // anything. The filter test comes last and raises an error for a missing dictionary, so a
    // stream without one can be written only when an earlier condition already rules encryption
    // out.
    if (security && objNum != kPDBNoObjNum && m_rawLength != 0 && !m_isXRef &&
        (!m_isMetadata || security->GetEncryptMetadata()) && HasNoCryptFilter(m_dict)) {
        // Works on a copy, so the stored data stays plain and a later write encrypts it afresh.
        // The result is either in this buffer, with its size in cryptLength, or in longer when
        // usedOutput is set.
        encrypted.assign(length + 48, 0);
        std::memcpy(encrypted.data(), data, length);
        std::size_t cryptLength = length;
        bool usedOutput = false;
        security->Crypt(objNum, GetGeneration(), encrypted.data(), cryptLength, "StmF", true, &longer, &usedOutput);
        if (usedOutput) {
            data = reinterpret_cast<const std::uint8_t*>(longer.data());
            cryptLength = longer.size();
        } else {
            data = encrypted.data();
        }
        // Only the written Length follows the cipher text; the stream keeps its plain data and length.
        if (cryptLength != length) m_dict->SetValue("Length", new PDBInt(m_document, cryptLength, true));
        length = cryptLength;
    }
    if (m_dict) m_dict->Write(archive, true);
    pdfengine::WriteText(archive, "stream\n");
    // Taken right after the keyword line, so it is the position of the first data byte. The line
    // end written before "endstream" is not part of Length.
    m_dataOffset = pdfengine::ArchivePosition(archive);
    pdfengine::WriteBytes(archive, data, length);
    pdfengine::WriteText(archive, "\rendstream\r\n");
}

// True means the stream gets the document's usual encryption; a Crypt filter at any place in the
// list makes it false. Unlike FilterChain it accepts filter names the engine cannot decode, so a
// DCTDecode image can still be encrypted and written. Only an empty list, or an entry reached that
// is no name, is refused.
bool HasNoCryptFilter(const PDBDict* dictionary) {
    if (dictionary == nullptr) ThrowPdf("stream dic was not set.");
    PDBaseObj* filter = dictionary->GetValue("Filter");
    if (filter == nullptr) return true;
    if (filter->GetType() == PDBTypeArray) {
        auto* filters = static_cast<PDBArray*>(filter);
        if (filters->GetCount() == 0) ThrowKeldor("unsupported stm filter", lv::kErrUnsupportedStmFilter);
        for (std::size_t i = 0; i < filters->GetCount(); ++i) {
            PDBaseObj* item = filters->GetAt(i);
            if (item == nullptr || item->GetType() != PDBTypeName)
                ThrowKeldor("unsupported stm filter", lv::kErrUnsupportedStmFilter);
            if (static_cast<PDBName*>(item)->Is("Crypt")) return false;
        }
        return true;
    }
    if (filter->GetType() != PDBTypeName) ThrowKeldor("unsupported stm filter", lv::kErrUnsupportedStmFilter);
    return !static_cast<PDBName*>(filter)->Is("Crypt");
}
