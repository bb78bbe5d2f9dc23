// Fuzz target: the object readers on both paths and both profiles, then writing and decoding what
// they produced; and the first value read for its references alone against it read whole. The
// first byte chooses whether the document carries (stand-in) security data.
#include "CArchive.h"
#include "CMemFile.h"
#include "KELDORException.h"
#include "PDBIndirect.h"
#include "PDBStream.h"
#include "PDBaseObjManager.h"
#include "PDFReadObserver.h"
#include "PDFTokenizer.h"
#include "PDFile.h"
#include "PdfTestDocument.h"
#include "RandomInput.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void Exercise(PDBaseObj* value) {
    if (value == nullptr) return;
    PDBaseObj* plain = value;
    if (plain->GetType() == PDBTypeIndirect) plain = static_cast<PDBIndirect*>(plain)->GetValue();
    if (plain && plain->GetType() == PDBTypeStream) {
        try {
            static_cast<PDBStream*>(plain)->Decode();
        } catch (const KELDORException&) {
        }
    }
    CMemFile out;
    CArchive archive(&out, CArchive::store);
    value->Write(archive, false);
    archive.Close();
    PDBaseObj* copy = value->Clone();
    if (copy != value) delete copy;
}

void Release(PDBaseObj* value) {
    if (value && value->GetType() != PDBTypeIndirectRef) delete value;
}

void ReadAll(PdfTestDocument& doc, const std::string& bytes) {
    doc.IndexObjects();
    for (int n = 0; n < 64; ++n) {
        try {
            Exercise(doc.GetObject(n, 0, true, -1));
        } catch (const KELDORException&) {
        }
    }
    // File path from the start, value after value.
    PDFile* file = doc.GetFile();
    file->Fill(1280, 0, 0);
    for (int i = 0; i < 64 && !file->IsEOF(); ++i) {
        std::int64_t before = file->Tell();
        try {
            PDBaseObj* value = doc.GetObjectManager()->ReadObject(i % 3 == 0 ? -1 : 1, 0);
            Exercise(value);
            Release(value);
        } catch (const KELDORException&) {
        }
        if (file->Tell() == before) file->Advance(1);
    }
    // Token path over a memory copy.
    PDFTokenizer tokenizer(&doc, bytes.data(), bytes.size());
    for (int i = 0; i < 64 && !tokenizer.GetInput()->AtEnd(); ++i) {
        try {
            PDBaseObj* value = doc.GetObjectManager()->ReadObjectFromTokenizer(&tokenizer, 2, 0);
            Exercise(value);
            Release(value);
        } catch (const KELDORException&) {
            break;
        }
    }
}

struct Recorder : PDFReadObserver {
    std::string heard;
    void DuplicateKey(const std::string& key, PDBaseObj* dropped) override {
        heard += "key " + key + ";";
        AppendReferences(dropped, "/" + key, heard);
    }
    void StreamEnd(bool found) override { heard += found ? "end;" : "no end;"; }
    void TokenSplit() override { heard += "split;"; }
};

// The document the first byte asks for.
std::unique_ptr<PdfTestDocument> MakeDocument(const std::string& bytes, PDFEngineProfile profile) {
    auto doc = std::make_unique<PdfTestDocument>(bytes, profile);
    const int first = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]);
    if (const int revision = first % 3 == 1 ? 4 : first % 3 == 2 ? 6 : 0)
        doc->SetSecurity(std::make_unique<FakeSecurity>(revision, (first & 4) != 0));
    return doc;
}

// The first value on one path, in a document of its own (a stream in memory takes the next free
// number): its references, what the observer heard, the failure, where the file cursor ends.
std::string FirstValue(const std::string& bytes, PDFEngineProfile profile, bool tokens, bool referencesOnly) {
    const std::unique_ptr<PdfTestDocument> made = MakeDocument(bytes, profile);
    PdfTestDocument& doc = *made;
    PDBaseObjManager* manager = doc.GetObjectManager();
    Recorder recorder;
    PDBaseObjManager::ObserverScope observe(manager, &recorder);
    PDBaseObjManager::ReferencesOnlyScope only(manager, referencesOnly);
    std::string out;
    try {
        PDBaseObj* value = nullptr;
        if (tokens) {
            PDFTokenizer tokenizer(&doc, bytes.data(), bytes.size());
            value = manager->ReadObjectFromTokenizer(&tokenizer, 2, 0);
        } else {
            doc.GetFile()->Fill(1280, 0, 0);
            value = manager->ReadObject(1, 0);
            out += "at " + std::to_string(doc.GetFile()->Tell()) + ";";
        }
        AppendReferences(value, "", out);
        Release(value);
    } catch (const KELDORException& e) {
        out += "fails " + e.GetText();
    }
    return out + "|" + recorder.heard;
}

// A reading for references alone finds what the whole reading finds, on both paths.
void CompareReferences(const std::string& bytes, PDFEngineProfile profile) {
    for (bool tokens : {false, true})
        if (FirstValue(bytes, profile, tokens, true) != FirstValue(bytes, profile, tokens, false)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) return 0;
    PDBStream::SetDefaultMaxDecodedLength(4u << 20);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn}) {
        CompareReferences(bytes, profile);
        ReadAll(*MakeDocument(bytes, profile), bytes);
    }
    return 0;
}
