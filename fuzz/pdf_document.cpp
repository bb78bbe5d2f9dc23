// Fuzz target: opening a whole document from arbitrary bytes. The library profile reads a memory
// file through PDDocExReader, the plug-in profile the host's file (PDFDocumentFile), both with an
// empty password; what opens is then walked as the stamping and verification code walks it:
// trailers, pages, signatures, every entry of every revision and the streams they hold. The
// legacy cross-reference reader reads the same file through the host's file functions.
#include "CFile.h"
#include "FuzzTempFile.h"
#include "HostApi.h"
#include "KELDORException.h"
#include "LVException.h"
#include "PDBStream.h"
#include "PDDocEx.h"
#include "PDDocExReader.h"
#include "PDFContext.h"
#include "PDFDocumentFile.h"
#include "PDFXRefReaderSDK.h"
#include "PDFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxObjects = 64;
constexpr int kMaxPages = 8;

void Decode(PDBaseObj* value) {
    if (value != nullptr && value->GetType() == PDBTypeStream) static_cast<PDBStream*>(value)->Decode();
}

void Walk(PDDocEx* doc) {
    doc->GetHeaderOffset();
    const int revisions = doc->GetRevisionCount();
    for (const char* key : {"Root", "Info", "Encrypt", "ID"}) {
        try {
            doc->GetTrailerValue(key);
        } catch (const KELDORException&) {
        }
    }
    try {
        doc->HasSignatures();
    } catch (const KELDORException&) {
    }
    try {
        const int pages = doc->GetPageCount();
        for (int i = 0; i < std::min(pages, kMaxPages); ++i) {
            int rotation = 0;
            doc->GetPage(i, &rotation);
        }
        doc->GetPage(-1);
    } catch (const KELDORException&) {
    }

    XRefEntrySet entries;
    doc->CollectAllEntries(entries);
    int count = 0;
    for (const XRefEntry& e : entries) {
        if (++count > kMaxObjects) break;
        try {
            Decode(doc->GetObject(e.objectNumber, e.generation, false, -1));
        } catch (const KELDORException&) {
        }
        try {
            Decode(doc->GetObjectDefinedIn(e.objectNumber, e.generation, false, e.revision));
        } catch (const KELDORException&) {
        }
        if (count <= kMaxPages) {
            try {
                doc->GetPageIndex(e.objectNumber, e.generation);
            } catch (const KELDORException&) {
            }
        }
    }
    for (int revision : {-1, 0, revisions - 1}) {
        XRefEntrySet before, after;
        XRefEntryRevisionMap map;
        doc->CollectEntriesBefore(revision, before, true);
        doc->CollectEntriesAfter(revision, after, false);
        doc->CollectEntryRevisionsAfter(revision, map, true);
    }
}

void OpenLibrary(const std::string& bytes) {
    CMemFile memory(1024);
    if (!bytes.empty()) memory.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    memory.SeekToBegin();
    // The library context owns its PDFile; a document that was made owns the context.
    auto* context = new PDFContext(new PDFile(&memory, 1280), PDFEngineProfile::Library);
    PDDocExPassword password;
    PDDocExReader reader(context, password);
    PDDocEx* doc = nullptr;
    bool created = false;
    int rc = 0;
    try {
        rc = reader.Open(&doc, password, 0, &created);
    } catch (const KELDORException&) {
        if (!created) delete context;
        return;
    }
    if (rc != 1) {
        if (!created) delete context;
        return;
    }
    try {
        Walk(doc);
    } catch (const KELDORException&) {
    }
    delete doc;
}

void OpenPlugIn(const std::string& path) {
    PDFDocumentFile file;
    try {
        if (file.Open(path, PDDocExPassword(), PDFEngineProfile::PlugIn) == 1) Walk(file.GetDocument());
    } catch (const KELDORException&) {
    }
}

void ReadLegacyChain(const std::string& path) {
    host::FileHandle file = host::FileOpen(path.c_str(), "r");
    if (file == nullptr) std::abort();
    try {
        PDFXRefReaderSDK reader;
        reader.SetFile(file);
        PDFXRefManager manager;
        reader.ReadXRefChain(manager);
        for (int n = 0; n < kMaxObjects; ++n) {
            std::uint64_t offset = 0;
            manager.FindObjectOffset(n, -1, offset);
            manager.FindObjectOffset(n, 0, offset);
        }
    } catch (const LVException&) {
    }
    host::FileClose(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 128 * 1024) return 0;
    PDBStream::SetDefaultMaxDecodedLength(4u << 20);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    OpenLibrary(bytes);
    const std::string& path = FuzzTempFile::Write(bytes);
    OpenPlugIn(path);
    ReadLegacyChain(path);
    return 0;
}
