/*
 * Decides whether a form in a saved document draws the same as one of the built-in mark pictures.
 * Both sides are turned into text by FormText through FormPieces: a picture from its first page, a
 * candidate from its form stream. The picture texts are built once, on first use, and kept for
 * later calls. A candidate matches only when its text equals a picture's text exactly, so a change
 * to what FormText writes has to apply to both sides alike.
 */
#include "ResultMarkForms.h"

#include "ChangeRuleSupport.h"

#include "KELDORException.h"
#include "LVException.h"
#include "PDBArray.h"
#include "PDBBool.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDFDocumentFile.h"
#include "PDRPageTree.h"

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace changerules;

// A mark is a few kilobytes; anything far larger is not one, and is not read to the end.
constexpr std::size_t kMaxText = 1u << 20;
// Limits the recursion of FormText::Value, so deeply nested objects end in a refusal instead of
// exhausting the stack.
constexpr int kMaxDepth = 32;

// Writes a value as comparable text: the same drawing gives the same text whatever object numbers,
// filters or direct/indirect forms its document uses. A reference reached again is written by the
// order in which it was first reached, so shared objects and cycles compare too.
class FormText {
public:
    using Reader = std::function<PDBaseObj*(PDBIndirectRef*)>;
    // The reader decides what a reference leads to: the pictures resolve it in their own document,
    // a candidate looks only among the objects the update adds.
    explicit FormText(Reader read) : m_read(std::move(read)) {}

    // Appends the text of one value and recurses into containers. False means the value cannot be
    // compared (too deep, too long, unreadable or of an unknown type), and the text written so far
    // must not be used.
    bool Value(PDBaseObj* v, int depth = 0) {
        if (depth > kMaxDepth || m_text.size() > kMaxText) return false;
        if (v == nullptr) return Put("n");
        if (v->GetType() == PDBTypeIndirect) return Value(static_cast<PDBIndirect*>(v)->GetValue(), depth + 1);
        switch (v->GetType()) {
        case PDBTypeNull:
            return Put("n");
        case PDBTypeBool:
            return Put(static_cast<PDBBool*>(v)->GetValue() ? "t" : "f");
        case PDBTypeInt:
        case PDBTypeReal: {
            char text[40];
            // Integers and reals share one form, so 1 and 1.0 both give "#1;". Nine significant
            // digits are kept, so differences beyond them do not count.
            std::snprintf(text, sizeof text, "#%.9g;", static_cast<PDBNumber*>(v)->GetReal());
            return Put(text);
        }
        case PDBTypeName:
            return Bytes("/", static_cast<PDBName*>(v)->GetName());
        case PDBTypeString:
            return Bytes("(", static_cast<PDBString*>(v)->GetText());
        case PDBTypeIndirectRef: {
            auto* ref = static_cast<PDBIndirectRef*>(v);
            // The number is the count of references met before: the first gives "@0=" and its
            // value, a second "@1=", and a return to the first just "@0". The entry is made before
            // the target is read, which is what ends a cycle.
            const auto [at, added] =
                m_refs.try_emplace({ref->GetRefObjNum(), ref->GetRefGeneration()}, static_cast<int>(m_refs.size()));
            Put("@" + std::to_string(at->second));
            if (!added) return true;
            PDBaseObj* target = m_read(ref);
            // A null from the reader fails the whole text; for a candidate this is how a nested
            // reference to an object the update did not add is refused.
            return target != nullptr && Put("=") && Value(target, depth + 1);
        }
        case PDBTypeArray: {
            auto* a = static_cast<PDBArray*>(v);
            // The count stands in front so that arrays of different lengths differ from the start.
            // The result of Put can be passed over here because Value tests the size again on
            // entry and the closing Put reports it.
            Put("[" + std::to_string(a->GetCount()) + ":");
            for (std::size_t i = 0; i < a->GetCount(); ++i)
                if (!Value(a->GetRawAt(i), depth + 1)) return false;
            return Put("]");
        }
        case PDBTypeDict:
            return Dict(static_cast<PDBDict*>(v), depth);
        case PDBTypeStream: {
            auto* s = static_cast<PDBStream*>(v);
            // The dictionary is written without its storage keys and the data is written decoded,
            // so the same content compressed on one side and plain on the other compares equal.
            if (s->GetDict() == nullptr || !Dict(s->GetDict(), depth)) return false;
            std::string data;
            return Decoded(s, data) && Bytes("S", data);
        }
        default:
            return false;
        }
    }

    // A stream's data as its filter gives them; false when they cannot be decoded.
    static bool Decoded(PDBStream* s, std::string& data) {
        // A stream that inflates past what any mark holds is no mark: stop it early.
        struct Cap {
            // The destructor sets the limit back to 0 on each way out, exceptions included, so it
            // does not stay on a stream object that belongs to the document.
            PDBStream* s;
            ~Cap() { s->SetMaxDecodedLength(0); }
        } cap{s};
        // One byte more than is accepted, so data cut off at the limit would still fail the size
        // test below instead of passing as a complete stream.
        s->SetMaxDecodedLength(kMaxText + 1);
        try {
            if (s->GetRawLength() > kMaxText) return false;
            s->Decode();
            // Copied before FreeDecoded, since the pointer refers to the stream's own decoded
            // buffer.
            data.assign(reinterpret_cast<const char*>(s->GetDecodedData()), s->GetDecodedLength());
            s->FreeDecoded();
            return data.size() <= kMaxText;
        } catch (const KELDORException&) {
            return false;
        } catch (const LVException&) {
            return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    bool Put(const std::string& s) {
        m_text += s;
        return m_text.size() <= kMaxText;
    }
    // The length in front keeps neighbouring values apart whatever bytes they hold: the name Type
    // becomes "/4:Type", so a string containing such text cannot pass for separate values.
    bool Bytes(const char* tag, const std::string& s) { return Put(tag + std::to_string(s.size()) + ":" + s); }
    // The value a reference names, or the value itself: a form's resources and group are copied
    // as direct dictionaries from the page's, which may be indirect.
    PDBaseObj* Direct(PDBaseObj* v) {
        // A reference followed here is not entered in m_refs. The numbering inside therefore
        // starts the same whether the dictionary was stored directly or behind a reference.
        if (v != nullptr && v->GetType() == PDBTypeIndirectRef) return m_read(static_cast<PDBIndirectRef*>(v));
        return v;
    }
    const std::string& Text() const { return m_text; }

private:
    bool Dict(PDBDict* d, int depth) {
        Put("<");
        for (const auto& [key, stored] : d->GetEntries()) {
            // How a stream is stored is not what it draws.
            if (key == "Length" || key == "Filter" || key == "DecodeParms" || key == "DL") continue;
            if (!Bytes("/", key) || !Value(stored, depth + 1)) return false;
        }
        return Put(">");
    }

    Reader m_read;
    std::string m_text;
    std::map<std::pair<int, int>, int> m_refs;
};

// The form's pieces, in the order both sides write them.
bool FormPieces(FormText& out, PDBaseObj* box, PDBaseObj* group, PDBaseObj* resources, const std::string& content) {
    // One FormText takes all pieces, so reference numbers run on from box to group to resources;
    // changing the order on one side would change the numbers. A missing piece is written as "n",
    // not treated as a failure.
    return out.Put("B") && out.Value(out.Direct(box)) && out.Put("G") && out.Value(out.Direct(group)) && out.Put("R") &&
           out.Value(out.Direct(resources)) && out.Bytes("C", content);
}

// Gives the text of the document's first page as if it were a form, or an empty string when the
// page, a content stream or a value cannot be read. The first kid is taken as the page itself,
// without descending into nested page nodes.
std::string PageFormText(PDDocEx* doc) {
    PDBDict* root = AsDict(doc->GetTrailerValue("Root"));
    PDBDict* pages = root != nullptr ? AsDict(root->GetValue("Pages")) : nullptr;
    PDBArray* kids = pages != nullptr ? AsArray(pages->GetValue("Kids")) : nullptr;
    PDBDict* page = kids != nullptr && kids->GetCount() != 0 ? AsDict(kids->GetAt(0)) : nullptr;
    if (page == nullptr) return std::string();
    PDRPage role(page, 0);
    // The host joins a page's content streams with a line end between them where one is missing.
    std::string content;
    std::vector<PDBStream*> streams;
    PDBaseObj* contents = page->GetValue("Contents");
    if (contents != nullptr && contents->GetType() == PDBTypeStream)
        streams.push_back(static_cast<PDBStream*>(contents));
    if (PDBArray* list = AsArray(contents))
        for (std::size_t i = 0; i < list->GetCount(); ++i) {
            PDBaseObj* s = list->GetAt(i);
            if (s == nullptr || s->GetType() != PDBTypeStream) return std::string();
            streams.push_back(static_cast<PDBStream*>(s));
        }
    for (PDBStream* s : streams) {
        // Streams "q" and "Q" become "q\nQ"; a stream already ending in a line feed gets no second
        // one, and nothing is put before the first data.
        if (!content.empty() && content.back() != '\n') content += '\n';
        std::string data;
        if (!FormText::Decoded(s, data)) return std::string();
        content += data;
    }
    // TrimBox is looked up on the page alone because PDF does not let it be inherited, while
    // CropBox and MediaBox may come from a parent node.
    PDBaseObj* box = page->GetValue("TrimBox");
    if (box == nullptr) box = role.GetInheritedValue("CropBox");
    if (box == nullptr) box = role.GetInheritedValue("MediaBox");
    FormText out([](PDBIndirectRef* ref) { return ref->Resolve(-1); });
    if (!FormPieces(out, box, page->GetValue("Group"), role.GetInheritedValue("Resources"), content))
        return std::string();
    return out.Text();
}

// call_once lets several threads ask at the same time while the list is built a single time.
// Pictures that give no text are left out, so positions here need not match those in
// kResultMarkPictures.
const std::vector<std::string>& MarkTexts() {
    static std::vector<std::string> texts;
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t i = 0; i < kResultMarkPictureCount; ++i) {
            std::string text = ResultMarkFormText(kResultMarkPictures[i]);
            if (!text.empty()) texts.push_back(std::move(text));
        }
    });
    return texts;
}

} // namespace

std::string ResultMarkFormText(const ResultMarkPicture& picture) {
    try {
        PDFDocumentFile file;
        // The document lives only as long as this local file object, which is why the result is a
        // string of its own and not a pointer into it.
        if (file.OpenBytes(picture.bytes, picture.size) != 1 || file.GetDocument() == nullptr) return std::string();
        return PageFormText(file.GetDocument());
    } catch (const KELDORException&) {
    } catch (const LVException&) {
    } catch (const std::bad_alloc&) {
    }
    return std::string();
}

// Runs the cheap tests first (reference, new object, form type, known keys) and decodes and
// compares only what is left. Exceptions raised by the caller's reader pass through.
bool IsNewResultMarkForm(PDBaseObj* stored, const NewObjectReader& readNewObject) {
    if (stored == nullptr || stored->GetType() != PDBTypeIndirectRef) return false;
    const std::vector<std::string>& marks = MarkTexts();
    // Only objects the update adds: a mark never shares what the document held before.
    auto readNew = [&](PDBIndirectRef* ref) -> PDBaseObj* {
        PDBaseObj* v = readNewObject(ref->GetRefObjNum(), ref->GetRefGeneration());
        // The reader may hand over the indirect wrapper or the bare value; the wrapper is removed
        // so that the type test below sees the stream itself.
        return v != nullptr && v->GetType() == PDBTypeIndirect ? static_cast<PDBIndirect*>(v)->GetValue() : v;
    };
    PDBaseObj* value = readNew(static_cast<PDBIndirectRef*>(stored));
    if (value == nullptr || value->GetType() != PDBTypeStream) return false;
    auto* form = static_cast<PDBStream*>(value);
    PDBDict* dict = form->GetDict();
    if (dict == nullptr || !IsName(dict->GetValue("Type"), "XObject") || !IsName(dict->GetValue("Subtype"), "Form"))
        return false;
    static const std::set<std::string, std::less<>> kept{"Type",  "Subtype", "BBox",   "Resources",
                                                         "Group", "Length",  "Filter", "DecodeParms"};
    // The text covers only box, group, resources and content. Another key, such as Matrix, could
    // change what is drawn without showing in the text, so its presence alone refuses the form.
    for (const auto& entry : dict->GetEntries())
        if (kept.count(entry.first) == 0) return false;
    std::string content;
    if (!FormText::Decoded(form, content)) return false;
    FormText out(readNew);
    if (!FormPieces(out, dict->GetValue("BBox", true), dict->GetValue("Group", true), dict->GetValue("Resources", true),
                    content))
        return false;
    for (const std::string& mark : marks)
        if (out.Text() == mark) return true;
    return false;
}
