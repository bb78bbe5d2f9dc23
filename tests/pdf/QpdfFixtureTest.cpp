// Files written by an outside tool (qpdf): its cross-reference stream (Flate with the PNG Up
// predictor) and its object stream read through the token path and decoded by the engine.
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDFNumberText.h"
#include "PdfTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// Makes a small PDF with the qpdf command and follows it the way a reader opens a file: from
// startxref to the cross-reference stream, from its rows to the object stream, and from there to
// the catalog. MakeWithQpdf lets qpdf write to a temporary file and gives back its bytes, or an
// empty string when the tool, the file or the command fails, on which the test is skipped.
// ReadObjectAt steps over an object's header and reads its value, for both streams. The walk is
// made once per engine profile.
std::string MakeWithQpdf(const std::string& arguments) {
    if (std::system("qpdf --version > /dev/null 2>&1") != 0) return std::string();
    char path[] = "/tmp/lvqpdffixtureXXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) return std::string();
    ::close(fd);
    std::string command = "qpdf " + arguments + " " + path + " > /dev/null 2>&1";
    std::string bytes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ::unlink(path);
    return bytes;
}

// Reads "n g obj" with the token reader at offset and then the object's value.
ValuePtr ReadObjectAt(PdfTestDocument& doc, std::int64_t offset, int* objNum) {
    // Fill sets the cursor from which the tokenizer below starts, so it has to come first.
    doc.GetFile()->Fill(4096, offset, 0);
    PDFTokenizer tokenizer(&doc);
    EXPECT_EQ(tokenizer.NextToken(), PDFTokenizer::kRegular);
    *objNum = ParseInt32OrThrow(tokenizer.GetToken(), static_cast<std::size_t>(tokenizer.GetTokenLength()));
    // The generation is stepped over, not checked; 0 is passed on below.
    tokenizer.NextToken();
    EXPECT_EQ(tokenizer.NextToken(), PDFTokenizer::kRegular);
    EXPECT_TRUE(tokenizer.TokenEquals("obj"));
    return ValuePtr(doc.GetObjectManager()->ReadObjectFromTokenizer(&tokenizer, *objNum, 0));
}

int IntOf(PDBDict* dict, const char* key) { return static_cast<PDBInt*>(dict->GetValue(key))->GetValue(); }

TEST(QpdfFixture, CrossReferenceAndObjectStreamsDecode) {
    std::string bytes = MakeWithQpdf("--empty --object-streams=generate");
    if (bytes.empty()) GTEST_SKIP() << "qpdf is not available";
    std::size_t at = bytes.rfind("startxref");
    ASSERT_NE(at, std::string::npos);
    // 10 skips the 9 letters of "startxref" and one end-of-line byte; atoll passes over further
    // white-space.
    std::int64_t xrefOffset = std::atoll(bytes.c_str() + at + 10);

    for (PDFEngineProfile profile : {PDFEngineProfile::PlugIn, PDFEngineProfile::Library}) {
        PdfTestDocument doc(bytes, profile);
        int objNum = 0;
        ValuePtr xref = ReadObjectAt(doc, xrefOffset, &objNum);
        ASSERT_TRUE(xref);
        ASSERT_EQ(xref->GetType(), PDBTypeStream);
        auto* stream = static_cast<PDBStream*>(xref.get());
        EXPECT_TRUE(stream->IsXRef());
        PDBDict* dict = stream->GetDict();
        auto* widths = static_cast<PDBArray*>(dict->GetValue("W"));
        int rowLength = 0;
        for (std::size_t i = 0; i < widths->GetCount(); ++i)
            rowLength += static_cast<PDBInt*>(widths->GetAt(i))->GetValue();
        int size = IntOf(dict, "Size");
        // One row per object number: widths 1, 2 and 1 with a Size of 4 would give 16 bytes. The
        // tag byte that PNG prediction puts before a row is gone by then and must not be counted.
        EXPECT_EQ(stream->Decode(), static_cast<std::int64_t>(rowLength) * size);
        EXPECT_EQ(stream->GetPredictor(), 12);
        const std::uint8_t* rows = stream->GetDecodedData();
        EXPECT_EQ(rows[0], 0) << "object 0 is free";
        int w0 = static_cast<PDBInt*>(widths->GetAt(0))->GetValue();
        int w1 = static_cast<PDBInt*>(widths->GetAt(1))->GetValue();
        int compressed = 0;
        std::int64_t objectStreamOffset = -1;
        for (int entry = 1; entry < size; ++entry) {
            const std::uint8_t* row = rows + entry * rowLength;
            ASSERT_TRUE(row[0] == 1 || row[0] == 2) << "entry " << entry;
            // Fields are big-endian: bytes 1 and 44 give 1 * 256 + 44 = 300. For type 1 this is a
            // file offset, for type 2 the number of the object stream.
            std::int64_t field = 0;
            for (int k = 0; k < w1; ++k)
                field = field * 256 + row[w0 + k];
            if (row[0] == 2) ++compressed;
            // The cross-reference stream has a type 1 row for itself, which entry != objNum leaves
            // out; what remains is the object stream.
            if (row[0] == 1 && entry != objNum) objectStreamOffset = field;
        }
        EXPECT_GE(compressed, 2) << "catalog and page tree live in the object stream";
        ASSERT_GE(objectStreamOffset, 0);

        int streamNum = 0;
        ValuePtr objStm = ReadObjectAt(doc, objectStreamOffset, &streamNum);
        ASSERT_TRUE(objStm);
        ASSERT_EQ(objStm->GetType(), PDBTypeStream);
        auto* os = static_cast<PDBStream*>(objStm.get());
        EXPECT_TRUE(static_cast<PDBName*>(os->GetDict()->GetValue("Type"))->Is("ObjStm"));
        os->Decode();
        int first = IntOf(os->GetDict(), "First");
        int count = IntOf(os->GetDict(), "N");
        PDFTokenizer header(&doc, os->GetDecodedData(), static_cast<std::size_t>(os->GetDecodedLength()));
        bool sawCatalog = false;
        for (int i = 0; i < count; ++i) {
            header.NextToken();
            int num = ParseInt32OrThrow(header.GetToken(), static_cast<std::size_t>(header.GetTokenLength()));
            header.NextToken();
            int offset = ParseInt32OrThrow(header.GetToken(), static_cast<std::size_t>(header.GetTokenLength()));
            // A second tokenizer reads the value, so that the header's place in the number and
            // offset pairs is kept for the next turn.
            PDFTokenizer body(&doc, os->GetDecodedData(), static_cast<std::size_t>(os->GetDecodedLength()));
            // Offsets in the header count from First: with First 10 and offset 25 the value starts
            // at byte 35.
            body.GetInput()->Seek(first + offset, 0);
            ValuePtr value(doc.GetObjectManager()->ReadObjectFromTokenizer(&body, num, 0));
            ASSERT_TRUE(value);
            ASSERT_EQ(value->GetType(), PDBTypeDict);
            auto* type = static_cast<PDBDict*>(value.get())->GetValue("Type");
            if (type && static_cast<PDBName*>(type)->Is("Catalog")) sawCatalog = true;
        }
        EXPECT_TRUE(sawCatalog) << ProfileName(profile);
    }
}

} // namespace
