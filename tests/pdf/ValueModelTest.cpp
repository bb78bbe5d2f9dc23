// The value model: types, holders and modification marks, cloning, ownership rules of the
// containers, numbers and the profile differences of arrays and dictionaries.
#include "LVRect.h"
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
#include "PdfTestUtil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <stdexcept>

namespace {

// Fixture for the tests that need a document but no content: an empty file under the plug-in
// profile. The document is a member, so it outlives the values each test body creates against it.
class ValueModel : public ::testing::Test {
protected:
    PdfTestDocument doc{"", PDFEngineProfile::PlugIn};
    // Goes through the document's own factory, so two calls with the same pair give the same
    // pointer and tests can compare references by address. The cast keeps only the low 16 bits of
    // the generation.
    PDBIndirectRef* Ref(int n, int g) {
        return doc.GetObjectManager()->GetRefFactory()->GetRef(n, static_cast<std::uint16_t>(g));
    }
};

TEST_F(ValueModel, TypeCodes) {
    // The order here must match the expected codes below, entry by entry, because the loop pairs
    // them by index.
    ValuePtr values[] = {ValuePtr(new PDBNull(&doc)),      ValuePtr(new PDBString(&doc)),
                         ValuePtr(new PDBName(&doc, "N")), ValuePtr(new PDBBool(&doc, true)),
                         ValuePtr(new PDBInt(&doc, 1)),    ValuePtr(new PDBStream(&doc, new PDBDict(&doc), "", 0)),
                         ValuePtr(new PDBReal(&doc, 1.0)), ValuePtr(new PDBArray(&doc)),
                         ValuePtr(new PDBDict(&doc)),      ValuePtr(new PDBIndirect(&doc, 1, 0, nullptr))};
    // Written as plain numbers and not as the enum's names, so renumbering a type fails here even
    // if all code still compiles.
    const int expected[] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(values[i]->GetType(), expected[i]);
    // Code 2 is checked apart from the others: a reference comes from the factory and is shared,
    // so it is not put into an owning ValuePtr.
    EXPECT_EQ(Ref(1, 0)->GetType(), 2);
}

// A mark needs a numbered object around the value to register. This dictionary has none, so both
// the change made by SetValue and the explicit mark leave the flag clear and the document's list
// empty.
TEST_F(ValueModel, FreeStandingValuesAreNeverMarked) {
    ValuePtr dict(new PDBDict(&doc));
    static_cast<PDBDict*>(dict.get())->SetValue("A", new PDBInt(&doc, 1));
    dict->MarkModified();
    EXPECT_FALSE(dict->IsModified());
    EXPECT_TRUE(doc.modified.empty());
}

TEST_F(ValueModel, AMarkOnAValueReadFromTheFileRegistersItsObjectOnce) {
    // Offset 0 means "never read", so the object stands after a header as in any file.
    PdfTestDocument file("%PDF-1.7\n4 0 obj\n<</Kids[1 2]/N 3>>\nendobj\n", PDFEngineProfile::PlugIn);
    // The 9 is the length of the header line "%PDF-1.7" with its newline, which is where "4 0 obj"
    // begins.
    file.GetFile()->Fill(1280, 9, 0);
    // The definition owns the whole tree. The dictionary and array pointers taken from it below
    // are borrowed and end with it.
    ValuePtr definition(file.GetObjectManager()->ReadIndirectObject(4, 0));
    auto* dict = static_cast<PDBDict*>(static_cast<PDBIndirect*>(definition.get())->GetValue());
    auto* kids = static_cast<PDBArray*>(dict->GetValue("Kids"));
    // The array has no number of its own in the text; it answers with the number and generation of
    // the object that encloses it.
    EXPECT_EQ(kids->GetObjNum(), 4);
    EXPECT_EQ(kids->GetGeneration(), 0);
    EXPECT_TRUE(kids->IsIndirect());
    EXPECT_FALSE(kids->IsModified());
    // Changing the integer marks upwards through its holders: the array, then the dictionary, up
    // to the definition, which is the one entry the document records.
    static_cast<PDBInt*>(kids->GetRawAt(0))->SetValue(7);
    EXPECT_TRUE(kids->IsModified());
    EXPECT_TRUE(dict->IsModified());
    ASSERT_EQ(file.modified.size(), 1u);
    EXPECT_EQ(file.modified[0], definition.get());
    static_cast<PDBInt*>(dict->GetValue("N"))->SetValue(8);
    kids->AppendInt(9);
    kids->MarkModified();
    EXPECT_EQ(file.modified.size(), 1u) << "a second mark does nothing more";
}

TEST_F(ValueModel, ComparisonAndCloning) {
    PDBIndirectRef* r0 = Ref(5, 0);
    PDBIndirectRef* r1 = Ref(5, 1);
    // References order by object number first and by generation second: 5 0 comes before 5 1, and
    // 6 0 comes after 5 1 although its generation is lower.
    EXPECT_EQ(r0->Compare(r1), -1);
    EXPECT_EQ(r1->Compare(r0), 1);
    EXPECT_EQ(r0->Compare(Ref(5, 0)), 0);
    EXPECT_EQ(Ref(6, 0)->Compare(r1), 1);
    // A reference is shared, so cloning hands back the same object, and setting a holder has no
    // effect, since one reference may stand in many containers.
    EXPECT_EQ(r0->Clone(), r0);
    // This asks for the number of the enclosing object, and there is none. The number a reference
    // points at comes from GetRefObjNum.
    EXPECT_EQ(r0->GetObjNum(), -1);
    r0->SetHolder(r1);
    EXPECT_EQ(r0->GetHolder(), nullptr);

    ValuePtr definition(new PDBIndirect(&doc, 3, 2, new PDBName(&doc, "X")));
    ValuePtr copy(definition->Clone());
    auto* c = static_cast<PDBIndirect*>(copy.get());
    EXPECT_EQ(c->GetObjNum(), 3);
    EXPECT_EQ(c->GetGeneration(), 2);
    // Unlike a reference, a definition is cloned deeply: the copy has its own name value, whose
    // holder is the copy and not the source.
    ASSERT_NE(c->GetValue(), static_cast<PDBIndirect*>(definition.get())->GetValue());
    EXPECT_EQ(static_cast<PDBName*>(c->GetValue())->GetName(), "X");
    EXPECT_EQ(c->GetValue()->GetHolder(), c);
    EXPECT_EQ(c->GetValue()->GetObjNum(), 3);
    EXPECT_EQ(definition->Compare(copy.get()), 0);
    // 65535 read as a signed 16-bit number would be -1 and sort before generation 2; read unsigned
    // it sorts after, hence -1.
    ValuePtr other(new PDBIndirect(&doc, 3, 65535, nullptr));
    EXPECT_EQ(definition->Compare(other.get()), -1) << "generations compare unsigned";
}

TEST_F(ValueModel, Numbers) {
    // 2^32 + 1 has 1 in its low 32 bits. GetValue and GetReal both answer from that narrowed
    // number; only GetValue64 gives the full one.
    PDBInt big(&doc, (1ull << 32) + 1);
    EXPECT_EQ(big.GetValue(), 1);
    EXPECT_EQ(big.GetValue64(), (1ll << 32) + 1);
    EXPECT_DOUBLE_EQ(big.GetReal(), 1.0);
    // A real is kept as two digit texts. One made from a double gets six fraction digits, so 1.5
    // becomes "1" and "500000", while zero gets a single "0". GetInt drops the fraction.
    PDBReal half(&doc, 1.5);
    EXPECT_EQ(half.GetIntegerText(), "1");
    EXPECT_EQ(half.GetFractionText(), "500000");
    EXPECT_DOUBLE_EQ(half.GetReal(), 1.5);
    EXPECT_EQ(half.GetInt(), 1);
    PDBReal zero(&doc, 0.0);
    EXPECT_EQ(zero.GetIntegerText(), "0");
    EXPECT_EQ(zero.GetFractionText(), "0");
    PDBReal negative(&doc);
    // The sign lives in the integer text, even when no digit follows it. The value is -0.5, and
    // its integer part is 0.
    negative.SetParts("-", "5");
    EXPECT_DOUBLE_EQ(negative.GetReal(), -0.5);
    EXPECT_EQ(negative.GetInt(), 0);
    PDBReal huge(&doc);
    // 99999999999 does not fit 32 bits, so GetInt throws instead of wrapping. SetParts itself
    // accepts the text; the check comes on conversion.
    huge.SetParts("99999999999", "0");
    EXPECT_EQ(CatchKeldor([&] { huge.GetInt(); }).text, "A overflow occured.");
    PDBReal longFraction(&doc);
    // 400 fraction digits are stored without complaint and refused only when GetReal converts
    // them.
    longFraction.SetParts("1", std::string(400, '1'));
    EXPECT_EQ(CatchKeldor([&] { longFraction.GetReal(); }).text, "too long double");
}

TEST_F(ValueModel, HexDecoding) {
    PDBString hex(&doc);
    // The length of 5 counts the blanks. Decoding skips them: 4 and 1 make 0x41, and the last 4
    // has no partner, so it is completed with 0 to 0x40.
    hex.SetData("4 1 4", 5, true);
    std::uint8_t out[4] = {};
    EXPECT_EQ(hex.DecodeHex(out, 2), 2u);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(out[1], 0x40);
    hex.SetData("4G", 2, true);
    Caught c = CatchKeldor([&] { hex.DecodeHex(out, 4); });
    EXPECT_EQ(c.text, "bad hex char");
    EXPECT_EQ(c.code, 3400);
    PDBString literal(&doc);
    // The same characters without the hex flag are not hex text: nothing is decoded and the buffer
    // stays as it was. The first byte is cleared beforehand so that a write would show.
    literal.SetData("41", 2, false);
    out[0] = 0;
    EXPECT_EQ(literal.DecodeHex(out, 4), 0u);
    EXPECT_EQ(out[0], 0);
}

// Digits side by side take a shorter way than digits with blanks between them: both read alike.
TEST_F(ValueModel, HexDecodingMixesPairsAndBlanks) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t capacity;
        std::string bytes;
    };
    // In "4 86 5" the pairs form across the blanks, giving 48 65. The texts with a NUL pass their
    // length, as the constructor would otherwise stop at it, and are split after \0 because digits
    // following directly would join the octal escape. A NUL between pairs ends the decoding, but
    // one between two digits of a pair is skipped.
    const Case cases[] = {
        {"PairsOnly", "48656C6c6F", 8, "Hello"},
        {"BlanksBetweenPairs", "48 65\n6C\t6C\r\f6F", 8, "Hello"},
        {"BlanksInsideAPair", "4 86 5", 8, "He"},
        {"AnOddLastDigit", "486", 8, std::string("H\x60", 2)},
        {"ANulAfterAPairEnds",
         std::string("41\0"
                     "42",
                     5),
         8, "A"},
        {"ANulInsideAPairIsABlank",
         std::string("4\0"
                     "1",
                     3),
         8, "A"},
        {"TheCapacityEnds", "414243", 2, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDBString hex(&doc);
        hex.SetData(c.text.data(), c.text.size(), true);
        std::uint8_t out[8] = {};
        // No case may ask for more than the 8 bytes of the buffer above.
        const std::size_t produced = hex.DecodeHex(out, c.capacity);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), produced), c.bytes);
    }
    // A valid pair in front does not save the text: the bad digit after it still throws.
    PDBString bad(&doc);
    bad.SetData("41G2", 4, true);
    std::uint8_t out[4] = {};
    EXPECT_EQ(CatchKeldor([&] { bad.DecodeHex(out, 4); }).text, "bad hex char");
}

// What a hex string answers: its length, text, decoded bytes, a short decoding and its written
// form (through a clone).
struct HexAnswers {
    std::size_t length;
    std::string text;
    std::string decoded;
    std::string shortDecode;
    std::string written;
};
// Must not call GetData on the string, because that call switches it from the held form to its
// text, and the answers would no longer show the form under test.
HexAnswers HexAnswersOf(const PDBString& s) {
    // Three bytes is less than most of the longer cases decode to, so this also covers a decoding
    // that stops at the capacity.
    std::uint8_t room[3] = {};
    const std::size_t produced = s.DecodeHex(room, sizeof room);
    PDBString* copy = s.Clone();
    std::string written = WrittenBytes(copy, false);
    delete copy;
    return HexAnswers{s.GetLength(), s.GetText(), s.GetDecodedText(),
                      std::string(reinterpret_cast<const char*>(room), produced), written};
}
// Uses EXPECT throughout, so one run reports every answer that differs and not just the first.
void ExpectSameAnswers(const HexAnswers& a, const HexAnswers& b) {
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.decoded, b.decoded);
    EXPECT_EQ(a.shortDecode, b.shortDecode);
    EXPECT_EQ(a.written, b.written);
}

// Hex text of one case and an even length is held decoded: every answer is the one the text itself
// gives (the same string asked again after GetData made its text), on every way in.
TEST_F(ValueModel, HeldHexTextAnswersAsItsText) {
    struct Case {
        const char* name;
        std::string text;
        bool held;
    };
    // 10000 digits of A5 and then 6000 zeros: 16000 characters, or 8000 bytes when decoded.
    std::string longText;
    for (int i = 0; i < 5000; ++i)
        longText += "A5";
    longText += std::string(6000, '0');
    // The refused texts are those the decoded bytes could not give back exactly: "0a0B" would lose
    // its mixed case, "ABC" decodes like "ABC0", and "0A 1B" would lose its blank. Digits without
    // letters fit either case. The empty text counts as not held.
    const Case cases[] = {
        {"Upper", "3082AB0F", true},
        {"Lower", "3082ab0f", true},
        {"DigitsOnly", "12345678", true},
        {"TrailingZeros", "30820102000000000000", true},
        {"ZerosInside", "00AB0000CD00", true},
        {"AllZeros", "0000", true},
        {"LongerThanAWriteBlock", longText, true},
        {"MixedCase", "0a0B", false},
        {"OddLength", "ABC", false},
        {"WhiteSpace", "0A 1B", false},
        {"Empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfTestDocument fileDoc("<" + c.text + ">", PDFEngineProfile::Library);
        ValuePtr fromFile = ReadAt(fileDoc);
        ValuePtr fromTokens = ReadTokens(doc, "<" + c.text + ">");
        PDBString given(&doc);
        given.SetData(c.text.data(), c.text.size(), true);
        // The three ways in are a value read from a file, one read from tokens, and one set
        // directly. All must choose the same form for the same text.
        for (PDBaseObj* value : {fromFile.get(), fromTokens.get(), static_cast<PDBaseObj*>(&given)}) {
            ASSERT_EQ(value->GetType(), PDBTypeString);
            auto* s = static_cast<PDBString*>(value);
            EXPECT_EQ(s->IsHeldDecoded(), c.held);
            // Has to be collected before GetData below, since afterwards only the text form is
            // left to ask.
            const HexAnswers held = HexAnswersOf(*s);
            EXPECT_EQ(held.text, c.text);
            EXPECT_EQ(held.written, "<" + c.text + ">");
            if (c.held) {
                EXPECT_EQ(held.decoded.size(), held.length / 2);
            }
            // GetData returns the text and not the decoded bytes, so its length is the digit
            // count. From here on the string is no longer held decoded, and the second set of
            // answers comes from the text.
            const std::uint8_t* data = s->GetData();
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), s->GetLength()), c.text);
            EXPECT_EQ(data[s->GetLength()], 0) << "a zero byte after the text";
            EXPECT_FALSE(s->IsHeldDecoded());
            ExpectSameAnswers(held, HexAnswersOf(*s));
        }
    }
}

// Texts of digits of either case, zero runs and blanks, drawn at random (fixed seed): held or
// not, a string answers as its own text does.
TEST_F(ValueModel, HexTextsAnswerAlikeHeldOrNot) {
    std::mt19937 random(20261218);
    const std::string alphabet = "0123456789abcdefABCDEF ";
    int held = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Between 0 and 5 pieces of 0 to 11 characters each, so empty texts and odd lengths occur
        // too. About a third of the pieces are runs of zeros.
        const int pieces = static_cast<int>(random() % 6);
        for (int p = 0; p < pieces; ++p) {
            const std::size_t length = random() % 12;
            if (random() % 3 == 0) {
                text.append(length, '0');
                continue;
            }
            // The case is drawn once per piece, so a text stays in one case often enough to be
            // held, while two pieces of different case make a mixed one.
            const bool lower = random() % 2 == 0;
            for (std::size_t i = 0; i < length; ++i) {
                // Usually only the first 16 characters are drawn from, the digits and lower-case
                // letters. About one draw in twenty uses the whole alphabet, which brings in
                // upper-case letters and the blank.
                char c = alphabet[random() % (random() % 20 == 0 ? alphabet.size() : 16)];
                if (!lower) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                text += c;
            }
        }
        SCOPED_TRACE("text \"" + text + "\"");
        PDBString s(&doc);
        s.SetData(text.data(), text.size(), true);
        held += s.IsHeldDecoded() ? 1 : 0;
        const HexAnswers before = HexAnswersOf(s);
        EXPECT_EQ(before.text, text);
        // Called only for its effect: the string changes to its text form, so the second round of
        // answers has something different to be compared with.
        s.GetData();
        ASSERT_FALSE(s.IsHeldDecoded());
        ExpectSameAnswers(before, HexAnswersOf(s));
    }
    // Without these bounds the comparison could pass while testing one form only. Of 2000 texts,
    // more than 200 must be held and more than 200 must not.
    EXPECT_GT(held, 200) << "the draw reaches the held form";
    EXPECT_LT(held, 1800) << "and the plain one";
}

TEST_F(ValueModel, ReferencesAreInterned) {
    // A factory of its own, separate from the document's, so it starts without references from
    // elsewhere.
    PDBIndirectRefFactory factory(&doc);
    PDBIndirectRef* a = factory.GetRef(5, 0);
    EXPECT_EQ(factory.GetRef(5, 0), a);
    EXPECT_NE(factory.GetRef(5, 1), a);
    EXPECT_NE(factory.GetRef(6, 0), a);
    EXPECT_EQ(a->GetRefObjNum(), 5);
    // Adds numbers below those already present and then looks them up in reverse: later insertions
    // must neither hide nor move earlier references.
    PDBIndirectRef* up[3] = {factory.GetRef(1, 0), factory.GetRef(2, 0), factory.GetRef(3, 0)};
    EXPECT_EQ(factory.GetRef(3, 0), up[2]);
    EXPECT_EQ(factory.GetRef(2, 0), up[1]);
    EXPECT_EQ(factory.GetRef(1, 0), up[0]);
}

TEST_F(ValueModel, ContainersCloneHeldValuesAndReferenceNumberedOnes) {
    ValuePtr first(new PDBArray(&doc));
    auto* a = static_cast<PDBArray*>(first.get());
    auto* name = new PDBName(&doc, "X");
    // The name has no holder yet, so the array takes this very object. The next container to
    // receive it finds it held and must copy it, or two owners would delete it.
    a->Append(name);
    ValuePtr second(new PDBDict(&doc));
    auto* d = static_cast<PDBDict*>(second.get());
    d->SetValue("K", name);
    // The second argument true asks for the entry as stored, without following a reference.
    EXPECT_NE(d->GetValue("K", true), name) << "a held value is stored as a clone";
    EXPECT_EQ(a->GetRawAt(0), name);

    ValuePtr definition(new PDBIndirect(&doc, 12, 0, new PDBDict(&doc)));
    auto* inner = static_cast<PDBIndirect*>(definition.get())->GetValue();
    d->SetValue("R", inner);
    EXPECT_EQ(d->GetValue("R", true), Ref(12, 0)) << "a value inside a numbered object is stored as its reference";

    // A stream can only stand in a PDF file as an indirect object, so the dictionary stores a
    // reference and not the stream itself.
    auto* stream = new PDBStream(&doc, new PDBDict(&doc), "x", 1);
    d->SetValue("S", stream);
    PDBaseObj* stored = d->GetValue("S", true);
    ASSERT_EQ(stored->GetType(), PDBTypeIndirectRef);
    EXPECT_EQ(static_cast<PDBIndirectRef*>(stored)->GetRefObjNum(), 1000) << "a free-standing stream gets a number";

    a->Append(Ref(3, 0));
    ValuePtr copy(a->Clone());
    EXPECT_EQ(static_cast<PDBArray*>(copy.get())->GetRawAt(1), Ref(3, 0)) << "clones share references";
    EXPECT_NE(static_cast<PDBArray*>(copy.get())->GetRawAt(0), name);

    // A value taken from inside the entry it replaces survives.
    auto* holder = new PDBArray(&doc);
    holder->Append(new PDBName(&doc, "Inner"));
    d->SetValue("T", holder);
    // The name is held by the array being replaced, so it is stored as a clone, which must be made
    // before the old array goes. The holder pointer is not used after this line.
    d->SetValue("T", holder->GetRawAt(0));
    EXPECT_EQ(static_cast<PDBName*>(d->GetValue("T"))->GetName(), "Inner");
    d->SetValue("T", d->GetValue("T", true)); // the very same value: nothing changes
    EXPECT_EQ(static_cast<PDBName*>(d->GetValue("T"))->GetName(), "Inner");
}

// The array's elements also answer to number 4 through the definition. Cloning must still copy
// them and not store references to 4 0, and the copy itself belongs to no object, hence -1.
TEST_F(ValueModel, ClonedArrayInsideADefinitionHoldsClones) {
    auto* array = new PDBArray(&doc);
    array->Append(new PDBInt(&doc, 1));
    ValuePtr definition(new PDBIndirect(&doc, 4, 0, array));
    ValuePtr copy(array->Clone());
    auto* c = static_cast<PDBArray*>(copy.get());
    EXPECT_EQ(c->GetRawAt(0)->GetType(), PDBTypeInt);
    EXPECT_EQ(c->GetObjNum(), -1);
}

TEST_F(ValueModel, ResolvingThroughTheDocument) {
    // Object 1 is a plain integer, while 2 and 3 refer to each other, so following either one
    // never reaches a value.
    PdfTestDocument file("1 0 obj\n42\nendobj\n2 0 obj\n3 0 R\nendobj\n3 0 obj\n2 0 R\nendobj\n",
                         PDFEngineProfile::PlugIn);
    file.IndexObjects();
    PDBIndirectRefFactory* f = file.GetObjectManager()->GetRefFactory();
    ValuePtr owner(new PDBDict(&file));
    auto* d = static_cast<PDBDict*>(owner.get());
    d->SetValue("N", f->GetRef(1, 0));
    d->SetValue("Loop", f->GetRef(2, 0));
    d->SetValue("Missing", f->GetRef(9, 0));
    PDBaseObj* n = d->GetValue("N");
    ASSERT_EQ(n->GetType(), PDBTypeInt);
    EXPECT_EQ(static_cast<PDBInt*>(n)->GetValue(), 42);
    EXPECT_EQ(d->GetValue("N", true)->GetType(), PDBTypeIndirectRef);
    // A reference to an object the file does not have resolves to null and does not throw, so
    // callers have to check the result. The endless chain does throw.
    EXPECT_EQ(d->GetValue("Missing"), nullptr);
    EXPECT_EQ(CatchKeldor([&] { d->GetValue("Loop"); }).text, "too long reference chain.");
}

TEST_F(ValueModel, ArrayOperations) {
    ValuePtr owner(new PDBArray(&doc));
    auto* a = static_cast<PDBArray*>(owner.get());
    a->AppendInt(1);
    a->AppendInt(2);
    EXPECT_TRUE(a->AllIntegers());
    // Position 5 lies past the two elements, and the value goes to the end. After the insertion at
    // 0 the order is Start, 1, 2, End.
    a->Insert(5, new PDBName(&doc, "End"));
    a->Insert(0, new PDBName(&doc, "Start"));
    ASSERT_EQ(a->GetCount(), 4u);
    EXPECT_EQ(static_cast<PDBName*>(a->GetAt(0))->GetName(), "Start");
    EXPECT_EQ(static_cast<PDBName*>(a->GetAt(3))->GetName(), "End");
    EXPECT_FALSE(a->AllIntegers());
    // An index outside the array throws, whereas an element of the wrong type makes GetDictAt
    // answer null.
    EXPECT_THROW(a->GetAt(4), std::out_of_range);
    EXPECT_EQ(a->GetDictAt(0), nullptr);
    // Append and Insert alike must set the holder, since marks climb through it.
    for (std::size_t i = 0; i < a->GetCount(); ++i)
        EXPECT_EQ(a->GetRawAt(i)->GetHolder(), a);
}

TEST_F(ValueModel, StreamsKeepTheirLengthAndFlags) {
    auto* dict = new PDBDict(&doc);
    dict->SetName("Type", "XRef");
    ValuePtr owner(new PDBStream(&doc, dict, "abc", 3));
    auto* s = static_cast<PDBStream*>(owner.get());
    EXPECT_TRUE(s->IsXRef());
    EXPECT_FALSE(s->IsMetadata());
    std::string hundred(100, 'z');
    // Replacing the data also rewrites Length in the dictionary, so the two cannot drift apart.
    s->SetData(hundred.data(), hundred.size());
    EXPECT_EQ(static_cast<PDBInt*>(dict->GetValue("Length"))->GetValue(), 100);
    EXPECT_EQ(s->GetRawLength(), 100u);
    // With false the call only looks. With true it creates an empty dictionary and keeps it in the
    // stream, so the later lookup finds the same object.
    EXPECT_EQ(s->GetResources(false), nullptr);
    PDBDict* resources = s->GetResources(true);
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->GetCount(), 0u);
    EXPECT_EQ(s->GetResources(false), resources);

    auto* stringType = new PDBDict(&doc);
    stringType->SetString("Type", "XRef", 4, false);
    ValuePtr notAName(new PDBStream(&doc, stringType, "", 0));
    EXPECT_FALSE(static_cast<PDBStream*>(notAName.get())->IsXRef()) << "Type counts only as a name";
}

struct RectCase {
    const char* array;
    double x, y, width, height;     // plug-in profile
    double nx, ny, nwidth, nheight; // library profile
};

TEST(GetRect, ProfilesTable) {
    // The array gives two corners and the result is an origin with a size. For [612 792 0 0] the
    // plug-in profile subtracts as written, 0 - 612 = -612, while the library profile first puts
    // the corners in order and gets 0 0 612 792.
    const RectCase cases[] = {
        {"[10 20 110 70]", 10, 20, 100, 50, 10, 20, 100, 50},
        {"[612 792 0 0]", 612, 792, -612, -792, 0, 0, 612, 792},
        {"[0.5 1.5 2 3.5]", 0.5, 1.5, 1.5, 2, 0.5, 1.5, 1.5, 2},
    };
    for (PDFEngineProfile p : {PDFEngineProfile::PlugIn, PDFEngineProfile::Library}) {
        bool library = p == PDFEngineProfile::Library;
        for (const RectCase& c : cases) {
            PdfTestDocument doc(c.array, p);
            ValuePtr v = ReadAt(doc);
            LVRect r;
            static_cast<PDBArray*>(v.get())->GetRect(r);
            EXPECT_DOUBLE_EQ(r.x, library ? c.nx : c.x) << c.array;
            EXPECT_DOUBLE_EQ(r.y, library ? c.ny : c.y) << c.array;
            EXPECT_DOUBLE_EQ(r.width, library ? c.nwidth : c.width) << c.array;
            EXPECT_DOUBLE_EQ(r.height, library ? c.nheight : c.height) << c.array;
        }
        // Three numbers, five numbers, a string, and a reference in the last place: "1 0 R" is one
        // element, so the count is right but the value is no number. Both profiles refuse all four
        // alike.
        for (const char* bad : {"[1 2 3]", "[1 2 3 4 5]", "[0 0 612 (x)]", "[0 0 612 1 0 R]"}) {
            PdfTestDocument doc(bad, p);
            ValuePtr v = ReadAt(doc);
            LVRect r;
            Caught c = CatchKeldor([&] { static_cast<PDBArray*>(v.get())->GetRect(r); });
            EXPECT_EQ(c.text, "bad rect") << bad;
            EXPECT_EQ(c.code, 3400);
        }
    }
}

// A rule is one switch: flipping it alone in the plug-ins' table changes that behaviour and no other.
TEST(EngineRules, OneFlippedRuleChangesOnlyItsBehaviour) {
    // A copy of the plug-in table, so the flip stays within this test.
    PDFEngineRules rules = kPlugInEngineRules;
    rules.normaliseRect = true;
    PdfTestDocument doc("[612 792 0 0]", PDFEngineProfile::PlugIn, rules);
    ValuePtr v = ReadAt(doc);
    LVRect r;
    static_cast<PDBArray*>(v.get())->GetRect(r);
    EXPECT_DOUBLE_EQ(r.width, 612);
    EXPECT_DOUBLE_EQ(r.height, 792);

    PDBDict dict(&doc);
    dict.SetName("Name", "N");
    auto* orphan = new PDBInt(&doc, 2);
    Caught onName = CatchKeldor([&] { dict.AppendToArray("Name", orphan); });
    // A refused append does not take the value, so it still belongs to the caller and is deleted
    // here.
    delete orphan;
    EXPECT_EQ(onName.code, 1000) << "the refusal code keeps the plug-ins' rule";
}

TEST(EngineRules, ProfilesNameTheirTables) {
    EXPECT_TRUE(EngineRulesOf(PDFEngineProfile::Library).contextOwnsFile);
    EXPECT_FALSE(EngineRulesOf(PDFEngineProfile::PlugIn).contextOwnsFile);
    EXPECT_TRUE(EngineRulesOf(PDFEngineProfile::Library).longRealTokens);
    EXPECT_FALSE(EngineRulesOf(PDFEngineProfile::PlugIn).endstreamAfterWhitespace);
}

TEST(AppendToArray, ProfilesDifferOnNullAndOnTheErrorCode) {
    for (PDFEngineProfile p : {PDFEngineProfile::PlugIn, PDFEngineProfile::Library}) {
        PdfTestDocument doc("", p);
        PDBDict dict(&doc);
        // A missing key is no error in either profile: an array is created and takes the value as
        // its first element.
        dict.AppendToArray("New", new PDBInt(&doc, 1));
        ASSERT_EQ(dict.GetValue("New")->GetType(), PDBTypeArray);
        EXPECT_EQ(static_cast<PDBArray*>(dict.GetValue("New"))->GetCount(), 1u);

        dict.SetName("Name", "N");
        auto* orphan = new PDBInt(&doc, 2);
        Caught onName = CatchKeldor([&] { dict.AppendToArray("Name", orphan); });
        delete orphan;
        EXPECT_EQ(onName.text, "bad dict (array does not exist)");
        EXPECT_EQ(onName.code, p == PDFEngineProfile::Library ? 3400 : 1000);

        dict.SetValue("Null", new PDBNull(&doc));
        auto* item = new PDBInt(&doc, 3);
        Caught onNull = CatchKeldor([&] { dict.AppendToArray("Null", item); });
        // The library profile treats a null entry as a missing one: it puts an array in its place,
        // which now owns the item. The plug-in profile refuses, so only that branch deletes the
        // item; doing so in both would free it twice.
        if (p == PDFEngineProfile::Library) {
            EXPECT_EQ(onNull.text, "");
            EXPECT_EQ(dict.GetValue("Null")->GetType(), PDBTypeArray);
        } else {
            delete item;
            EXPECT_EQ(onNull.code, 1000);
        }
    }
}

} // namespace
