/*
 * Writes PDF files as raw bytes, with the cross-reference data spelled the way a caller asks.
 * Added objects wait in m_pending until EndRevision writes them, records their offsets and closes
 * the revision with a table, a stream or both. The offset it leaves in m_lastXRef becomes the
 * /Prev of the next revision, so one builder can write several in a row. The free functions near
 * the end work on finished bytes instead: they find the newest trailer by text search and append
 * to it or correct it. Offsets written into a file count from its %PDF- header, so bytes in front
 * of the header do not shift them.
 */
#include "PdfFixtureBuilder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace lvtest {

// The length of junk is kept in m_junk because offsets leave those bytes out. The four bytes above
// 127 in the second line are a PDF comment that makes tools treat the file as binary.
PdfFixtureBuilder::PdfFixtureBuilder(std::string version, std::string junk) {
    m_out = junk;
    m_junk = junk.size();
    m_out += "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
}

// Nothing reaches m_out yet. Both forms are kept: text for an object written on its own, and the
// bare body for an object stream, whose members have no "obj" and "endobj" around them.
void PdfFixtureBuilder::AddObject(int number, const std::string& body, int generation) {
    Pending p;
    p.number = number;
    p.generation = generation;
    p.body = body;
    p.text = std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
    m_pending.push_back(p);
    m_maxNumber = std::max(m_maxNumber, number);
}

// /Length is the exact size of data, without the line break before endstream. The body stays empty
// because a stream may not sit inside an object stream, so Compress is of use only for objects
// from AddObject.
void PdfFixtureBuilder::AddStream(int number, const std::string& dict, const std::string& data, int generation) {
    Pending p;
    p.number = number;
    p.generation = generation;
    p.text = std::to_string(number) + " " + std::to_string(generation) + " obj\n<< " + dict + " /Length " +
             std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    m_pending.push_back(p);
    m_maxNumber = std::max(m_maxNumber, number);
}

// Pages take the odd numbers from 3 and their contents the even number after each: page 0 is
// objects 3 and 4, page 1 is 5 and 6. Objects the caller adds besides these should start at 3 + 2
// * pages.
void PdfFixtureBuilder::AddPages(int pages, const std::function<std::string(int)>& content) {
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    AddObject(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i) {
        AddObject(3 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                                 std::to_string(4 + 2 * i) + " 0 R >>");
        AddStream(4 + 2 * i, "", content(i));
    }
}

// Takes up a finished file so that the next EndRevision appends an update to it. The last
// "startxref" and "/Size" in the text count as the newest, so this needs a file whose trailer
// entries are readable as plain text.
PdfFixtureBuilder PdfFixtureBuilder::Continuing(const std::string& pdf) {
    const std::size_t header = pdf.find("%PDF-");
    const std::size_t startxref = pdf.rfind("startxref");
    const std::size_t size = pdf.rfind("/Size");
    if (header == std::string::npos || startxref == std::string::npos || size == std::string::npos)
        throw std::invalid_argument("not a whole PDF file");
    PdfFixtureBuilder b;
    b.m_out = pdf;
    if (b.m_out.back() != '\n' && b.m_out.back() != '\r') b.m_out += '\n';
    b.m_junk = header;
    // The 9 skips the word "startxref"; atoll passes over the line break before the digits. The
    // number is kept as it stands and becomes the next /Prev.
    b.m_lastXRef = std::atoll(pdf.c_str() + startxref + 9);
    // /Size is one more than the highest object number, so /Size 7 gives 6 here and the next new
    // object becomes 7.
    b.m_maxNumber = std::max(0, std::atoi(pdf.c_str() + size + 5) - 1);
    // Only a first revision lists object 0, the head of the free list; an update leaves it out.
    b.m_first = false;
    return b;
}

// Adds a cross-reference row without writing an object: EndRevision copies the offset into the row
// unchecked, so it may point anywhere, for example at an object of an earlier revision.
void PdfFixtureBuilder::ListAt(int number, std::int64_t offset, int generation) {
    Pending p;
    p.number = number;
    p.generation = generation;
    p.listedAt = offset;
    m_pending.push_back(p);
    m_maxNumber = std::max(m_maxNumber, number);
}

// The row will say free, with nextGeneration as the generation a later reuse of the number would
// carry. Its link to the next free object is written as 0.
void PdfFixtureBuilder::FreeObject(int number, int nextGeneration) {
    Pending p;
    p.number = number;
    p.generation = nextGeneration;
    p.free = true;
    m_pending.push_back(p);
}

// Marks objects that are already pending, so call it after AddObject and before EndRevision, which
// empties the list. A number that is not pending is passed over silently.
void PdfFixtureBuilder::Compress(int number) {
    for (auto& p : m_pending)
        if (p.number == number && !p.free) p.compressed = true;
}

// Highest byte first, as cross-reference streams want it: 300 in width 2 becomes 01 2C. Width 0
// writes nothing, which is how a column is left out, and bits above the width are dropped.
void PdfFixtureBuilder::PutField(std::string& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// compressBound gives the worst case, so the buffer is large enough for any input; compress2 then
// puts the real length in size, and the rest is cut off.
std::string PdfFixtureBuilder::Deflate(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 6) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

// Turns each 4 bytes into 5 digits in base 85. A short last group is padded with zero bytes and n
// bytes give n + 1 digits: the single byte 41 becomes the group 0x41000000, whose first two digits
// are 20 and 75, written as "5l".
std::string PdfFixtureBuilder::Ascii85(const std::string& data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, data.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k)
            group = (group << 8) | (k < n ? static_cast<std::uint8_t>(data[i + k]) : 0u);
        // The short form "z" stands for four real zero bytes only. A padded group of zeros must
        // keep its digits, or the reader would get too many bytes back.
        if (n == 4 && group == 0) {
            out += 'z';
            continue;
        }
        char digits[5];
        for (int k = 4; k >= 0; --k) {
            digits[k] = static_cast<char>('!' + group % 85);
            group /= 85;
        }
        out.append(digits, n + 1);
        // Breaks the line about every 80 characters; decoders skip white space. A full group adds
        // 5 characters, so the remainder falls below 5 once per line.
        if (out.size() % 80 < 5) out += '\n';
    }
    return out + "~>";
}

// A repeat of 2 to 128 bytes becomes the length byte 257 - run and the byte itself; other bytes
// are copied after a length byte of count - 1. "aaab" gives FE 'a' 00 'b', then 80, the end mark.
std::string PdfFixtureBuilder::RunLength(const std::string& data) {
    std::string out;
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t run = 1;
        while (i + run < data.size() && run < 128 && data[i + run] == data[i])
            ++run;
        if (run >= 2) {
            out += static_cast<char>(257 - run);
            out += data[i];
            i += run;
            continue;
        }
        std::size_t literal = 1;
        // A literal stretch stops where two equal bytes begin, so that the next round can write
        // them as a run.
        while (i + literal < data.size() && literal < 128 &&
               !(i + literal + 1 < data.size() && data[i + literal] == data[i + literal + 1]))
            ++literal;
        out += static_cast<char>(literal - 1);
        out.append(data, i, literal);
        i += literal;
    }
    return out + static_cast<char>(128);
}

// Codes start 9 bits wide and grow to 12; 256 clears the table and 257 ends the data. With
// earlyChange 1 the width grows one code sooner than with 0, and the decoder must be told the same
// value. Empty data still gives both marks: 80 40 40.
std::string PdfFixtureBuilder::Lzw(const std::string& data, int earlyChange) {
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    int width = 9;
    auto put = [&](int code) {
        // Old bits fall off the top of the 32, which does no harm: at most 7 are still held before
        // a code of up to 12 bits is added.
        bits = (bits << width) | static_cast<std::uint32_t>(code);
        held += width;
        while (held >= 8) {
            out += static_cast<char>((bits >> (held - 8)) & 0xFF);
            held -= 8;
        }
    };
    std::map<std::pair<int, int>, int> table; // (prefix code, byte) -> code
    int next = 258;
    put(256);
    int current = -1;
    for (unsigned char c : data) {
        if (current < 0) {
            current = c;
            continue;
        }
        auto it = table.find({current, c});
        if (it != table.end()) {
            current = it->second;
            continue;
        }
        put(current);
        table[{current, c}] = next++;
        if (next + earlyChange > (1 << width) && width < 12) ++width;
        // Clears before the codes would need a 13th bit. The clear code itself still goes out in
        // the old width, so put comes before the reset; current then starts afresh from c, which
        // no code has covered yet.
        if (next == 4096 - earlyChange) {
            put(256);
            table.clear();
            next = 258;
            width = 9;
        }
        current = c;
    }
    if (current >= 0) {
        put(current);
        // The decoder adds a table entry after this last code too, though no byte follows here to
        // add one. Counting it keeps the width of the end code equal to what the decoder expects.
        ++next;
        if (next + earlyChange > (1 << width) && width < 12) ++width;
    }
    put(257);
    if (held > 0) out += static_cast<char>((bits << (8 - held)) & 0xFF);
    return out;
}

// Leaves the dictionary open, so the caller adds the closing ">>" or more entries. A prevText is
// written as it stands, even if it is no valid offset, and an empty one leaves /Prev out; without
// one, /Prev is the previous revision's offset if there is any.
std::string PdfFixtureBuilder::TrailerDict(const XRefOptions& options, const std::string& entries, int size) const {
    std::string d = "<< /Size " + std::to_string(size);
    if (options.prevText) {
        if (!options.prevText->empty()) d += " /Prev " + *options.prevText;
    } else if (m_lastXRef) {
        d += " /Prev " + std::to_string(*m_lastXRef);
    }
    if (!entries.empty()) d += " " + entries;
    if (!options.trailerExtra.empty()) d += " " + options.trailerExtra;
    return d;
}

// Writes the plain objects first, then the object stream, then the cross-reference data, because
// each part needs the offsets of the ones before it. Returns the offset that startxref names.
std::int64_t PdfFixtureBuilder::EndRevision(const XRefOptions& options, const std::string& trailerEntries) {
    // Keyed by number, so when a number is pending twice the later one owns the row, though the
    // bytes of both are written.
    std::map<int, Entry> entries;
    std::vector<int> given; // the numbers in the order they were given
    if (m_first) entries[0] = Entry{0, 0, 65535};
    std::vector<const Pending*> compressed;
    for (const auto& p : m_pending) {
        if (std::find(given.begin(), given.end(), p.number) == given.end()) given.push_back(p.number);
        if (p.listedAt >= 0) {
            entries[p.number] =
                Entry{1, static_cast<std::uint64_t>(p.listedAt), static_cast<std::uint64_t>(p.generation)};
        } else if (p.free) {
            entries[p.number] = Entry{0, 0, static_cast<std::uint64_t>(p.generation)};
        } else if (p.compressed) {
            if (options.kind == XRefKind::Table)
                throw std::logic_error("a classic table cannot hold compressed objects");
            compressed.push_back(&p);
        } else {
            m_offsets[p.number] = Tell();
            entries[p.number] = Entry{1, static_cast<std::uint64_t>(Tell()), static_cast<std::uint64_t>(p.generation)};
            m_out += p.text;
        }
    }
    std::map<int, Entry> streamEntries; // entries that only the stream holds (hybrid)
    if (!compressed.empty()) {
        // The object stream takes the next free number, which also raises the /Size computed
        // later.
        const int objStm = ++m_maxNumber;
        std::string head, bodies;
        int index = 0;
        for (const Pending* p : compressed) {
            // The head holds pairs of number and offset, counted from /First. With object 4 of 10
            // bytes followed by object 5 it reads "4 0 5 11 ", the 11 including the line break,
            // and /First is 9. /First counts the bytes before encoding, /Length those after it.
            head += std::to_string(p->number) + " " + std::to_string(bodies.size()) + " ";
            bodies += p->body + "\n";
            // In a hybrid file the compressed objects are listed in the stream only, since a table
            // row can give an offset but not a place inside an object stream.
            auto& target = options.kind == XRefKind::Hybrid ? streamEntries : entries;
            target[p->number] = Entry{2, static_cast<std::uint64_t>(objStm), static_cast<std::uint64_t>(index++)};
        }
        const std::string data = options.encode ? options.encode(head + bodies) : head + bodies;
        const std::string filter = options.encode ? " " + options.filterEntries : std::string();
        m_offsets[objStm] = Tell();
        entries[objStm] = Entry{1, static_cast<std::uint64_t>(Tell()), 0};
        m_out += std::to_string(objStm) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(compressed.size()) +
                 " /First " + std::to_string(head.size()) + filter + " /Length " + std::to_string(data.size()) +
                 " >>\nstream\n" + data + "\nendstream\nendobj\n";
    }
    // The pointers in compressed lead into m_pending, so it can be emptied only once the object
    // stream is written.
    m_pending.clear();

    // rows is a copy, so adding the stream's own row leaves the caller's map alone. listAll writes
    // a row for every number below /Size, with unlisted ones as free; otherwise /Index names just
    // the runs present.
    auto writeStream = [&](std::map<int, Entry> rows, const std::string& dictEntries, bool listAll,
                           bool ownEntry) -> std::int64_t {
        const int number = ++m_maxNumber;
        const std::int64_t at = Tell();
        if (ownEntry) rows[number] = Entry{1, static_cast<std::uint64_t>(at), 0};
        m_offsets[number] = at;
        const int size = m_maxNumber + 1;
        std::string data, index;
        if (listAll) {
            for (int n = 0; n < size; ++n) {
                auto it = rows.find(n);
                Entry e = it != rows.end() ? it->second : Entry{0, 0, 0};
                PutField(data, static_cast<std::uint64_t>(e.type), options.widths[0]);
                PutField(data, e.field2, options.widths[1]);
                PutField(data, e.field3, options.widths[2]);
            }
            index = "0 " + std::to_string(size);
        } else {
            // prev starts at -2 so that even object 0 opens a run. Rows 0, 1, 2 and 7 give the
            // /Index "0 3 7 1"; a run is written when the next one starts, and the last one after
            // the loop.
            int runStart = -1, prev = -2, count = 0;
            for (const auto& [n, e] : rows) {
                // Without a type column every row reads as in use: leave the others out.
                if (options.widths[0] == 0 && e.type != 1) continue;
                if (n != prev + 1) {
                    if (runStart >= 0) index += std::to_string(runStart) + " " + std::to_string(count) + " ";
                    runStart = n;
                    count = 0;
                }
                ++count;
                prev = n;
                PutField(data, static_cast<std::uint64_t>(e.type), options.widths[0]);
                PutField(data, e.field2, options.widths[1]);
                PutField(data, e.field3, options.widths[2]);
            }
            if (runStart >= 0) index += std::to_string(runStart) + " " + std::to_string(count);
        }
        std::string filter;
        // A caller's encoding takes the place of flate, and its filterEntries must describe what
        // encode did, since nothing here checks that they match.
        if (options.encode) {
            data = options.encode(data);
            filter = " " + options.filterEntries;
        } else if (options.flate) {
            data = Deflate(data);
            filter = " /Filter /FlateDecode";
        }
        m_out += std::to_string(number) + " 0 obj\n<< /Type /XRef /W [" + std::to_string(options.widths[0]) + " " +
                 std::to_string(options.widths[1]) + " " + std::to_string(options.widths[2]) + "] /Index [" + index +
                 "]" + filter + " " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                 "\nendstream\nendobj\n";
        return at;
    };

    std::int64_t xrefAt = 0;
    if (options.kind == XRefKind::Stream) {
        // The trailer entries live in the stream's dictionary; /Size counts the stream itself.
        const std::string dict = TrailerDict(options, trailerEntries, m_maxNumber + 2).substr(3);
        // substr(3) has dropped the leading "<< ", because writeStream has its dictionary open
        // already. The size was given as m_maxNumber + 2 because writeStream takes a new number
        // first: with 5 as the highest, the stream is 6 and /Size 7.
        xrefAt = writeStream(entries, dict, options.listAllObjects, true);
    } else {
        std::string xrefStm;
        // A hybrid revision without compressed objects has nothing for its stream to add.
        if (options.kind == XRefKind::Hybrid && !streamEntries.empty()) {
            const std::int64_t at =
                writeStream(streamEntries, "/Size " + std::to_string(m_maxNumber + 2), false, false);
            xrefStm = " /XRefStm " + std::to_string(at);
            // writeStream has just raised m_maxNumber to the stream's own number. The stream does
            // not list itself here, so the table does.
            entries[m_maxNumber] = Entry{1, static_cast<std::uint64_t>(at), 0};
        }
        xrefAt = Tell();
        m_out += "xref\n";
        std::vector<std::pair<int, Entry>> rows(entries.begin(), entries.end());
        // Numbers that no caller gave, such as 0 and the object stream, get place -1 and come
        // first; the stable sort keeps those in ascending order.
        if (options.givenOrder) {
            auto place = [&](int n) {
                const auto at = std::find(given.begin(), given.end(), n);
                return at == given.end() ? -1 : static_cast<int>(at - given.begin());
            };
            std::stable_sort(rows.begin(), rows.end(),
                             [&](const auto& a, const auto& b) { return place(a.first) < place(b.first); });
        }
        // Each round writes one subsection of consecutive numbers: rows 0, 1, 2, 5 become "0 3"
        // and "5 1". In the given order a step backwards also starts a new subsection.
        for (std::size_t i = 0; i < rows.size();) {
            std::size_t j = i + 1;
            while (j < rows.size() && rows[j].first == rows[j - 1].first + 1)
                ++j;
            m_out += std::to_string(rows[i].first) + " " + std::to_string(j - i) + "\n";
            for (std::size_t k = i; k < j; ++k) {
                // The formatted part is 18 characters, so a two-byte eol makes the 20-byte row
                // that the classic table format prescribes.
                char line[32];
                std::snprintf(
                    line, sizeof line, "%010llu %05llu %c", static_cast<unsigned long long>(rows[k].second.field2),
                    static_cast<unsigned long long>(rows[k].second.field3), rows[k].second.type == 0 ? 'f' : 'n');
                m_out += line + options.eol;
            }
            i = j;
        }
        m_out += "trailer\n" + TrailerDict(options, trailerEntries + xrefStm, m_maxNumber + 1) + " >>\n";
    }
    m_out += "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    m_lastXRef = xrefAt;
    m_first = false;
    return xrefAt;
}

// Overwrites bytes in place without changing the length, so every offset already written stays
// right. The offset counts from the header, and a range that would run past the end throws.
void PdfFixtureBuilder::Patch(std::int64_t offset, const std::string& bytes) {
    const std::size_t at = m_junk + static_cast<std::size_t>(offset);
    if (offset < 0 || at + bytes.size() > m_out.size()) throw std::out_of_range("patch outside the file");
    m_out.replace(at, bytes.size(), bytes);
}

// A file that cannot be opened leaves the stream in a failed state, so the write does nothing and
// the result is false.
bool PdfFixtureBuilder::WriteTo(const std::string& path) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(m_out.data(), static_cast<std::streamsize>(m_out.size()));
    return static_cast<bool>(f);
}

// Gives the latest place an object was written at by this builder, or -1. Rows from ListAt, freed
// numbers and members of an object stream record no offset here.
std::int64_t PdfFixtureBuilder::OffsetOf(int number) const {
    auto it = m_offsets.find(number);
    return it == m_offsets.end() ? -1 : it->second;
}

namespace {

// What an appended update continues from: the header's place, the newest startxref, /Root and
// /Size, read from the newest trailer text.
struct NewestTrailer {
    std::size_t header = 0;
    long long prev = 0;
    std::string root; // " 1 0 R"
    long long size = 0;
};

// Searches backwards for the last keyword of each kind instead of parsing. On false t is
// untouched, and the append functions then hand back their input unchanged.
bool ReadNewestTrailer(const std::string& pdf, NewestTrailer& t) {
    const std::size_t header = pdf.find("%PDF-");
    const std::size_t startxrefAt = pdf.rfind("startxref");
    const std::size_t rootAt = pdf.rfind("/Root");
    const std::size_t sizeAt = pdf.rfind("/Size");
    if (header == std::string::npos || startxrefAt == std::string::npos || rootAt == std::string::npos ||
        sizeAt == std::string::npos)
        return false;
    t.header = header;
    t.prev = std::atoll(pdf.c_str() + startxrefAt + 9);
    const std::size_t rootEnd = pdf.find('R', rootAt + 5);
    // Keeps the space in front and the R at the end, so the text can follow "/Root" directly in a
    // new trailer.
    t.root = pdf.substr(rootAt + 5, rootEnd + 1 - (rootAt + 5));
    t.size = std::atoll(pdf.c_str() + sizeAt + 5);
    return true;
}

} // namespace

// Here offset is an index into pdf itself, not counted from the header, and must lie before the
// last cross-reference section. Only the number after the last startxref is moved: 3 bytes
// replaced by 5 turn 900 into 902. Table rows and /Prev values keep their numbers.
std::string ReplaceBeforeLastXRef(const std::string& pdf, std::size_t offset, std::size_t count,
                                  const std::string& text) {
    std::string s = pdf;
    s.replace(offset, count, text);
    const std::size_t startxref = s.rfind("startxref\n");
    if (startxref == std::string::npos) throw std::invalid_argument("no startxref");
    const std::size_t numberEnd = s.find('\n', startxref + 10);
    const long long xref = std::stoll(s.substr(startxref + 10, numberEnd - startxref - 10)) +
                           static_cast<long long>(text.size()) - static_cast<long long>(count);
    s.replace(startxref + 10, numberEnd - startxref - 10, std::to_string(xref));
    return s;
}

// Appends one classic update holding the given bodies, each with generation 0. A number already in
// use is thereby redefined, and a new one raises /Size to at least number + 1.
std::string AppendUpdate(const std::string& pdf, const std::map<int, std::string>& objects) {
    NewestTrailer t;
    if (!ReadNewestTrailer(pdf, t)) return pdf;
    long long size = t.size;
    for (const auto& entry : objects)
        size = std::max<long long>(size, entry.first + 1);

    std::string out = pdf;
    if (out.back() != '\n') out += '\n';
    std::string table = "xref\n";
    for (const auto& [number, body] : objects) {
        char line[64];
        // Every object gets a subsection of its own, so gaps between numbers need no handling. The
        // offset is taken before the object is appended.
        std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n\r\n", number, out.size() - t.header);
        table += line;
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    const std::size_t xref = out.size() - t.header;
    out += table + "trailer\n<< /Size " + std::to_string(size) + " /Root" + t.root + " /Prev " +
           std::to_string(t.prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Chains count updates that change no object, each with a /Prev to the one before. The stream and
// hybrid kinds still use up one object number per update, for the cross-reference stream; the
// table kind leaves /Size as it was.
std::string AppendEmptyUpdates(const std::string& pdf, int count, PdfFixtureBuilder::XRefKind kind) {
    NewestTrailer t;
    if (!ReadNewestTrailer(pdf, t)) return pdf;
    std::string out = pdf;
    if (out.back() != '\n') out += '\n';
    long long prev = t.prev;
    long long size = t.size;
    // A cross-reference stream of one row, its own entry: an empty /Index is not a stream's form.
    auto stream = [&](const std::string& entries) {
        // Raising size first makes the /Size printed below count this stream. The row has 1 + 4 +
        // 2 bytes, which is the fixed /Length of 7.
        const long long number = size++;
        const std::size_t at = out.size() - t.header;
        std::string row;
        PdfFixtureBuilder::PutField(row, 1, 1);
        PdfFixtureBuilder::PutField(row, at, 4);
        PdfFixtureBuilder::PutField(row, 0, 2);
        out += std::to_string(number) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Index [" + std::to_string(number) +
               " 1] /Size " + std::to_string(size) + entries + " /Length 7 >>\nstream\n" + row +
               "\nendstream\nendobj\n";
        return at;
    };
    for (int i = 0; i < count; ++i) {
        std::size_t xref = 0;
        if (kind == PdfFixtureBuilder::XRefKind::Stream) {
            xref = stream(" /Root" + t.root + " /Prev " + std::to_string(prev));
        } else {
            std::string xrefStm;
            // The stream must be appended before xref is measured below, because the table starts
            // after it.
            if (kind == PdfFixtureBuilder::XRefKind::Hybrid) xrefStm = " /XRefStm " + std::to_string(stream(""));
            xref = out.size() - t.header;
            out += "xref\n0 0\ntrailer\n<< /Size " + std::to_string(size) + " /Root" + t.root + " /Prev " +
                   std::to_string(prev) + xrefStm + " >>\n";
        }
        out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
        prev = static_cast<long long>(xref);
    }
    return out;
}

// Returns up to count pairs of object number and generation whose keys share the 20 low bits of
// the product's upper half, so they collide in a table indexed by those bits. The key has the
// number in its upper 32 bits and the generation in its lower ones.
std::vector<std::pair<int, int>> CollidingReferences(int count) {
    // Bits 32 to 63 of key * C are (number * (C mod 2^32) + (generation * C >> 32)) mod 2^32, so
    // for each generation the numbers of one class modulo 2^20 make their low 20 bits zero.
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    constexpr std::uint32_t kLowBits = (1u << 20) - 1;
    constexpr std::uint32_t kMaxNumber = 8388607;
    const auto low = static_cast<std::uint32_t>(kMultiplier);
    std::uint32_t inverse = low; // Newton's iteration for the inverse modulo 2^32 of an odd number
    // An odd number is its own inverse modulo 8, so the start has 3 right bits. Each pass doubles
    // them to 6, 12, 24 and 48, so five passes are more than the 32 bits need.
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - low * inverse;
    std::vector<std::pair<int, int>> out;
    for (std::uint32_t generation = 1; generation <= 65535; ++generation) {
        const auto high = static_cast<std::uint32_t>((generation * kMultiplier) >> 32);
        // Solves number * low + high = 0 modulo 2^20, then steps by 2^20 through the other
        // solutions. Up to kMaxNumber that is at most 8 numbers per generation, so a very large
        // count gets fewer pairs than it asked for.
        for (std::uint32_t number = (0u - high) * inverse & kLowBits; number <= kMaxNumber; number += kLowBits + 1) {
            if (static_cast<int>(out.size()) == count) return out;
            if (number != 0) out.emplace_back(static_cast<int>(number), static_cast<int>(generation));
        }
    }
    return out;
}

// Builds a file whose /Prev chain is a ring: the newest update leads back to the first revision,
// whose /Prev points to the newest again. With count 0 the only revision points to itself.
std::string EmptyUpdateLoop(int count) {
    PdfFixtureBuilder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    // Ten digits, so that the newest offset fits in their place afterwards.
    PdfFixtureBuilder::XRefOptions o;
    o.prevText = "0000000000";
    b.EndRevision(o, "/Root 1 0 R");
    std::string bytes = AppendEmptyUpdates(b.Bytes(), count, PdfFixtureBuilder::XRefKind::Table);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010lld", std::atoll(bytes.c_str() + bytes.rfind("startxref\n") + 10));
    // The first match is the oldest trailer. Ten digits replace ten, so no offset in the file
    // moves.
    bytes.replace(bytes.find("/Prev 0000000000") + 6, 10, digits);
    return bytes;
}

} // namespace lvtest
