// Object streams as the document reads them: the members its own header parse finds.
#include "PDBDict.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDDocEx.h"
#include "PDFDocumentFile.h"
#include "PDFReadObserver.h"

#include "KELDORException.h"
#include "LVResultCodes.h"
#include "PdfFixtureBuilder.h"
#include "QpdfFixtures.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using lvtest::PdfFixtureBuilder;

namespace {

// Object streams need this kind of cross-reference, since a classic table has no entry form for an
// object held in a stream.
PdfFixtureBuilder::XRefOptions StreamXRef() {
    PdfFixtureBuilder::XRefOptions o;
    o.kind = PdfFixtureBuilder::XRefKind::Stream;
    return o;
}

// A document whose one object stream (object 4, holding object 3) carries these entries beside
// its own; only the object stream names them, the cross-reference stream behind it moves.
std::string ObjectStreamWithEntries(const std::string& entries) {
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.AddObject(3, "(held)");
    // Only object 3 is held in the stream. The catalog and page tree stay outside, so the document
    // can be opened even when the stream's filter can't be decoded.
    b.Compress(3);
    b.EndRevision(StreamXRef(), "/Root 1 0 R");
    // /First is a key of the object stream's dictionary, so this finds a place inside it; the
    // entries go in front of the key and replace nothing. EXPECT is used because the ASSERT macros
    // return without a value and do not compile in a function that returns a string.
    const std::size_t at = b.Bytes().find(" /First ");
    EXPECT_NE(at, std::string::npos);
    return lvtest::ReplaceBeforeLastXRef(b.Bytes(), at, 0, entries);
}

// Lists the members as number@index, each followed by a blank, so "2@0 3@1 " means object 2 first
// and object 3 second. Revision 0 is the newest state, and higher numbers go back in time.
std::string Members(PDDocEx* doc, int streamNumber, int revision) {
    std::string out;
    for (const PDDocEx::ObjectStreamMember& m : doc->ObjectStreamMembers(streamNumber, revision))
        out += std::to_string(m.objNum) + "@" + std::to_string(m.index) + " ";
    return out;
}

TEST(ObjectStreamMembers, TheHeadersNumbersAsEachStateDefinesTheStream) {
    lvtest::TempDir dir;
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.AddObject(3, "(three)");
    b.AddObject(4, "[4]");
    b.Compress(2);
    b.Compress(3);
    b.Compress(4);
    b.EndRevision(StreamXRef(), "/Root 1 0 R"); // object stream 5, cross-reference stream 6
    b.AddObject(3, "(three again)");
    b.AddObject(7, "(seven)");
    b.Compress(3);
    b.Compress(7);
    b.EndRevision(StreamXRef(), "/Root 1 0 R"); // object stream 8
    const std::string twoPath = dir.File("two.pdf");
    // The builder goes on after this, so two.pdf holds the first two revisions and members.pdf all
    // three.
    ASSERT_TRUE(b.WriteTo(twoPath));
    // Every object of stream 5 written again outside it: the newest state no longer uses it.
    b.AddObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.AddObject(4, "[4 again]");
    b.EndRevision(StreamXRef(), "/Root 1 0 R");
    const std::string path = dir.File("members.pdf");
    ASSERT_TRUE(b.WriteTo(path));
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn}) {
        PDFDocumentFile f;
        PDDocExPassword none;
        ASSERT_EQ(f.Open(path, none, profile), lv::kOk);
        PDDocEx* doc = f.GetDocument();
        // The list is what the stream's header says, not which members still count: object 3 is
        // listed for state 1 too, although stream 8 has replaced it by then.
        EXPECT_EQ(Members(doc, 5, 2), "2@0 3@1 4@2 ");
        EXPECT_EQ(Members(doc, 5, 1), "2@0 3@1 4@2 ") << "the older stream is still in use in the next state";
        EXPECT_EQ(Members(doc, 8, 0), "3@0 7@1 ");
        EXPECT_EQ(Members(doc, 8, 2), "") << "not yet written in the oldest state";
        // Objects 2 and 4 were rewritten outside and object 3 was replaced in stream 8, so nothing
        // in the newest state leads to stream 5 any more.
        EXPECT_EQ(doc->ObjectStreamsInUse(), std::vector<int>{8});
        PDFDocumentFile two;
        ASSERT_EQ(two.Open(twoPath, none, profile), lv::kOk);
        // With two revisions, objects 2 and 4 still live in stream 5, so both streams are in use.
        EXPECT_EQ(two.GetDocument()->ObjectStreamsInUse(), (std::vector<int>{5, 8}));
        // A number that the document doesn't have gives an empty list, unlike object 6 below,
        // which exists but is a cross-reference stream and makes the call throw.
        EXPECT_EQ(Members(doc, 42, 0), "");
        // Asking about the members reads the same stream the objects come from.
        PDBaseObj* seven = doc->GetObject(7, 0, false, -1);
        ASSERT_NE(seven, nullptr);
        EXPECT_EQ(seven->GetType(), PDBTypeString);
        EXPECT_EQ(Members(doc, 8, 0), "3@0 7@1 ");
        // An object that is no object stream is refused as reading its members would be.
        EXPECT_THROW(doc->ObjectStreamMembers(6, 0), KELDORPDFException);
    }
}

// Counts the split tokens a read reports; the other two callbacks do nothing, as the test has no
// use for them.
struct SplitCounter : PDFReadObserver {
    void DuplicateKey(const std::string&, PDBaseObj*) override {}
    void StreamEnd(bool) override {}
    void TokenSplit() override { ++splits; }
    int splits = 0;
};

// The members of one stream are read through one tokenizer; what a read tells the observer must
// not depend on the reads before it, nor on the other members read in between.
TEST(ObjectStreamMembers, EveryReadOfAMemberTellsOfTheTokenItCutInPieces) {
    lvtest::TempDir dir;
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The number is 303 characters long, a single token that the reader takes in pieces and
    // reports as split.
    b.AddObject(3, "[0." + std::string(300, '0') + "1]");
    b.AddObject(4, "[4 0 R]");
    b.Compress(3);
    b.Compress(4);
    b.EndRevision(StreamXRef(), "/Root 1 0 R"); // object stream 5
    // Both objects are defined anew outside the stream, so the copies in stream 5 can only be
    // reached by asking for the older state.
    b.AddObject(3, "(plain)");
    b.AddObject(4, "(plain)");
    b.EndRevision(StreamXRef(), "/Root 1 0 R");
    const std::string path = dir.File("split.pdf");
    ASSERT_TRUE(b.WriteTo(path));
    PDFDocumentFile f;
    PDDocExPassword none;
    ASSERT_EQ(f.Open(path, none, PDFEngineProfile::Library), lv::kOk);
    PDDocEx* doc = f.GetDocument();
    SplitCounter counter;
    // The counter is declared before the scope and so outlives it; the manager never holds a
    // pointer to a dead observer.
    PDBaseObjManager::ObserverScope scope(doc->GetObjectManager(), &counter);
    // The first read sets the measure for the others, so the test doesn't depend on how many
    // pieces the reader makes, only that there is at least one and that the number stays the same.
    int told = -1; // by the first read
    for (int round = 0; round < 3; ++round) {
        const int before = counter.splits;
        PDBaseObj* older = doc->ReadObjectAsOf(3, 0, 1);
        ASSERT_NE(older, nullptr);
        EXPECT_EQ(older->GetType(), PDBTypeArray);
        if (told < 0) told = counter.splits - before;
        EXPECT_GT(told, 0);
        EXPECT_EQ(counter.splits - before, told) << "read " << round + 1 << " of the member";
        // This makes the third read of object 3 follow a read of object 4, while the second
        // follows one of object 3 itself. Both orders have to report the same.
        if (round == 1) {
            ASSERT_NE(doc->ReadObjectAsOf(4, 0, 1), nullptr) << "another member in between";
        }
    }
    // The newest state gives the string, which confirms that the arrays above really came from the
    // older one.
    EXPECT_EQ(doc->ReadObjectAsOf(3, 0, 0)->GetType(), PDBTypeString);
}

} // namespace

namespace {

// Pairs dictionary entries with the function that encodes the data to fit them. The two have to
// agree, or the stream can't be decoded.
struct Encoding {
    const char* name;
    const char* filterEntries;
    std::function<std::string(const std::string&)> encode;
};

std::vector<Encoding> Encodings() {
    using B = PdfFixtureBuilder;
    // A filter array is in decoding order, so the encoder works backwards: for ASCII85 of Flate
    // the data is deflated first and then put into ASCII85. A parameter array has one place per
    // filter, with null for none. EarlyChange 0 has to be given both to the encoder and in the
    // dictionary, as the default is 1.
    return {
        {"ASCII85", "/Filter /ASCII85Decode", [](const std::string& d) { return B::Ascii85(d); }},
        {"ASCII85 of Flate", "/Filter [/ASCII85Decode /FlateDecode]",
         [](const std::string& d) { return B::Ascii85(B::Deflate(d)); }},
        {"ASCII85 of Flate with parameters", "/Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null <<>>]",
         [](const std::string& d) { return B::Ascii85(B::Deflate(d)); }},
        {"RunLength", "/Filter /RunLengthDecode", [](const std::string& d) { return B::RunLength(d); }},
        {"LZW", "/Filter /LZWDecode", [](const std::string& d) { return B::Lzw(d); }},
        {"LZW without early change", "/Filter /LZWDecode /DecodeParms <</EarlyChange 0>>",
         [](const std::string& d) { return B::Lzw(d, 0); }},
    };
}

// Catalog 1, page tree 2, page 3 drawing stream 4.
void AddOnePage(PdfFixtureBuilder& b, const std::string& contentFilter, const std::string& content) {
    // The numbers 1 to 4 are fixed, so callers add their own objects from 5 on and end the
    // revision themselves.
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.AddStream(4, contentFilter, content);
}

TEST(ObjectStreams, TheEngineReadsObjectAndCrossReferenceStreamsInEveryFilterItDecodes) {
    for (const Encoding& e : Encodings()) {
        SCOPED_TRACE(e.name);
        lvtest::TempDir dir;
        PdfFixtureBuilder b;
        // The page's content is left unfiltered here, because the filter under test goes on the
        // object stream and the cross-reference stream.
        AddOnePage(b, "", "0 0 m 10 10 l S");
        b.AddObject(5, "(held)");
        // Object 4 is left out because a stream may not be held in an object stream.
        for (int n : {1, 2, 3, 5})
            b.Compress(n);
        PdfFixtureBuilder::XRefOptions o = StreamXRef();
        o.filterEntries = e.filterEntries;
        o.encode = e.encode;
        b.EndRevision(o, "/Root 1 0 R"); // object stream 6
        const std::string path = dir.File("filtered.pdf");
        ASSERT_TRUE(b.WriteTo(path));
        std::string check;
        // An outside reader accepts the file first, so a failure further down points at the engine
        // and not at the fixture.
        EXPECT_EQ(lvtest::RunQpdf({"--check", path}, &check), 0) << check;
        for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn}) {
            PDFDocumentFile f;
            PDDocExPassword none;
            ASSERT_EQ(f.Open(path, none, profile), lv::kOk);
            PDDocEx* doc = f.GetDocument();
            EXPECT_EQ(doc->GetPageCount(), 1);
            PDBaseObj* held = doc->GetObject(5, 0, false, -1);
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(held->GetType(), PDBTypeString);
            // The index is the place in the stream, not derived from the number: object 5 is the
            // fourth member, at index 3, since 4 is not held.
            EXPECT_EQ(Members(doc, 6, 0), "1@0 2@1 3@2 5@3 ");
        }
    }
}

TEST(ObjectStreams, AnObjectStreamInAFilterTheEngineDoesNotDecodeIsRefusedAsSuch) {
    lvtest::TempDir dir;
    const std::string path = dir.File("jbig2.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, ObjectStreamWithEntries(" /Filter /JBIG2Decode")));
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn}) {
        PDFDocumentFile f;
        PDDocExPassword none;
        // Opening succeeds in spite of the filter; the refusal comes only when something held in
        // the stream is asked for.
        ASSERT_EQ(f.Open(path, none, profile), lv::kOk);
        // The exception is caught by hand because its code matters, and the ADD_FAILURE catches
        // the case that nothing was thrown.
        try {
            f.GetDocument()->GetObject(3, 0, false, -1);
            ADD_FAILURE() << "an object of an undecodable stream was read";
        } catch (const KELDORException& e) {
            EXPECT_EQ(e.GetCode(), lv::kErrUnsupportedStmFilter);
        }
        EXPECT_THROW(f.GetDocument()->ObjectStreamMembers(4, 0), KELDORException);
    }
}

// The check a stamp makes before it writes refuses an object stream for its filters exactly where
// reading the stream's members would, without decoding it; faults found only by decoding are
// left to whoever reads the stream.
TEST(ObjectStreams, TheFilterCheckRefusesWhatReadingTheMembersRefuses) {
    struct Case {
        const char* name;
        const char* entries;
        bool refused;
    };
    // Each entry is put into the dictionary of a stream whose data is not encoded. The last case
    // names a filter the engine does decode, so it isn't refused for its filter, even though the
    // data doesn't fit it.
    const Case cases[] = {
        {"none", "", false},
        {"one the engine does not decode", " /Filter /JBIG2Decode", true},
        {"a chain that ends in one", " /Filter [/ASCIIHexDecode /DCTDecode]", true},
        {"an empty chain", " /Filter []", true},
        {"a filter that is no name", " /Filter 5", true},
        {"one set of parameters for a chain of two",
         " /Filter [/ASCIIHexDecode /ASCIIHexDecode] /DecodeParms << /Columns 1 >>", true},
        {"a filter the data does not fit", " /Filter /FlateDecode", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lvtest::TempDir dir;
        const std::string path = dir.File("stream.pdf");
        ASSERT_TRUE(lvtest::WriteFileText(path, ObjectStreamWithEntries(c.entries)));
        // True only for the unsupported-filter code; success and any other KELDORException both
        // give false. Each call opens the file afresh, so the check can't profit from what reading
        // the members has already loaded.
        auto refusedBy = [&](auto call) {
            PDFDocumentFile f;
            PDDocExPassword none;
            EXPECT_EQ(f.Open(path, none, PDFEngineProfile::Library), lv::kOk);
            try {
                call(f.GetDocument());
            } catch (const KELDORException& e) {
                return e.GetCode() == lv::kErrUnsupportedStmFilter;
            }
            return false;
        };
        const bool byMembers = refusedBy([](PDDocEx* doc) { doc->ObjectStreamMembers(4, 0); });
        // Needed because refusedBy gives false for a different error just as for success. The
        // inner catch notes such an error and throws it on, so that refusedBy still makes its own
        // judgement.
        bool otherFault = false;
        const bool byCheck = refusedBy([&](PDDocEx* doc) {
            try {
                doc->CheckObjectStreamFilters(4, 0);
            } catch (const KELDORException& e) {
                otherFault = e.GetCode() != lv::kErrUnsupportedStmFilter;
                throw;
            }
        });
        EXPECT_EQ(byMembers, c.refused);
        EXPECT_EQ(byCheck, c.refused);
        EXPECT_FALSE(otherFault) << "the check decodes nothing, so it finds no fault of the data";
    }
}

// The engine and an outside reader decode each filter the same.
TEST(ObjectStreams, EachFilterDecodesAsQpdfDecodesIt) {
    // The lines mix changing numbers with runs of 0 to 22 letters; i = 30 gives "110 30 m wwwwwww
    // l S". That offers RunLength both runs and plain stretches, and it is long enough for the LZW
    // codes to grow in width, the only point where EarlyChange makes a difference.
    std::string content;
    for (int i = 0; i < 400; ++i)
        content +=
            std::to_string(i * 37 % 1000) + " " + std::to_string(i) + " m " + std::string(i % 23, 'w') + " l S\n";
    for (const Encoding& e : Encodings()) {
        SCOPED_TRACE(e.name);
        lvtest::TempDir dir;
        PdfFixtureBuilder b;
        // Here the filter is on the page's content stream, and no object is compressed, so only
        // the decoding of stream 4 is compared.
        AddOnePage(b, e.filterEntries, e.encode(content));
        b.EndRevision({}, "/Root 1 0 R");
        const std::string path = dir.File("content.pdf");
        ASSERT_TRUE(b.WriteTo(path));
        std::string outside;
        ASSERT_EQ(lvtest::RunQpdf({"--show-object=4", "--filtered-stream-data", path}, &outside), 0);
        // The outside result is held against the source first, which tells a wrong encoder in the
        // fixture from a wrong decoder in the engine.
        EXPECT_EQ(outside, content) << "the fixture encodes what it says";
        PDFDocumentFile f;
        PDDocExPassword none;
        ASSERT_EQ(f.Open(path, none, PDFEngineProfile::Library), lv::kOk);
        PDBaseObj* value = f.GetDocument()->GetObject(4, 0, false, -1);
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(value->GetType(), PDBTypeStream);
        auto* stream = static_cast<PDBStream*>(value);
        // Fetching the object doesn't stand in for decoding: Decode is called before the decoded
        // data and its length are read.
        stream->Decode();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->GetDecodedData()), stream->GetDecodedLength()),
                  outside);
    }
}

} // namespace
