// Fuzz target: the object readers on both paths and both profiles, then writing and decoding what
// they produced. The first byte chooses whether the document carries (stand-in) security data.
#include "CArchive.h"
#include "CMemFile.h"
#include "KELDORException.h"
#include "PDBIndirect.h"
#include "PDBStream.h"
#include "PDBaseObjManager.h"
#include "PDFTokenizer.h"
#include "PDFile.h"
#include "PdfTestDocument.h"
#include "RandomInput.h"

#include <cstdint>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) return 0;
    PDBStream::SetDefaultMaxDecodedLength(4u << 20);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    int securityRevision = size > 0 ? (data[0] % 3 == 1 ? 4 : data[0] % 3 == 2 ? 6 : 0) : 0;
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn}) {
        PdfTestDocument doc(bytes, profile);
        if (securityRevision) doc.SetSecurity(std::make_unique<FakeSecurity>(securityRevision, (data[0] & 4) != 0));
        ReadAll(doc, bytes);
    }
    return 0;
}
