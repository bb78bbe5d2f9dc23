// Fuzz target: the file lexer and the token reader, over both engine profiles.
#include "KELDORException.h"
#include "PDFContext.h"
#include "PDFNumberText.h"
#include "PDFTokenizer.h"
#include "PDFile.h"
#include "PdfTestDocument.h"

#include <cstdint>
#include <string>

namespace {

// The type the context detects at the cursor picks which reader runs there. Results are dropped,
// since only the reading itself is exercised, and a KELDORException ends one step, not the loop.
void LexFile(PdfTestDocument& doc) {
    PDFContext* context = doc.GetContext();
    PDFile* file = doc.GetFile();
    file->Fill(1280, 0, 0);
    // The cap bounds the work: input that yields one byte per step is left after 20000 bytes,
    // though up to 262144 are accepted.
    for (int steps = 0; steps < 20000 && !context->IsEOF(); ++steps) {
        std::int64_t before = file->Tell();
        try {
            switch (context->DetectObjectType()) {
            case PDBTypeInt:
            case PDBTypeIndirectRef:
                context->ReadUInt64(nullptr, true);
                context->ReadInt64(nullptr, true);
                break;
            case PDBTypeReal:
                context->ReadLongNumberText(nullptr, false);
                if (context->LookingAt(".")) file->Advance(1);
                context->ReadNumberText(nullptr, true);
                break;
            case PDBTypeNull:
                context->ExpectKeyword("null");
                break;
            case PDBTypeDict:
                context->ExpectKeyword("<<");
                break;
            default:
                context->SkipWhitespace();
                // Steps 0, 64, 128 and so on may search, and only if they land in this branch, so
                // at most 313 searches run per call.
                if (steps % 64 == 0) context->FindInWindow("startxref");
                break;
            }
        } catch (const KELDORException&) {
        }
        // A step that threw or matched nothing can leave the cursor in place; without this push
        // the same bytes would be tried until the cap.
        if (file->Tell() == before) file->Advance(1);
    }
    file->Fill(100, -100, 2);
    context->SkipWhitespace();
}

// Stops at the end token, at the cap or at the first exception; unlike LexFile, nothing here
// forces the input past a failure.
void Tokenize(PDFTokenizer& tokenizer) {
    for (int steps = 0; steps < 20000; ++steps) {
        try {
            int kind = tokenizer.NextToken();
            if (kind == PDFTokenizer::kEnd) break;
            if (kind == PDFTokenizer::kRegular) {
                std::string error;
                ParseInt64Text(tokenizer.GetToken(), static_cast<std::size_t>(tokenizer.GetTokenLength()), &error);
                ParseInt32Text(tokenizer.GetToken(), static_cast<std::size_t>(tokenizer.GetTokenLength()), &error);
                tokenizer.TokenEquals("null");
            }
            tokenizer.MatchKeyword(">>");
        } catch (const KELDORException&) {
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn}) {
        PdfTestDocument doc(bytes, profile);
        LexFile(doc);
        PDFTokenizer memory(&doc, bytes.data(), bytes.size());
        Tokenize(memory);
        // LexFile has moved the file's cursor, so the window is filled again before the second
        // tokenizer, which is given no memory buffer.
        doc.GetFile()->Fill(4096, 0, 0);
        PDFTokenizer overFile(&doc);
        Tokenize(overFile);
    }
    return 0;
}
