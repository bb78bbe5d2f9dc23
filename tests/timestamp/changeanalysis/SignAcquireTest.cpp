// Collecting the system's signature fields in file order and reading their records.
#include "BinaryTextConverter.h"
#include "ChangeAnalysisSupport.h"
#include "KAVELMORTimeStampInfo.h"
#include "KELDORException.h"
#include "LVException.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBString.h"
#include "PDDocSignAcquire.h"

#include <cctype>
#include <vector>

using catest::OpenPdf;
using lvtest::PdfFixtureBuilder;

namespace {

// An aggregate, so an initialiser may stop early: {"at300", Sig(...)} keeps the default
// fieldExtra, a signature field on page object 4, which FormDocument writes into each document.
// The strings are pasted into the file as raw PDF text, without escaping.
struct Field {
    std::string name;
    std::string signature; // body of the signature dictionary; "" for none
    std::string fieldExtra = "/FT /Sig /P 4 0 R";
};

// A one-page document whose form holds the given fields (objects 10, 12, ...; signatures 11, 13...).
std::string FormDocument(const std::vector<Field>& fields, const std::string& formExtra = "/SigFlags 3",
                         bool withForm = true, bool withFields = true) {
    PdfFixtureBuilder b;
    std::string refs;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Field i becomes object 10 + 2i and its signature the number after it: field 0 is 10 and
        // 11, field 40 is 90 and 91. Tests below look objects up by these numbers, so a change
        // here must be followed there. A field without a signature leaves its odd number unused.
        const int f = 10 + 2 * static_cast<int>(i);
        refs += std::to_string(f) + " 0 R ";
        std::string body = "<< " + fields[i].fieldExtra + " /T (" + fields[i].name + ")";
        if (!fields[i].signature.empty()) {
            body += " /V " + std::to_string(f + 1) + " 0 R";
            b.AddObject(f + 1, fields[i].signature);
        }
        b.AddObject(f, body + " >>");
    }
    b.AddObject(1, std::string("<< /Type /Catalog /Pages 2 0 R") + (withForm ? " /AcroForm 3 0 R" : "") + " >>");
    b.AddObject(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    // The form object is written even when withForm is false; only the catalog's reference to it
    // goes. With withFields false the /Fields key itself is left out, which is another case than
    // an empty array.
    b.AddObject(3, "<< " + (withFields ? "/Fields [" + refs + "] " : std::string()) + formExtra + " >>");
    b.AddObject(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.EndRevision({}, "/Root 1 0 R");
    return b.Bytes();
}

// An empty byteRange leaves the /ByteRange key out altogether. The filter is written as a PDF name
// without escaping, so it must hold only characters a name may contain.
std::string Sig(const std::string& byteRange, const std::string& extra = "",
                const std::string& filter = "lumi_VESKO.KAVELMOR") {
    std::string s = "<< /Filter /" + filter;
    if (!byteRange.empty()) s += " /ByteRange " + byteRange;
    return s + " " + extra + " >>";
}

// A missing or non-string /T gives "?", so a wrong field shows up as a failed comparison of names
// and not as a bad cast.
std::string FieldName(PDBDict* field) {
    PDBaseObj* t = field->GetValue("T");
    return t != nullptr && t->GetType() == PDBTypeString ? static_cast<PDBString*>(t)->GetText() : "?";
}

// Runs a fresh acquirer and also checks that GetLastField agrees with the list: the same name as
// its last entry, or null when nothing was collected. The names are returned as copies and outlive
// the acquirer.
std::vector<std::string> Collected(PDDocEx* doc) {
    PDDocSignAcquire acquirer(doc, "lumi_VESKO.KAVELMOR");
    EXPECT_EQ(acquirer.Execute(), 1);
    std::vector<std::string> names;
    for (PDBDict* f : acquirer.GetFields())
        names.push_back(FieldName(f));
    if (!names.empty()) {
        EXPECT_EQ(FieldName(acquirer.GetLastField()), names.back());
    } else {
        EXPECT_EQ(acquirer.GetLastField(), nullptr);
    }
    return names;
}

TEST(SignAcquire, FieldsComeInFileOrderWhateverTheirKinds) {
    // The expected places follow the start of a late range: 300, 600 and 900 are the fifth numbers
    // of their arrays, 450 the third of a two-range array. The start of the second range could not
    // give this order, since it is 20 in four of the fields.
    OpenPdf pdf(FormDocument({
        {"at900", Sig("[0 10 20 30 900 50]")},
        {"noRange", Sig("")},
        {"at300", Sig("[0 10 20 30 300 50]")},
        {"docTs450", Sig("[0 10 450 20]", "/Type /DocTimeStamp")},
        {"at600", Sig("[0 10 20 30 600 50]")},
        {"sealAt750", Sig("[0 10 20 30 750 50 800 10]")},
        {"otherFilter", Sig("[0 10 20 30 100 50]", "", "lumi_VESKO.KAVELMOR.for_Acrobat")},
        {"standard", Sig("[0 10 20 30 100 50]", "", "Adobe.PPKLite")},
        {"noSignature", ""},
    }));
    ASSERT_EQ(pdf.Result(), 1);
    // The two fields with other filters have offset 100 and would come first if they were taken.
    // The field without a byte range goes last although it stands second in /Fields.
    EXPECT_EQ(Collected(pdf.Doc()),
              (std::vector<std::string>{"at300", "docTs450", "at600", "sealAt750", "at900", "noRange"}));
}

TEST(SignAcquire, FormsWithoutSignaturesAndBrokenForms) {
    const std::vector<Field> one = {{"s", Sig("[0 1 2 3 4 5]")}};
    // SigFlags is a bit field whose lowest bit says that signatures exist. 3 and 1 have it set, so
    // the field is found; 2 has only the append-only bit, so the very same field is not looked
    // for. In each row Execute still returns 1, which Collected checks: a form without signatures
    // is no error.
    struct {
        const char* name;
        std::string pdf;
        std::size_t fields;
    } quiet[] = {
        {"SigFlags 3", FormDocument(one, "/SigFlags 3"), 1},
        {"SigFlags 1", FormDocument(one, "/SigFlags 1"), 1},
        {"only AppendOnly", FormDocument(one, "/SigFlags 2"), 0},
        {"no SigFlags", FormDocument(one, ""), 0},
        {"SigFlags not an integer", FormDocument(one, "/SigFlags (3)"), 0},
        {"no AcroForm", FormDocument(one, "/SigFlags 3", false), 0},
    };
    for (const auto& c : quiet) {
        SCOPED_TRACE(c.name);
        OpenPdf pdf(c.pdf);
        EXPECT_EQ(Collected(pdf.Doc()).size(), c.fields);
    }
    // Here the flags announce signatures but the form has no /Fields, and that is reported by an
    // exception with its own text and code, not by an empty list.
    struct {
        const char* name;
        std::string pdf;
        const char* text;
    } broken[] = {
        {"no Fields", FormDocument(one, "/SigFlags 3", true, false), "Missing Field entry in AcroForm dictionary."},
    };
    // (A document without a catalog never opens: the reader refuses it before any acquirer runs.)
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        OpenPdf pdf(c.pdf);
        PDDocSignAcquire acquirer(pdf.Doc(), "lumi_VESKO.KAVELMOR");
        try {
            acquirer.Execute();
            ADD_FAILURE() << "no exception";
        } catch (const KELDORPDFException& e) {
            EXPECT_EQ(e.GetText(), c.text);
            EXPECT_EQ(e.GetCode(), 3400);
        }
    }
}

// One record read from a document holding a single field.
struct OneRecord {
    // Members are built in declaration order, so the document is open before this body fills
    // records, and records is destroyed before the document it was read from. Keep pdf declared
    // first.
    explicit OneRecord(const std::string& signature, const std::string& fieldExtra = "/FT /Sig /P 4 0 R")
        : pdf(FormDocument({{"f", signature, fieldExtra}})) {
        // 10 is the number FormDocument gives to the first field, here the only one.
        PDBDict* field = static_cast<PDBDict*>(pdf.Doc()->GetObject(10, 0, false, -1));
        BuildTimeStampInfoList({field}, records.Records());
    }
    // Null means that the list builder skipped the field; tests check for it before they use the
    // record. The pointer comes out of records and must not be used after this object is gone.
    KAVELMORTimeStampInfo* Get() const { return records.Records().empty() ? nullptr : records.Records().front(); }
    OpenPdf pdf;
    TimeStampInfoList records;
};

// Pads with zeros to 256 hex digits, 128 bytes, as a signature placeholder is padded behind its
// token. Longer input would be cut to that size, so a case has to stay below it.
std::string Digits(const std::string& hex) {
    std::string d = hex;
    d.resize(256, '0');
    return "<" + d + ">";
}

TEST(SignAcquire, RecordContentsKinds) {
    // For kind 2 the contents start with three little-endian 32-bit numbers: 02000000 00000000
    // 03000000 gives kind 2, subkind 0 and a token of 3 bytes, 30 01 00. A length of FF000000,
    // 255, does not fit into the 128 bytes and reads as no token. A document time stamp has no
    // such header, and its length comes from the DER: 30 03 makes 2 + 3 = 5 bytes, 30 82 00 03
    // makes 4 + 3 = 7, and 30 82 FF FF runs past the buffer and gives 0.
    struct {
        const char* name;
        std::string contents;
        std::string extra;
        std::uint32_t kind, subKind, tokenLength;
    } cases[] = {
        {"kind 2 token", Digits("020000000000000003000000300100"), "", 2, 0, 3},
        {"kind 2 never filled", Digits("020000000000000000000000"), "", 2, 0, 0},
        {"kind 2 length past the buffer", Digits("0200000000000000FF000000"), "", 2, 0, 0},
        {"kind 2 shorter than its header", "<0200000000000000>", "", 2, 0, 0},
        {"legacy record", Digits("0100000002000000AABB"), "", 1, 2, 0},
        {"kind 3 without DocTimeStamp", Digits("0300000000000000"), "", 3, 0, 0},
        {"document time stamp", Digits("3003020105"), "/Type /DocTimeStamp", 3, 0, 5},
        {"document time stamp with long form", Digits("30820003020105"), "/Type /DocTimeStamp", 3, 0, 7},
        {"document time stamp past the buffer", Digits("3082FFFF"), "/Type /DocTimeStamp", 3, 0, 0},
        {"document time stamp with blanks", "<30 03 02 01 05>", "/Type /DocTimeStamp", 3, 0, 5},
        {"kind 2 token followed by other bytes", Digits("020000000000000003000000300100AABB"), "", 2, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneRecord one(Sig("[0 1 2 3 4 5]", "/Contents " + c.contents + " " + c.extra));
        KAVELMORTimeStampInfo* r = one.Get();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->m_kind, c.kind);
        EXPECT_EQ(r->m_subKind, c.subKind);
        EXPECT_EQ(r->m_tokenLength, c.tokenLength);
        EXPECT_EQ(r->HasToken(), c.tokenLength != 0);
        // The status is 2500 in each row, whether or not a token was found.
        EXPECT_EQ(r->m_status, 2500);
        // The whole contents decoded again (zeros where blanks made the text longer), and the token
        // as it lies in it.
        std::string digits;
        // Keeps only the hex digits, so the angle brackets and the blanks of one row do not reach
        // the decoder.
        for (char ch : c.contents)
            if (std::isxdigit(static_cast<unsigned char>(ch))) digits += ch;
        std::vector<std::uint8_t> whole = lvhex::Decode(digits);
        // The record's decoded length may be larger than the number of digit pairs, so the
        // expected bytes are filled up with zeros to the same length before the two are compared.
        whole.resize(static_cast<std::size_t>(r->m_decodedLength), 0);
        EXPECT_EQ(r->DecodedContents(), whole);
        if (r->HasToken()) {
            // m_token points into m_decodedContents and is no copy of its own, which is why the
            // subtraction gives an offset. It is defined only while both point into one buffer,
            // hence the HasToken check before it.
            const std::size_t offset = static_cast<std::size_t>(r->m_token - r->m_decodedContents.get());
            EXPECT_LE(offset + r->m_tokenLength, r->m_decodedLength);
            EXPECT_EQ(std::vector<std::uint8_t>(r->m_token, r->m_token + r->m_tokenLength),
                      std::vector<std::uint8_t>(whole.begin() + offset, whole.begin() + offset + r->m_tokenLength));
        }
    }
    // A document time stamp must start with a DER SEQUENCE.
    try {
        // 31 is the DER tag of a SET. The throw comes out of the OneRecord constructor, so this
        // case is an error and not a record without a token.
        OneRecord bad(Sig("[0 1 2 3]", "/Type /DocTimeStamp /Contents " + Digits("31020105")));
        ADD_FAILURE() << "no exception";
    } catch (const LVException& e) {
        EXPECT_EQ(e.GetCode(), 2008);
    }
}

TEST(SignAcquire, RecordByteRangesAndBuildProperties) {
    // The record keeps at most eight numbers of a byte range: of the ten written here, 9 and 10
    // are dropped and the last one kept is 8.
    OneRecord ten(Sig("[1 2 3 4 5 6 7 8 9 10]"));
    ASSERT_NE(ten.Get(), nullptr);
    EXPECT_EQ(ten.Get()->m_byteRangeCount, 8u);
    EXPECT_EQ(ten.Get()->m_byteRange[7], 8u);
    try {
        // A name among the numbers makes reading throw; the field is not silently skipped as one
        // without a usable page is.
        OneRecord bad(Sig("[0 1 /two 3]"));
        ADD_FAILURE() << "no exception";
    } catch (const KAVELMORFormatException& e) {
        EXPECT_EQ(e.GetText(), "invalid time stamp is set");
        EXPECT_EQ(e.GetCode(), 1000);
    }

    const std::string pubSec = "<< /PubSec << /Name /lumi_VESKO.KAVELMOR /R 7 >> >>";
    // The build name is found under either key, as a name or as a string. With both keys present
    // there is none, even though both hold the same dictionary.
    struct {
        const char* name;
        std::string extra;
        const char* buildName; // null: "build name does not exist"
        bool propBuildChosen;
    } cases[] = {
        {"Prop_Build", "/Prop_Build " + pubSec, "lumi_VESKO.KAVELMOR", false},
        {"PropBuild alone", "/PropBuild " + pubSec, "lumi_VESKO.KAVELMOR", true},
        {"both", "/PropBuild " + pubSec + " /Prop_Build " + pubSec, nullptr, false},
        {"name as a string", "/Prop_Build << /PubSec << /Name (Written as text) >> >>", "Written as text", false},
        {"integer build", "/Prop_Build 3", nullptr, false},
        {"none", "", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneRecord one(Sig("[0 1 2 3 4 5]", c.extra));
        KAVELMORTimeStampInfo* r = one.Get();
        ASSERT_NE(r, nullptr);
        // The flag is set only when /PropBuild is the sole key; with both present it stays 0.
        EXPECT_EQ(r->m_propBuildChosen, c.propBuildChosen ? 1 : 0);
        if (c.buildName != nullptr) {
            EXPECT_EQ(r->GetBuildName(), c.buildName);
        } else {
            try {
                (void)r->GetBuildName();
                ADD_FAILURE() << "no exception";
            } catch (const KELDORPDFException& e) {
                EXPECT_EQ(e.GetText(), "build name does not exist");
            }
        }
    }
    // An integer is a legal value but no dictionary, so it is kept in a member of its own and
    // m_buildDict stays null. That is why GetBuildName throws in the row "integer build" above.
    OneRecord integer(Sig("[0 1 2 3 4 5]", "/Prop_Build 3"));
    EXPECT_NE(integer.Get()->m_buildInteger, nullptr);
    EXPECT_EQ(integer.Get()->m_buildDict, nullptr);
}

TEST(SignAcquire, FieldsThatCannotBeReadAreSkipped) {
    // The page may be a reference or a direct dictionary, but not a number, and /FT has to be a
    // name. A field that fails this leaves the list empty without an exception.
    struct {
        const char* name;
        std::string fieldExtra;
        bool taken;
    } cases[] = {
        {"usable", "/FT /Sig /P 4 0 R", true},
        {"page as a dictionary", "/FT /Sig /P << /Type /Page >>", true},
        {"no page", "/FT /Sig", false},
        {"page as a number", "/FT /Sig /P 4", false},
        {"FT not a name", "/FT (Sig) /P 4 0 R", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The signature is the same good one in each row, so only the entries of the field decide.
        OneRecord one(Sig("[0 1 2 3 4 5]"), c.fieldExtra);
        EXPECT_EQ(one.Get() != nullptr, c.taken);
    }
}

TEST(SignAcquire, RecordsOfRealStamps) {
    lvtest::StampedPdfMaker maker(catest::Responder());
    lvtest::StampOptions token;
    token.fieldName = "Token";
    lvtest::MadeStamp first = maker.AddStamp(token);
    lvtest::StampOptions ext;
    ext.fieldName = "Extension";
    ext.kind = lvtest::StampKind::DocTimeStamp;
    ext.buildName = "lumi_VESKO.KAVELMOR";
    ext.page = 1;
    lvtest::MadeStamp second = maker.AddStamp(ext);
    // The document is opened only after both stamps are made, so the first one is read from a file
    // that has grown since it was signed.
    OpenPdf pdf(maker.Pdf());
    ASSERT_EQ(pdf.Result(), 1);
    PDDocSignAcquire acquirer(pdf.Doc(), "lumi_VESKO.KAVELMOR");
    acquirer.Execute();
    TimeStampInfoList records;
    BuildTimeStampInfoList(acquirer.GetFields(), records.Records());
    ASSERT_EQ(records.Records().size(), 2u);
    // In the order the stamps were added, which is also the file order the acquirer has to return.
    const lvtest::MadeStamp* made[] = {&first, &second};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const KAVELMORTimeStampInfo& r = *records.Records()[i];
        ASSERT_TRUE(r.HasToken());
        TimeStampToken view = r.GetTimeStampToken();
        // The token read back must equal the one embedded byte for byte, so its length has to be
        // right although zeros follow it in the contents.
        EXPECT_EQ(lvtest::Bytes(view.data, view.data + view.length), made[i]->token);
        EXPECT_EQ(r.m_signatureObjNum, made[i]->signature);
        EXPECT_EQ(r.m_signatureGeneration, 0);
        ASSERT_EQ(r.m_byteRangeCount, made[i]->byteRange.size());
        for (std::size_t k = 0; k < made[i]->byteRange.size(); ++k)
            EXPECT_EQ(r.m_byteRange[k], static_cast<std::uint64_t>(made[i]->byteRange[k]));
        EXPECT_EQ(r.m_decodedLength, 4096u);
        EXPECT_NE(r.m_pageReference, nullptr);
        EXPECT_NE(r.m_fieldType, nullptr);
    }
    // The options named token set neither a kind nor a build name, so the values read here come
    // from the maker's defaults.
    const KAVELMORTimeStampInfo& own = *records.Records()[0];
    EXPECT_EQ(own.m_kind, 2u);
    EXPECT_EQ(own.m_docTimeStamp, 0);
    EXPECT_EQ(own.GetBuildName(), "lumi_VESKO.KAVELMOR.for_Acrobat");
    EXPECT_NE(own.m_timeZoneInfo, nullptr);
    EXPECT_NE(own.m_imprintInfo, nullptr);
    EXPECT_NE(own.m_signingTime, nullptr);
    EXPECT_NE(own.m_timeStampFlags, nullptr);
    const KAVELMORTimeStampInfo& doc = *records.Records()[1];
    EXPECT_EQ(doc.m_kind, 3u);
    EXPECT_EQ(doc.m_docTimeStamp, 1);
    EXPECT_LT(doc.m_tokenLength, 4096u); // the DER length, not the padded placeholder
    EXPECT_EQ(doc.m_signingTime, nullptr);
}

} // namespace

// Checks which objects the document still holds after a run: those of the collected field stay,
// those of the fields passed over are given back, unless somebody held them before.
TEST(SignAcquire, FieldsWithoutOwnSignaturesAreNotKept) {
    std::vector<Field> fields;
    // Even fields have no value at all; odd ones have a dictionary without a /Filter. Neither kind
    // is a signature of ours.
    for (int i = 0; i < 40; ++i)
        fields.push_back({"text" + std::to_string(i), i % 2 == 0 ? "" : "<< /Length 0 >>", "/FT /Tx /P 4 0 R"});
    fields.push_back({"stamp", Sig("[0 10 20 30 300 50]")});
    fields.push_back({"other", Sig("[0 10 20 30 100 50]", "", "lumi_VESKO.KAVELMOR.for_Acrobat")});
    OpenPdf pdf(FormDocument(fields));
    ASSERT_EQ(pdf.Result(), 1);
    PDDocEx* doc = pdf.Doc();
    // A field some reader holds already stays held: its pointers must stay good.
    auto* heldBefore = static_cast<PDBDict*>(doc->GetObject(12, 0, false, -1));
    ASSERT_NE(heldBefore, nullptr);
    PDDocSignAcquire acquirer(doc, "lumi_VESKO.KAVELMOR");
    EXPECT_EQ(acquirer.Execute(), 1);
    ASSERT_EQ(acquirer.GetFields().size(), 1u);
    EXPECT_EQ(FieldName(acquirer.GetFields().front()), "stamp");
    // Only the field named "other" counts here. The twenty text fields whose value has no filter
    // do not.
    EXPECT_EQ(acquirer.GetOtherFilterCount(), 1);
    EXPECT_TRUE(doc->HoldsCurrent(12, 0));
    EXPECT_EQ(FieldName(heldBefore), "text1");
    // 10 and 14 are the fields text0 and text2, and 17 is the value of text3, so values are given
    // back as well as fields.
    EXPECT_FALSE(doc->HoldsCurrent(10, 0));
    EXPECT_FALSE(doc->HoldsCurrent(14, 0));
    EXPECT_FALSE(doc->HoldsCurrent(17, 0));
    // The collected field and its signature are kept; one given back is read again when asked for.
    EXPECT_TRUE(doc->HoldsCurrent(90, 0));
    EXPECT_TRUE(doc->HoldsCurrent(91, 0));
    auto* again = static_cast<PDBDict*>(doc->GetObject(10, 0, false, -1));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(FieldName(again), "text0");
    // A second run over the same document finds the same field, after objects were given back and
    // one was read again.
    EXPECT_EQ(Collected(doc), (std::vector<std::string>{"stamp"}));
}
