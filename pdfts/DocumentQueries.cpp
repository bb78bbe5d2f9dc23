// The reading operations on a document: information entries, the images of the pages, the newest
// signature field, the security handler's revision and a stream's offset.
#include "CodePageText.h"
#include "DocumentHandle.h"
#include "ExportFrame.h"
#include "KELDORException.h"
#include "LVResultCodes.h"
#include "LibraryDocument.h"
#include "PDDocEx.h"
#include "PdfValueAccess.h"
#include "keldorpdf.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace keldorpdf {
namespace {

constexpr int kErrNoInformationEntry = 3404;
constexpr int kErrNoImages = 3405;
constexpr int kErrNotEncrypted = 3455;
// Same field layout as for writing: 128 bytes of text and a terminating zero.
constexpr std::size_t kTextField = 129;

// Checks the request for reading and reads its document; rc != 1 leaves document unread.
template <typename Request>
int ReadDocument(const Request* request, LibraryDocument& document) {
    // Answers 1006 for a null request, so the members of request are not used before it is known
    // to be there.
    const int rc = CheckDocumentRequest(request, false);
    if (rc != lv::kOk) return rc;
    return document.Open(SourceStream(request->document), request->passwords);
}

// An information entry's text as the callers get it (see keldorpdf.h).
int ReadInformationText(const PDFDocumentRequestEx3* request, const char* key, char* out) {
    LibraryDocument document;
    const int rc = ReadDocument(request, document);
    if (rc != lv::kOk) return rc;
    PDBDict* info = AsDict(document.Get()->GetTrailerValue("Info"));
    // A missing /Info, a missing key and a value that is not a string all end in 3404, with out
    // left as the caller gave it.
    PDBString* value = info != nullptr ? AsString(info->GetValue(key)) : nullptr;
    if (value == nullptr) return kErrNoInformationEntry;
    std::string bytes = StringBytes(*value);
    // 258 bytes are the two of the mark and 128 UTF-16 units. A longer value is cut, not refused.
    if (bytes.size() > 258) bytes.resize(258);
    std::memset(out, 0, kTextField);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        std::string units;
        // Goes by whole units: an odd last byte is dropped and a zero unit ends the text. FE FF 00
        // 41 00 00 00 42 leaves the single unit 00 41.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == 0 && bytes[i + 1] == 0) break;
            units.append(bytes, i, 2);
        }
        const std::string text = Utf16BEToCp932(units, kTextField - 1);
        std::memcpy(out, text.data(), text.size());
    } else {
        // Up to 258 bytes can get this far, but a text without the mark is cut at 128, so byte 128
        // keeps the zero from memset as terminator.
        std::memcpy(out, bytes.data(), std::min<std::size_t>(bytes.size(), kTextField - 1));
    }
    return lv::kOk;
}

// ---- images ----

// The names given to "Do" in a content stream: a small lexer that skips strings, comments, arrays'
// brackets, dictionaries and inline image data, keeping the last name since the previous operator.
std::vector<std::string> DoOperands(const std::string& data) {
    // In "q 10 0 0 10 0 0 cm /Im0 Do Q" the operators q and cm clear lastName, /Im0 sets it and Do
    // adds "Im0" to the result. A name drawn twice is listed twice.
    std::vector<std::string> names;
    std::string lastName;
    auto isWhite = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; };
    auto isDelimiter = [](char c) { return std::strchr("()<>[]{}/%", c) != nullptr; };
    std::size_t i = 0;
    const std::size_t n = data.size();
    while (i < n) {
        const char c = data[i];
        if (isWhite(c)) {
            ++i;
        } else if (c == '%') {
            while (i < n && data[i] != '\n' && data[i] != '\r')
                ++i;
        } else if (c == '(') {
            // Parentheses nest inside a PDF string: "(a(b)c)" takes depth through 1, 2, 1, 0 and
            // ends at the last one. A backslash skips the byte after it, so "\)" does not close
            // the string. An unclosed string runs to the end of the data.
            int depth = 0;
            for (; i < n; ++i) {
                if (data[i] == '\\') {
                    ++i;
                } else if (data[i] == '(') {
                    ++depth;
                } else if (data[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
        } else if (c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}') {
            // A hex string is skipped up to its ">". In "<</MCID 0>>" the first bracket is stepped
            // over alone and the second, no longer followed by another, skips to the first ">", so
            // the names in between are not taken.
            if (c == '<' && i + 1 < n && data[i + 1] != '<') {
                while (i < n && data[i] != '>')
                    ++i;
            }
            ++i;
        } else if (c == '/') {
            std::size_t end = i + 1;
            while (end < n && !isWhite(data[end]) && !isDelimiter(data[end]))
                ++end;
            lastName = data.substr(i + 1, end - i - 1);
            i = end;
        } else {
            std::size_t end = i;
            while (end < n && !isWhite(data[end]) && !isDelimiter(data[end]))
                ++end;
            const std::string word = data.substr(i, end - i);
            i = end;
            const bool number = word.find_first_not_of("+-.0123456789") == std::string::npos;
            // These words are operands, so they must not clear lastName as an operator does.
            if (number || word == "true" || word == "false" || word == "null") continue;
            if (word == "Do" && !lastName.empty()) names.push_back(lastName);
            // Image data is binary and may hold the bytes "EI" by chance, so white space is asked
            // for on both sides; the end of the data also counts as the right-hand side. The step
            // of 3 then passes the white space and "EI".
            if (word == "ID") { // inline image data up to white space, "EI", white space
                while (i + 2 < n && !(isWhite(data[i]) && data[i + 1] == 'E' && data[i + 2] == 'I' &&
                                      (i + 3 == n || isWhite(data[i + 3]))))
                    ++i;
                i += 3;
            }
            lastName.clear();
        }
    }
    return names;
}

// /Contents may be one stream or an array of them, whose decoded parts are joined in order.
// Entries that are not streams are skipped, and anything else gives an empty text, so the page
// shows no image.
std::string DecodedContents(PDBaseObj* contents) {
    std::string data;
    auto append = [&](PDBStream* stream) {
        if (stream == nullptr) return;
        stream->Decode();
        data.append(reinterpret_cast<const char*>(stream->GetDecodedData()), stream->GetDecodedLength());
        // Keeps the last word of one stream from running into the first word of the next, as "Q"
        // and "q" would into "Qq".
        data += '\n';
        stream->FreeDecoded();
    };
    if (PDBArray* array = AsArray(contents)) {
        for (std::size_t i = 0; i < array->GetCount(); ++i)
            append(AsStream(array->GetAt(i)));
    } else {
        append(AsStream(contents));
    }
    return data;
}

// The corners may come in either order: [0 0 595 842] and [595 842 0 0] both give 595 by 842.
// width and height are set only when the first four items are numbers.
bool ReadBox(PDBaseObj* box, double& width, double& height) {
    PDBArray* a = AsArray(box);
    if (a == nullptr || a->GetCount() < 4) return false;
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        PDBaseObj* item = a->GetAt(i);
        // The cast to PDBNumber below depends on this type test.
        if (item == nullptr || (item->GetType() != PDBTypeInt && item->GetType() != PDBTypeReal)) return false;
        v[i] = static_cast<PDBNumber*>(item)->GetReal();
    }
    width = std::fabs(v[2] - v[0]);
    height = std::fabs(v[3] - v[1]);
    return true;
}

// The page's entry, or false when it shows no image or its image references are malformed.
bool ExamineImagePage(PDBDict* page, PDBaseObj* mediaBox, int pageNumber, PDFImageEntry& entry) {
    PDBDict* resources = AsDict(page->GetValue("Resources"));
    const std::vector<std::string> names = DoOperands(DecodedContents(page->GetValue("Contents")));
    // Without a "Do" the page draws no XObject, so its box need not be looked at.
    if (names.empty()) return false;
    double pageWidth = 0, pageHeight = 0;
    if (!ReadBox(mediaBox, pageWidth, pageHeight) || pageWidth == 0 || pageHeight == 0) return false;
    PDBDict* xobjects = resources != nullptr ? AsDict(resources->GetValue("XObject")) : nullptr;
    PDBDict* best = nullptr;
    std::int64_t bestArea = -1;
    // Each drawn name must lead to an image dictionary. A single one that does not, such as a form
    // XObject, drops the whole page even if the others are images.
    for (const std::string& name : names) {
        PDBaseObj* image = xobjects != nullptr ? xobjects->GetValue(name) : nullptr;
        PDBDict* dict = DictOf(image);
        if (dict == nullptr || !NameIs(dict->GetValue("Type"), "XObject") ||
            !NameIs(dict->GetValue("Subtype"), "Image"))
            return false;
        PDBInt* w = AsInt(dict->GetValue("Width"));
        PDBInt* h = AsInt(dict->GetValue("Height"));
        if (w == nullptr || h == nullptr) return false;
        const std::int64_t area = w->GetValue64() * h->GetValue64();
        // Compares pixel counts, not the size on the page. Of images with equal counts the first
        // one drawn is kept.
        if (area > bestArea) {
            bestArea = area;
            best = dict;
        }
    }
    const double width = AsInt(best->GetValue("Width"))->GetValue64();
    const double height = AsInt(best->GetValue("Height"))->GetValue64();
    // Page units are 1/72 inch and the image is taken to cover the whole page. 1654 by 2339 pixels
    // on 595 by 842 units give about 200.1 and 200.0, which agree within 1 and are reported as
    // 200. A larger difference between the two directions is reported as -1.
    const double dpiX = width * 72.0 / pageWidth;
    const double dpiY = height * 72.0 / pageHeight;
    entry = PDFImageEntry{};
    entry.page = pageNumber;
    entry.dpi = std::fabs(dpiX - dpiY) < 1.0 ? static_cast<std::int32_t>(std::lround(dpiX)) : -1;
    // Covers colour spaces given as a plain name. One given as an array, such as ICCBased, leaves
    // colour at 0.
    PDBName* space = AsName(best->GetValue("ColorSpace"));
    if (space != nullptr) {
        const std::string& s = space->GetName();
        entry.colour = s == "DeviceRGB" || s == "CalRGB" ? 1 : s == "DeviceGray" || s == "CalGray" ? 2 : 0;
    }
    if (PDBInt* bits = AsInt(best->GetValue("BitsPerComponent"))) {
        const std::int64_t b = bits->GetValue64();
        // 1 bit gives 2 levels and 8 bits give 256. Other depths leave levels at 0, and the list
        // also keeps the shift within the range of an int.
        if (b == 1 || b == 2 || b == 4 || b == 8 || b == 16) entry.levels = 1 << b;
    }
    std::int64_t rotate = 0;
    if (PDBInt* r = AsInt(page->GetValue("Rotate"))) rotate = r->GetValue64();
    const double widthMm = pageWidth / 72.0 * 25.4, heightMm = pageHeight / 72.0 * 25.4;
    // A quarter turn swaps the sides: 595 by 842 units are about 209.9 by 297.0 mm, and with
    // /Rotate 90 they are reported as 297.0 by 209.9. Any other angle leaves both at 0.
    if (rotate == 0 || rotate == 180) {
        entry.widthMm = widthMm;
        entry.heightMm = heightMm;
    } else if (rotate == 90 || rotate == 270) {
        entry.widthMm = heightMm;
        entry.heightMm = widthMm;
    }
    return true;
}

// count is the capacity of entries on the way in and the number of images on the way out. Results
// gather in found first, so entries and count keep the caller's values unless the call succeeds.
int GetImages(const PDFDocumentRequestEx3* request, PDFImageEntry* entries, std::uint32_t* count) {
    if (request == nullptr || entries == nullptr || count == nullptr) return kErrNullArgument;
    LibraryDocument document;
    const int rc = ReadDocument(request, document);
    if (rc != lv::kOk) return rc;
    PDBDict* root = AsDict(document.Get()->GetTrailerValue("Root"));
    PDBDict* pages = root != nullptr ? AsDict(root->GetValue("Pages")) : nullptr;
    if (pages == nullptr) throw KELDORPDFException("pages does not exist");
    if (AsArray(pages->GetValue("Kids")) == nullptr) throw KELDORPDFException("kids does not exist");

    std::vector<PDFImageEntry> found;
    int counter = 0;
    std::set<const PDBaseObj*> visiting; // a tree that refers back to itself ends there
    std::function<void(PDBDict*, PDBaseObj*)> walk = [&](PDBDict* node, PDBaseObj* inherited) {
        // The set holds the nodes on the way from the root down to this one, so a node met again
        // below itself is not entered a second time.
        if (!visiting.insert(node).second) return;
        PDBArray* kids = AsArray(node->GetValue("Kids"));
        for (std::size_t i = 0; kids != nullptr && i < kids->GetCount(); ++i) {
            PDBDict* kid = AsDict(kids->GetAt(i));
            if (kid == nullptr) {
                // An entry that is no dictionary still takes a page number, so the pages after it
                // keep numbers that match their position.
                ++counter;
                continue;
            }
            // /MediaBox is inheritable: the nearest one on the way up applies, so a node's own box
            // replaces the one handed down and is passed on to its kids.
            PDBaseObj* box = kid->GetValue("MediaBox") != nullptr ? kid->GetValue("MediaBox") : inherited;
            // A /Pages node without a /Kids array is not entered; it falls through, counts as one
            // page and is dropped by the /Type test below.
            if (NameIs(kid->GetValue("Type"), "Pages") && AsArray(kid->GetValue("Kids")) != nullptr) {
                walk(kid, box);
                continue;
            }
            // Counted before the tests, so a page that is skipped keeps its number and the entries
            // report true positions.
            ++counter;
            if (!NameIs(kid->GetValue("Type"), "Page") || AsDict(kid->GetValue("Resources")) == nullptr ||
                box == nullptr || kid->GetValue("Contents") == nullptr)
                continue;
            PDFImageEntry entry{};
            bool shown = false;
            try {
                shown = ExamineImagePage(kid, box, counter, entry);
            } catch (const KELDORException&) {
                shown = false; // a malformed page is skipped, the walk goes on
            }
            if (!shown) continue;
            // Thrown outside the try block above, so it ends the whole walk and is not taken for a
            // malformed page. With a capacity of 0 the first page that shows an image ends here.
            if (found.size() == *count) throw KELDORException("too many images", lv::kErrBufferTooSmall);
            found.push_back(entry);
        }
        // Taken out again on the way back, so the same node may still be visited from another
        // branch of the tree.
        visiting.erase(node);
    };
    walk(pages, pages->GetValue("MediaBox"));
    if (found.empty()) return kErrNoImages;
    std::memcpy(entries, found.data(), found.size() * sizeof(PDFImageEntry));
    *count = static_cast<std::uint32_t>(found.size());
    return lv::kOk;
}

// ---- the plug-ins' three queries ----

int GetLatestSigFieldInfo(const PDFDocumentRequestEx3* request, SigFieldInfoEx3* out) {
    if (request == nullptr || out == nullptr) return kErrNullArgument;
    // The result is collected in info and copied at the very end, so whatever fails from here on
    // leaves out zeroed, not half filled.
    std::memset(out, 0, sizeof *out);
    LibraryDocument document;
    const int rc = ReadDocument(request, document);
    if (rc != lv::kOk) return rc;
    PDDocEx* doc = document.Get();
    PDBDict* root = AsDict(doc->GetTrailerValue("Root"));
    if (root == nullptr) throw KELDORPDFException("root does not exist");
    PDBDict* form = AsDict(root->GetValue("AcroForm"));
    PDBInt* flags = form != nullptr ? AsInt(form->GetValue("SigFlags")) : nullptr;
    // Bit 1 of /SigFlags says that the document holds signatures. Passing this test also proves
    // that form is not null, which the next line depends on.
    if (flags == nullptr || (flags->GetValue64() & 1) == 0) return kErrNoTimeStamp;
    PDBArray* fields = AsArray(form->GetValue("Fields"));
    if (fields == nullptr || fields->GetCount() == 0) throw KELDORPDFException("fields does not exist");
    // The last entry of /Fields is taken as the newest; the position in the array decides, not a
    // signing time.
    PDBDict* field = AsDict(fields->GetAt(fields->GetCount() - 1));
    if (field == nullptr) throw KELDORPDFException("field does not exist");
    if (!NameIs(field->GetValue("Subtype"), "Widget")) return lv::kErrBadArgument;
    PDBDict* sig = AsDict(field->GetValue("V"));
    if (sig == nullptr) throw KELDORPDFException("V does not exist");
    PDBString* contents = AsString(sig->GetValue("Contents"));
    if (contents == nullptr) throw KELDORPDFException("contents does not exist");
    SigFieldInfoEx3 info{};
    info.signatureObjectNumber = static_cast<std::uint32_t>(sig->GetObjNum());
    info.signatureGeneration = static_cast<std::uint32_t>(sig->GetGeneration());
    info.contentsOffset = contents->GetOffset();
    // A document time stamp has its time inside the token, so /M is not asked of it and
    // signingTimeOffset stays 0. For other signatures a missing /M is an error.
    if (!NameIs(sig->GetValue("Type"), "DocTimeStamp")) {
        PDBString* m = AsString(sig->GetValue("M"));
        if (m == nullptr) throw KELDORPDFException("M does not exist");
        info.signingTimeOffset = m->GetOffset();
    }
    // The seal image is looked for as XObject n2 inside XObject FRM of the field's normal
    // appearance. If it is not there, the three seal members stay 0 and the call still succeeds.
    PDBStream* frm = AsStream(Get(Get(Get(Get(field->GetValue("AP"), "N"), "Resources"), "XObject"), "FRM"));
    PDBStream* n2 = AsStream(Get(Get(Get(frm, "Resources"), "XObject"), "n2"));
    if (n2 != nullptr && AsStream(Get(field->GetValue("AP"), "N")) != nullptr) {
        info.sealImageObjectNumber = static_cast<std::uint32_t>(n2->GetObjNum());
        info.sealImageGeneration = static_cast<std::uint32_t>(n2->GetGeneration());
        info.sealImageOffset = n2->GetDataOffset();
    }
    info.fieldObjectNumber = static_cast<std::uint32_t>(field->GetObjNum());

    PDBaseObj* encrypt = doc->GetTrailerValue("Encrypt");
    // An explicit null object counts as no encryption, the same as a missing entry.
    if (encrypt != nullptr && encrypt->GetType() != PDBTypeNull) {
        PDBDict* e = AsDict(encrypt);
        if (e == nullptr || !NameIs(e->GetValue("Filter"), "Standard")) return lv::kErrBadEncryptDict;
        PDBString* o = AsString(e->GetValue("O"));
        if (o == nullptr) throw KELDORPDFException("O does not exist");
        // 256 hex digits are 128 bytes, and 64 more characters are let through uncounted as
        // possible white space. A string of 300 characters goes straight to decoding, while one of
        // 400 is counted first: with 256 digits and 144 blanks it passes, with 258 digits it is
        // refused.
        if (o->IsHex() && o->GetLength() > 256 + 64) {
            // Digits beyond 256 (white space aside) cannot fit.
            std::size_t digits = 0;
            for (std::size_t i = 0; i < o->GetLength(); ++i)
                digits += std::isxdigit(o->GetData()[i]) ? 1 : 0;
            if (digits > 256) return lv::kErrBadKeyLength;
        }
        const std::string bytes = StringBytes(*o);
        // Must come before the memcpy below, which copies the decoded length into the fixed array.
        if (bytes.size() > sizeof info.encryptO) return lv::kErrBadKeyLength;
        PDBInt* p = AsInt(e->GetValue("P"));
        if (p == nullptr) throw KELDORPDFException("P does not exist");
        std::memcpy(info.encryptO, bytes.data(), bytes.size());
        info.encryptOLength = static_cast<std::uint32_t>(bytes.size());
        info.encryptP = p->GetValue();
    }
    *out = info;
    return lv::kOk;
}

// A revision written as text: decimal digits with white space around them, nothing else.
bool RevisionOfText(const std::string& text, std::int32_t& revision) {
    const std::size_t first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string::npos) return false;
    const std::size_t last = text.find_last_not_of(" \t\r\n\f");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // from_chars would accept a minus sign, so the first character must be a digit. " 4 " gives 4;
    // "-3" is refused here, "4 0" because reading stops at the blank before end, and "99999999999"
    // because it overflows. revision is written on success alone.
    if (*begin < '0' || *begin > '9') return false;
    std::int32_t value = 0;
    const auto [at, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || at != end) return false;
    revision = value;
    return true;
}

int GetSecurityHandlerRevision(const PDFDocumentRequest* request, std::int32_t* revision) {
    if (request == nullptr || revision == nullptr) return kErrNullArgument;
    // Although no password is used to open the document here, their lengths are still checked with
    // the rest of the request.
    int rc = CheckDocumentRequest(request, false);
    if (rc != lv::kOk) return rc;
    LibraryDocument document;
    rc = document.OpenWithoutSecurity(SourceStream(request->document));
    if (rc != lv::kOk) return rc;
    PDBaseObj* encrypt = document.Get()->GetTrailerValue("Encrypt");
    // Returns with *revision unchanged; past this point it is 0 unless a revision can be read.
    if (encrypt == nullptr || encrypt->GetType() == PDBTypeNull) return kErrNotEncrypted;
    *revision = 0;
    PDBaseObj* r = Get(encrypt, "R");
    // A real /R is refused with the others: no writer of the Standard handler writes one.
    if (PDBInt* value = AsInt(r)) {
        *revision = value->GetValue();
        return lv::kOk;
    }
    // Falls back to an /R written as a string, so "(4)" is read like 4. A text that is no plain
    // number leaves *revision at 0.
    if (PDBString* text = AsString(r); text != nullptr && RevisionOfText(StringBytes(*text), *revision)) return lv::kOk;
    return lv::kErrBadRevision;
}

int GetStreamOffset(const PDFDocumentRequestEx3* request, std::int32_t objectNumber, std::int32_t generation,
                    std::uint64_t* offset) {
    if (request == nullptr || offset == nullptr) return kErrNullArgument;
    LibraryDocument document;
    const int rc = ReadDocument(request, document);
    if (rc != lv::kOk) return rc;
    // Checked after the document is read, so an unreadable document is reported ahead of a bad
    // number. Object 0 heads the free list in a PDF cross-reference table, and 65535 is the
    // highest generation.
    if (objectNumber <= 0 || generation < 0 || generation > 65535) return lv::kErrBadArgument;
    PDDocEx* doc = document.Get();
    // The entry is tested before the object is fetched, so a free or unlisted object is refused by
    // its entry alone.
    const XRefEntry* entry = doc->FindNewestEntry(objectNumber, generation);
    if (entry == nullptr || (entry->type != XRefEntry::kInUse && entry->type != XRefEntry::kCompressed))
        return lv::kErrBadArgument;
    // An object from an object stream passes the entry test but cannot itself be a stream in PDF,
    // so it ends at the null test below, as does any other object that is not a stream.
    PDBStream* stream = AsStream(doc->GetObject(objectNumber, generation, false, -1));
    if (stream == nullptr) return lv::kErrBadArgument;
    *offset = stream->GetDataOffset();
    return lv::kOk;
}

// Makes sure that a field passed in by the caller ends within its 129 bytes.
bool ByteAt128IsZero(const char* text) { return text[kTextField - 1] == '\0'; }

} // namespace
} // namespace keldorpdf

using namespace keldorpdf;

extern "C" KELDORPDF_API int KELDORPDFGetOperator(const PDFDocumentRequestEx3* request, char text[129]) {
    return lv::RunCodedExport([&] {
        // text is purely an output, yet its byte 128 has to be 0 on entry, so the caller must
        // clear the buffer before the call.
        if (request == nullptr || text == nullptr || !ByteAt128IsZero(text)) return kErrNullArgument;
        return ReadInformationText(request, "Operator", text);
    });
}

extern "C" KELDORPDF_API int KELDORPDFGetCustomProperty(const PDFDocumentRequestEx3* request,
                                                        CustomProperty* property) {
    return lv::RunCodedExport([&] {
        // The name is the input here and must be terminated. The value field is not tested, since
        // ReadInformationText clears it completely before filling it.
        if (request == nullptr || property == nullptr || !ByteAt128IsZero(property->name)) return kErrNullArgument;
        const std::string name(property->name);
        return ReadInformationText(request, name.c_str(), property->value);
    });
}

extern "C" KELDORPDF_API int KELDORPDFGetImages(const PDFDocumentRequestEx3* request, PDFImageEntry* entries,
                                                uint32_t* count) {
    // The null checks are inside GetImages, so they too run within RunCodedExport.
    return lv::RunCodedExport([&] { return GetImages(request, entries, count); });
}

extern "C" KELDORPDF_API int KELDORPDFGetLatestSigFieldInfoEx3(const PDFDocumentRequestEx3* request,
                                                               SigFieldInfoEx3* out) {
    return lv::RunCodedExport([&] { return GetLatestSigFieldInfo(request, out); });
}

extern "C" KELDORPDF_API int KELDORPDFGetSecurityHandlerRevision(const PDFDocumentRequest* request, int32_t* revision) {
    return lv::RunCodedExport([&] { return GetSecurityHandlerRevision(request, revision); });
}

extern "C" KELDORPDF_API int KELDORPDFGetStreamOffsetEx3(const PDFDocumentRequestEx3* request, int32_t objectNumber,
                                                         int32_t generation, uint64_t* offset) {
    return lv::RunCodedExport([&] { return GetStreamOffset(request, objectNumber, generation, offset); });
}
