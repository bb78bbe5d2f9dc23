// Writing values: exact spacing and escapes, recorded offsets, and encryption on the way out.
#include "BinaryTextConverter.h"
#include "PDBArray.h"
#include "PDBBool.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDBIndirectRefFactory.h"
#include "PDBName.h"
#include "PDBNull.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDBaseObjReader.h"
#include "PdfTestUtil.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

// Fixture for writing without encryption: no security is set on doc, so strings go out as they are
// held. Each test gets a fresh doc, and it outlives the ValuePtr locals of the test body, whose
// objects were built with its address.
class Writer : public ::testing::Test {
protected:
    PdfTestDocument doc{"", PDFEngineProfile::PlugIn};
    // References come from the document's own factory, so the tests use the pointer as it is and
    // never put it into a ValuePtr or delete it.
    PDBIndirectRef* Ref(int n, int g) {
        return doc.GetObjectManager()->GetRefFactory()->GetRef(n, static_cast<std::uint16_t>(g));
    }
    // The last argument of SetData tells a hex string (true) from a literal one (false). The
    // length is passed explicitly, so zero bytes inside the text survive. The caller owns the new
    // object.
    PDBString* Literal(const std::string& bytes) {
        auto* s = new PDBString(&doc);
        s->SetData(bytes.data(), bytes.size(), false);
        return s;
    }
};

// The second argument of WrittenBytes asks for a blank that parts the value from a token before
// it. Names and strings ignore it because they open with a delimiter of their own, while null
// brings its blank in both forms.
TEST_F(Writer, ScalarFormsWithAndWithoutTheLeadingBlank) {
    struct Case {
        std::function<PDBaseObj*(PdfTestDocument&)> make;
        const char* plain;
        const char* spaced;
    };
    // PDBInt takes 64 unsigned bits and a flag that says whether they are signed: -42 arrives as
    // 18446744073709551574 and is written "-42" because the flag is true, while the largest
    // unsigned value keeps all its digits with false. In names the number sign is itself escaped
    // as #23, so the six characters A#20B come out as /A#2320B and can't be confused with "A B",
    // written /A#20B.
    const Case cases[] = {
        {[](PdfTestDocument& d) { return new PDBNull(&d); }, " null", " null"},
        {[](PdfTestDocument& d) { return new PDBBool(&d, true); }, "true", " true"},
        {[](PdfTestDocument& d) { return new PDBBool(&d, false); }, "false", " false"},
        {[](PdfTestDocument& d) { return new PDBInt(&d, static_cast<std::uint64_t>(-42), true); }, "-42", " -42"},
        {[](PdfTestDocument& d) { return new PDBInt(&d, 18446744073709551615ull, false); }, "18446744073709551615",
         " 18446744073709551615"},
        {[](PdfTestDocument& d) { return new PDBReal(&d, 0.0); }, "0.0", " 0.0"},
        {[](PdfTestDocument& d) { return new PDBReal(&d, 1.5); }, "1.500000", " 1.500000"},
        {[](PdfTestDocument& d) { return new PDBReal(&d, -2.25); }, "-2.250000", " -2.250000"},
        {[](PdfTestDocument& d) { return new PDBName(&d, "A B"); }, "/A#20B", "/A#20B"},
        {[](PdfTestDocument& d) { return new PDBName(&d, "A#20B"); }, "/A#2320B", "/A#2320B"},
        {[](PdfTestDocument& d) { return new PDBName(&d, "Type"); }, "/Type", "/Type"},
        {[](PdfTestDocument& d) {
             // The hex digits are held as text, five characters with the blank between the pairs,
             // and come back unchanged rather than in a normalized form.
             auto* s = new PDBString(&d);
             s->SetData("41 42", 5, true);
             return s;
         },
         "<41 42>", "<41 42>"},
    };
    for (const Case& c : cases) {
        // The same object is written twice, so the first writing must leave nothing behind that
        // changes the second.
        ValuePtr v(c.make(doc));
        EXPECT_EQ(WrittenBytes(v.get(), false), c.plain);
        EXPECT_EQ(WrittenBytes(v.get(), true), c.spaced);
    }
    // References are checked outside the table because the loop takes ownership of what a case
    // makes, and these belong to the factory.
    EXPECT_EQ(WrittenBytes(Ref(12, 3), false), "12 3 R");
    EXPECT_EQ(WrittenBytes(Ref(12, 3), true), " 12 3 R");
}

TEST_F(Writer, LiteralStringEscapes) {
    // The explicit counts keep the zero byte, at which a plain C string would end. The literals
    // are split after \x7f because a hex escape takes every hex digit that follows, so "abc" would
    // be drawn into it. Control characters with a short escape, the parentheses and the backslash
    // are escaped; 0x00, 0xFF and 0x7F go out raw.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("a\r(\\", 4), "(a\\r\\(\\\\)"},
        {std::string("\b\t\n\f\r()", 7), "(\\b\\t\\n\\f\\r\\(\\))"},
        {std::string("\0\xff\x7f"
                     "abc",
                     6),
         std::string("(\0\xff\x7f"
                     "abc)",
                     8)},
        {std::string(), "()"},
    };
    for (const auto& [bytes, written] : cases) {
        ValuePtr s(Literal(bytes));
        EXPECT_EQ(WrittenBytes(s.get(), true), written);
    }
}

TEST_F(Writer, ContainersAndDefinitions) {
    auto* catalog = new PDBDict(&doc);
    // Type is set before Pages yet written after it: the output follows the order of the keys, not
    // the order of the calls.
    catalog->SetName("Type", "Catalog");
    catalog->SetValue("Pages", Ref(2, 0));
    ValuePtr dictOwner(catalog);
    EXPECT_EQ(WrittenBytes(catalog, false), "<</Pages 2 0 R/Type/Catalog>>");

    auto* array = new PDBArray(&doc);
    ValuePtr arrayOwner(array);
    array->AppendInt(1);
    array->Append(new PDBName(&doc, "A"));
    array->Append(new PDBReal(&doc, 2.5));
    // The first element follows the bracket directly and the name brings its own slash, but the
    // real needs a blank, or /A and 2.500000 would read as one name.
    EXPECT_EQ(WrittenBytes(array, false), "[1/A 2.500000]");

    ValuePtr nullFirst(new PDBArray(&doc));
    // Null keeps its blank even right after the bracket, where the integer above has none.
    static_cast<PDBArray*>(nullFirst.get())->Append(new PDBNull(&doc));
    EXPECT_EQ(WrittenBytes(nullFirst.get(), false), "[ null]");

    // For a definition the flag puts the blank before endobj, not before the object number. The
    // definition starts its own line, so nothing in front of it has to be parted from it.
    ValuePtr definition(new PDBIndirect(&doc, 7, 0, new PDBDict(&doc)));
    EXPECT_EQ(WrittenBytes(definition.get(), false), "7 0 obj<<>>endobj\n");
    EXPECT_EQ(WrittenBytes(definition.get(), true), "7 0 obj<<>> endobj\n");
    ValuePtr intDefinition(new PDBIndirect(&doc, 8, 1, new PDBInt(&doc, 5)));
    EXPECT_EQ(WrittenBytes(intDefinition.get(), true), "8 1 obj 5 endobj\n");
    // A definition may have no value at all; it is then written as the bare frame, with nothing
    // between obj and endobj.
    ValuePtr empty(new PDBIndirect(&doc, 9, 0, nullptr));
    EXPECT_EQ(WrittenBytes(empty.get(), false), "9 0 objendobj\n");

    auto* nested = new PDBDict(&doc);
    ValuePtr nestedOwner(nested);
    auto* kids = new PDBArray(&doc);
    kids->Append(Ref(3, 0));
    kids->Append(Ref(4, 0));
    nested->SetValue("Kids", kids);
    nested->SetValue("Count", new PDBInt(&doc, 2));
    nested->SetValue("B", new PDBBool(&doc, true));
    // A value gets a blank after its key only where it needs one: true and 2 do, the array does
    // not. The second reference is parted from the first, since "R4" would be a single token.
    EXPECT_EQ(WrittenBytes(nested, false), "<</B true/Count 2/Kids[3 0 R 4 0 R]>>");
}

TEST_F(Writer, KeysAreWrittenInByteOrder) {
    ValuePtr owner(new PDBDict(&doc));
    auto* dict = static_cast<PDBDict*>(owner.get());
    // The expected order is that of the unescaped bytes taken as unsigned: 0x41, 0x42, 0x61, 0x61
    // 0x62, 0x62, 0xC3 0xA9. Sorting by the written form would put #C3#A9 first, as the number
    // sign is 0x23, and so would comparing signed chars, where 0xC3 is negative. A key that is a
    // prefix of another, like "a" of "ab", goes before it.
    for (const char* key : {"b", "B", "a", "ab", "\xc3\xa9", "A"})
        dict->SetValue(key, new PDBInt(&doc, 1));
    EXPECT_EQ(WrittenBytes(dict, false), "<</A 1/B 1/a 1/ab 1/b 1/#C3#A9 1>>") << "by the bytes, written escaped";
}

TEST_F(Writer, StreamFormAndOffsets) {
    // The dictionary is left empty; the /Length 5 in the output comes from the size of the data.
    auto* dict = new PDBDict(&doc);
    ValuePtr stream(new PDBStream(&doc, dict, "12345", 5));
    // The prefix stands in the output ahead of the value, so the recorded offsets have to count
    // from the start of the output, not from the start of the value.
    std::string prefix = "%PDF-1.7\n";
    std::string out = WrittenBytes(stream.get(), false, prefix);
    EXPECT_EQ(out, prefix + "<</Length 5>>stream\n12345\rendstream\r\n");
    auto* s = static_cast<PDBStream*>(stream.get());
    EXPECT_EQ(s->GetOffset(), prefix.size());
    EXPECT_EQ(s->GetDict()->GetOffset(), prefix.size());
    // "<</Length 5>>" takes 13 bytes and "stream\n" another 7, so the data begins 20 bytes after
    // the stream's own offset, at 29 here.
    EXPECT_EQ(s->GetDataOffset(), prefix.size() + 20);

    ValuePtr array(new PDBArray(&doc));
    auto* a = static_cast<PDBArray*>(array.get());
    a->Append(new PDBInt(&doc, 10));
    a->Append(new PDBName(&doc, "X"));
    WrittenBytes(a, false, "ab");
    // The output is "ab[10/X]": the bracket stands at 2, the integer at 3 and 4, and the name at
    // 5. Each element records the place of its own first byte.
    EXPECT_EQ(a->GetOffset(), 2u);
    EXPECT_EQ(a->GetRawAt(0)->GetOffset(), 3u);
    EXPECT_EQ(a->GetRawAt(1)->GetOffset(), 5u);
}

// Runs each test once per security revision given at the end of the file. The document owns a fake
// security handler that records its calls, so a test can check both the bytes written and whether
// the cipher was asked at all.
class EncryptedWriter : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        auto security = std::make_unique<FakeSecurity>(GetParam(), false);
        // The raw pointer has to be taken before the move, which empties the unique_ptr. It stays
        // usable because doc now owns the handler.
        fake = security.get();
        doc.SetSecurity(std::move(security));
    }
    PdfTestDocument doc{"", PDFEngineProfile::Library};
    FakeSecurity* fake = nullptr;
    // The generation is fixed at 0, so this is the key only for definitions written with
    // generation 0, as all in these tests are.
    int Key(int objNum) const { return FakeSecurity::KeyFor(GetParam(), objNum, 0); }
};

TEST_P(EncryptedWriter, LiteralStringsOfNumberedObjectsAreEncrypted) {
    auto* dict = new PDBDict(&doc);
    dict->SetString("S", "secret", 6, false);
    dict->SetString("H", "41", 2, true);
    ValuePtr definition(new PDBIndirect(&doc, 5, 0, dict));
    std::string out = WrittenBytes(definition.get(), false);
    // The fake cipher adds 16 bytes, so the 6 of "secret" become 22. Escaping comes after
    // encryption, as cipher bytes may include parentheses or backslashes. The temporary string
    // behind data() lives until the whole expression ends, which covers the call.
    std::string cipher =
        EscapeLiteralString(reinterpret_cast<const std::uint8_t*>(FakeSecurity::Encrypt("secret", Key(5)).data()), 22);
    EXPECT_EQ(out, "5 0 obj<</H<41>/S(" + cipher + ")>>endobj\n");
    ASSERT_EQ(fake->calls.size(), 1u) << "the hex string is not encrypted";
    EXPECT_EQ(fake->calls[0].filter, "StrF");
    EXPECT_TRUE(fake->calls[0].encrypt);
    // Revision 6 uses the file key directly, so no object number takes part and the fake records
    // -1; with revision 4 the key depends on object 5.
    EXPECT_EQ(fake->calls[0].objNum, GetParam() > 4 ? -1 : 5);

    // A free-standing string and the Encrypt dictionary's strings go out in the clear.
    ValuePtr loose(new PDBString(&doc));
    static_cast<PDBString*>(loose.get())->SetData("plain", 5, false);
    EXPECT_EQ(WrittenBytes(loose.get(), false), "(plain)");
    auto* encrypt = new PDBDict(&doc);
    encrypt->SetString("O", "owner", 5, false);
    encrypt->SetWrittenInClear(true);
    ValuePtr encryptDefinition(new PDBIndirect(&doc, 6, 0, encrypt));
    EXPECT_EQ(WrittenBytes(encryptDefinition.get(), false), "6 0 obj<</O(owner)>>endobj\n");
    // The count is still 1, so neither of the two strings even reached the cipher.
    EXPECT_EQ(fake->calls.size(), 1u);
}

// A hex string of an encrypted object is read decrypted (held as its bytes) and written encrypted
// again; a signature's /Contents stays as read.
TEST_P(EncryptedWriter, HexStringsOfObjectsAreDecryptedOnReadingAndEncryptedOnWriting) {
    // The count of 6 is needed because the bytes end in zeros.
    const std::string plain("\x30\x82\x01\x00\x00\x00", 6);
    const std::string cipherHex = lvhex::Encode(
        reinterpret_cast<const std::uint8_t*>(FakeSecurity::Encrypt(plain, Key(7)).data()), plain.size() + 16);
    // The input is written in lower case so that the output shows where a string came from: /H is
    // encoded anew and gets the encoder's case, while /Contents keeps the letters it was read
    // with.
    std::string lower = cipherHex;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (PDFEngineProfile profile : {PDFEngineProfile::PlugIn, PDFEngineProfile::Library}) {
        SCOPED_TRACE(static_cast<int>(profile));
        const std::string definition =
            "7 0 obj<</H<" + lower + ">/Sig<</Contents<" + lower + ">/Type/Sig>>/Z<>>>endobj\n";
        PdfTestDocument read(definition, profile);
        // Security has to be in place before the object is read, since the hex strings are
        // decrypted during the reading.
        read.SetSecurity(std::make_unique<FakeSecurity>(GetParam(), false));
        read.GetFile()->Fill(1280, 0, 0);
        ValuePtr value(read.GetObjectManager()->ReadIndirectObject(7, 0));
        ASSERT_TRUE(value);
        auto* dict = static_cast<PDBDict*>(static_cast<PDBIndirect*>(value.get())->GetValue());
        auto* hex = static_cast<PDBString*>(dict->GetValue("H"));
        EXPECT_TRUE(hex->IsEncryptedOnWrite());
        EXPECT_TRUE(hex->IsHeldDecoded());
        // The two getters give two views of the same string: the decoded text is the six plain
        // bytes, and GetText is their twelve hex digits.
        EXPECT_EQ(hex->GetDecodedText(), plain);
        EXPECT_EQ(hex->GetText(), "308201000000");
        auto* contents = static_cast<PDBString*>(static_cast<PDBDict*>(dict->GetValue("Sig"))->GetValue("Contents"));
        EXPECT_FALSE(contents->IsEncryptedOnWrite());
        EXPECT_TRUE(contents->IsHeldDecoded());
        const std::string written = WrittenBytes(value.get(), false);
        // The fake cipher is the same both ways: encrypting the plain bytes gives the text read.
        EXPECT_EQ(written, "7 0 obj<</H<" + cipherHex + ">/Sig<</Contents<" + lower + ">/Type/Sig>>/Z<>>>endobj\n");
        // A clone has to carry the flag along with the bytes, or a copied string would be written
        // in the clear inside an encrypted file.
        PDBaseObj* cloned = hex->Clone();
        EXPECT_EQ(static_cast<PDBString*>(cloned)->GetDecodedText(), plain);
        EXPECT_TRUE(static_cast<PDBString*>(cloned)->IsEncryptedOnWrite());
        delete cloned;
    }
}

// The dictionary goes out before the data, so the writer must know the encrypted size by then: 10
// plain bytes plus 16 give /Length 26.
TEST_P(EncryptedWriter, StreamDataIsEncryptedAndItsWrittenLengthFollows) {
    auto* dict = new PDBDict(&doc);
    auto* stream = new PDBStream(&doc, dict, "0123456789", 10);
    ValuePtr definition(new PDBIndirect(&doc, 9, 0, stream));
    std::string out = WrittenBytes(definition.get(), false);
    EXPECT_EQ(
        out, "9 0 obj<</Length 26>>stream\n" + FakeSecurity::Encrypt("0123456789", Key(9)) + "\rendstream\r\nendobj\n");
    EXPECT_EQ(stream->GetRawLength(), 10u) << "the stream keeps its plain data";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->GetRawData()), 10), "0123456789");
    // Written again, it encrypts the same plain bytes again.
    EXPECT_EQ(WrittenBytes(definition.get(), false), out);

    fake->growInPlace = true; // a cipher that writes into the room after the data
    EXPECT_EQ(WrittenBytes(definition.get(), false), out);
}

TEST_P(EncryptedWriter, StreamsThatStayInTheClear) {
    // Each stream sits in a numbered definition, so it would be encrypted if its type or filter
    // did not exempt it. A null type leaves /Type out.
    auto plainStream = [&](int objNum, const char* type, bool cryptFilter) {
        auto* dict = new PDBDict(&doc);
        if (type) dict->SetName("Type", type);
        if (cryptFilter) dict->SetName("Filter", "Crypt");
        auto* stream = new PDBStream(&doc, dict, "abc", 3);
        ValuePtr definition(new PDBIndirect(&doc, objNum, 0, stream));
        return WrittenBytes(definition.get(), false);
    };
    std::size_t before = fake->calls.size();
    EXPECT_NE(plainStream(20, "XRef", false).find("stream\nabc\r"), std::string::npos);
    EXPECT_NE(plainStream(21, "Metadata", false).find("stream\nabc\r"), std::string::npos)
        << "EncryptMetadata is false";
    // A Crypt filter without parameters stands for the Identity filter in PDF, which leaves the
    // data as it is.
    EXPECT_NE(plainStream(22, nullptr, true).find("stream\nabc\r"), std::string::npos);
    EXPECT_EQ(fake->calls.size(), before);
    // Without a definition around it the stream has no object number, and its length stays 3.
    ValuePtr loose(new PDBStream(&doc, new PDBDict(&doc), "abc", 3));
    EXPECT_EQ(WrittenBytes(loose.get(), false), "<</Length 3>>stream\nabc\rendstream\r\n");
}

// An object of an object stream holds plain bytes; written on its own it is encrypted with its
// key as a decrypted object is, but for a signature's /Contents and a cross-reference stream's.
TEST_P(EncryptedWriter, HexStringsOfAnObjectStreamsObjectAreEncryptedWhenWrittenOnTheirOwn) {
    // The text places hex strings directly in the dictionary, in an array, in an array within it,
    // in a signature and in a cross-reference stream's dictionary, so the marking has to walk the
    // whole tree and still leave out the exceptions.
    ValuePtr value = ReadTokens(doc,
                                "<</H<4142>/A[<43>[<44>]]/D<</Type/Sig/Contents<3082>/Name<45>>>"
                                "/X<</Type/XRef/ID[<46>]>>/L(lit)>>",
                                7, 0);
    ASSERT_TRUE(value);
    // This only sets flags; the bytes stay plain until the definition is written below.
    EncryptHexStringsOnWrite(static_cast<PDBaseObjCore*>(value.get()));
    auto* dict = static_cast<PDBDict*>(value.get());
    auto hex = [](PDBaseObj* v) { return static_cast<PDBString*>(v); };
    auto* array = static_cast<PDBArray*>(dict->GetValue("A"));
    auto* signature = static_cast<PDBDict*>(dict->GetValue("D"));
    auto* xref = static_cast<PDBDict*>(dict->GetValue("X"));
    EXPECT_TRUE(hex(dict->GetValue("H"))->IsEncryptedOnWrite());
    EXPECT_TRUE(hex(array->GetAt(0))->IsEncryptedOnWrite());
    EXPECT_TRUE(hex(static_cast<PDBArray*>(array->GetAt(1))->GetAt(0))->IsEncryptedOnWrite());
    EXPECT_TRUE(hex(signature->GetValue("Name"))->IsEncryptedOnWrite());
    EXPECT_FALSE(hex(signature->GetValue("Contents"))->IsEncryptedOnWrite());
    EXPECT_FALSE(hex(static_cast<PDBArray*>(xref->GetValue("ID"))->GetAt(0))->IsEncryptedOnWrite());
    EXPECT_FALSE(hex(dict->GetValue("L"))->IsEncryptedOnWrite()) << "literal strings are always encrypted";
    // The definition takes over the object that value gives up, and its number 7 is what selects
    // the key. The pointers taken above are not used after this.
    ValuePtr definition(new PDBIndirect(&doc, 7, 0, static_cast<PDBaseObjCore*>(value.release())));
    const std::string cipher = FakeSecurity::Encrypt("AB", Key(7));
    const std::string written = WrittenBytes(definition.get(), false);
    EXPECT_NE(
        written.find("/H<" + lvhex::Encode(reinterpret_cast<const std::uint8_t*>(cipher.data()), cipher.size()) + ">"),
        std::string::npos)
        << written;
    EXPECT_NE(written.find("/Contents<3082>"), std::string::npos) << written;
}

// One value lies on each side of the "> 4" test above; the tests get the suffixes R4 and R6.
INSTANTIATE_TEST_SUITE_P(Revisions, EncryptedWriter, ::testing::Values(4, 6),
                         [](const auto& info) { return "R" + std::to_string(info.param); });

} // namespace
