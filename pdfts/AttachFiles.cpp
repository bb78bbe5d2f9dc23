// The objects of embedded files: a new /Names /EmbeddedFiles name tree with one file
// specification and one compressed embedded-file stream per file, for a document that has none.
#include "DocumentOperations.h"

#include "BinaryTextConverter.h"
#include "KELDORException.h"
#include "LVDateAndTimeFormat.h"
#include "LVResultCodes.h"
#include "LibraryTimeText.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDDocEx.h"
#include "PdfValueAccess.h"

#include <memory>

namespace keldorpdf {
namespace {

// Two hex digits for each byte. Results go to SetString or SetData with a last argument of true,
// while plain text such as the dates goes with false; the flag has to match the form of the text.
std::string Hex(const std::string& bytes) {
    return lvhex::Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The value numbered in the document, answered as its reference.
template <typename T>
PDBIndirectRef* Numbered(PDDocEx* document, std::unique_ptr<T>& value) {
    // Ownership moves to the document only once AddObject has answered a definition. On null, or
    // if the call itself throws, value still owns the object and frees it; releasing earlier would
    // leak it on those paths.
    PDBIndirect* definition = document->AddObject(value.get());
    if (definition == nullptr) throw KELDORPDFNoMemoryException();
    value.release();
    return document->GetReference(definition);
}

PDBIndirectRef* EmbeddedFileStream(PDDocEx* document, const AttachedFile& file, std::int64_t now, int offset) {
    // The checksum, like /Size and /DL below, describes the content before compression, so a
    // reader can test the file after inflating it. The compressed length goes only to the stream
    // constructor.
    const std::string md5 = Hex(Md5Of(file.content));
    auto params = std::make_unique<PDBDict>(document);
    params->SetString("CheckSum", md5.data(), md5.size(), true);
    const std::string created = PdfDateText(now, offset);
    params->SetString("CreationDate", created.data(), created.size(), false);
    const std::string modified = PdfDateText(static_cast<std::int64_t>(file.modified), offset);
    params->SetString("ModDate", modified.data(), modified.size(), false);
    params->SetValue("Size", new PDBInt(document, file.content.size(), true));
    auto dictionary = std::make_unique<PDBDict>(document);
    dictionary->SetName("Type", "EmbeddedFile");
    dictionary->SetValue("Params", params.release());
    if (!file.mimeType.empty()) dictionary->SetName("Subtype", file.mimeType);
    dictionary->SetValue("DL", new PDBInt(document, file.content.size(), true));
    dictionary->SetName("Filter", "FlateDecode");
    const std::string packed = Deflate(file.content);
    // The dictionary is released only after the stream has been built around it. If the
    // constructor throws, the unique_ptr still frees the dictionary.
    auto stream = std::make_unique<PDBStream>(document, dictionary.get(), packed.data(), packed.size());
    dictionary.release();
    return Numbered(document, stream);
}

PDBIndirectRef* FileSpecification(PDDocEx* document, const AttachedFile& file, PDBIndirectRef* stream) {
    auto spec = std::make_unique<PDBDict>(document);
    spec->SetName("Type", "Filespec");
    spec->SetString("Desc", "", 0, false);
    const std::string name = Hex(file.name);
    spec->SetString("F", name.data(), name.size(), true);
    const std::string unicode = Hex(file.utf16Name);
    spec->SetString("UF", unicode.data(), unicode.size(), true);
    auto ef = std::make_unique<PDBDict>(document);
    ef->SetValue("F", stream);
    spec->SetValue("EF", ef.release());
    return Numbered(document, spec);
}

// A page's /Annots holds a file attachment annotation.
bool HasFileAttachment(PDBDict* page) {
    // Without an array here annots is null and the loop ends at once, so the page counts as having
    // no attachment. An annotation counts only when its type, its subtype and a dictionary /FS all
    // match.
    PDBArray* annots = AsArray(page->GetValue("Annots"));
    for (std::size_t i = 0; annots != nullptr && i < annots->GetCount(); ++i) {
        PDBaseObj* annot = annots->GetAt(i);
        if (NameIs(Get(annot, "Type"), "Annot") && NameIs(Get(annot, "Subtype"), "FileAttachment") &&
            AsDict(Get(annot, "FS")) != nullptr)
            return true;
    }
    return false;
}

// Walks the page tree depth first and stops at the first hit. Levels 0 to 64 are read and level 65
// throws, which ends a /Kids chain that leads back to itself. Nodes whose /Type is neither Pages
// nor Page are passed over.
bool TreeHasFileAttachment(PDBArray* kids, int depth) {
    if (depth > 64) throw KELDORPDFException("kids does not exist");
    for (std::size_t i = 0; i < kids->GetCount(); ++i) {
        PDBDict* node = AsDict(kids->GetAt(i));
        if (node == nullptr) continue;
        if (NameIs(node->GetValue("Type"), "Pages")) {
            if (PDBArray* inner = AsArray(node->GetValue("Kids"));
                inner != nullptr && TreeHasFileAttachment(inner, depth + 1))
                return true;
        } else if (NameIs(node->GetValue("Type"), "Page") && HasFileAttachment(node)) {
            return true;
        }
    }
    return false;
}

bool IsNull(PDBaseObj* value) { return value == nullptr || value->GetType() == PDBTypeNull; }

[[noreturn]] void RefuseAttach() { throw KELDORException("Can not attach file.", lv::kErrCannotAttach); }

} // namespace

// Reads only, and has to pass before AddEmbeddedFiles runs, because that function sets
// /EmbeddedFiles without looking for an old one. The order of the tests decides which error a
// document with several obstacles gets: encryption first, then form, names, pages and version.
void CheckAttachable(PDDocEx* document) {
    PDBaseObj* encrypt = document->GetTrailerValue("Encrypt");
    if (!IsNull(encrypt)) {
        if (AsDict(encrypt) != nullptr) RefuseAttach();
        throw KELDORPDFException("Encrypt must be dict.");
    }
    PDBDict* catalog = AsDict(document->GetTrailerValue("Root"));
    if (catalog == nullptr) throw KELDORPDFException("Could not find Root dictionary.");
    if (PDBDict* form = AsDict(catalog->GetValue("AcroForm"))) {
        if (AsArray(form->GetValue("Fields")) == nullptr)
            throw KELDORPDFException("Missing Field entry in AcroForm dictionary.");
        PDBaseObj* flags = form->GetValue("SigFlags");
        if (!IsNull(flags)) {
            // The integer's value is not looked at: 0 refuses the document just as 3 does. Only an
            // absent or null entry lets it through.
            if (AsInt(flags) != nullptr) RefuseAttach();
            throw KELDORPDFException("SigFlags must be int.");
        }
    }
    PDBaseObj* names = catalog->GetValue("Names");
    if (!IsNull(names)) {
        if (AsDict(names) == nullptr) throw KELDORPDFException("Names must be dict.");
        // A new tree would drop the files already embedded.
        if (!IsNull(AsDict(names)->GetValue("EmbeddedFiles"))) RefuseAttach();
    }
    PDBDict* pages = AsDict(catalog->GetValue("Pages"));
    if (pages == nullptr) throw KELDORPDFException("pages does not exist");
    PDBArray* kids = AsArray(pages->GetValue("Kids"));
    if (kids == nullptr) throw KELDORPDFException("kids does not exist");
    if (TreeHasFileAttachment(kids, 0)) RefuseAttach();
    PDBaseObj* version = catalog->GetValue("Version");
    if (!IsNull(version) && AsName(version) == nullptr)
        throw KELDORPDFException("version object is not the type of name.");
}

// Builds bottom up, since each object needs the reference of the one below: stream, file
// specification, tree, then the catalog's /Names. The tree's array holds key and specification in
// turn, in the order of files, so two files give four entries.
void AddEmbeddedFiles(PDDocEx* document, const std::vector<AttachedFile>& files, std::int64_t now) {
    // Whatever KELDORException or bad_alloc comes from the steps below, the missing root included,
    // leaves here as kErrNoMemory. Objects numbered before the failure are not taken back.
    try {
        PDBDict* catalog = AsDict(document->GetTrailerValue("Root"));
        if (catalog == nullptr) throw KELDORPDFException("bad root");
        const int offset = LVTimeUtil::GetSystemUtcOffset();
        auto names = std::make_unique<PDBArray>(document);
        for (const AttachedFile& file : files) {
            PDBIndirectRef* stream = EmbeddedFileStream(document, file, now, offset);
            PDBIndirectRef* spec = FileSpecification(document, file, stream);
            const std::string unicode = Hex(file.utf16Name);
            auto key = std::make_unique<PDBString>(document);
            key->SetData(unicode.data(), unicode.size(), true);
            names->Append(key.release());
            names->Append(spec);
        }
        auto tree = std::make_unique<PDBDict>(document);
        tree->SetValue("Names", names.release());
        // The catalog is touched only after all files and the tree are numbered, so a failure up
        // to here leaves no half-filled tree linked in the document.
        PDBIndirectRef* treeReference = Numbered(document, tree);
        if (PDBDict* existing = AsDict(catalog->GetValue("Names"))) {
            existing->SetValue("EmbeddedFiles", treeReference);
        } else {
            auto created = std::make_unique<PDBDict>(document);
            created->SetValue("EmbeddedFiles", treeReference);
            catalog->SetValue("Names", Numbered(document, created));
        }
    } catch (const KELDORException&) {
        throw KELDORException("no memory", lv::kErrNoMemory);
    } catch (const std::bad_alloc&) {
        throw KELDORException("no memory", lv::kErrNoMemory);
    }
}

} // namespace keldorpdf
