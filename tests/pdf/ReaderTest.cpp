// The object readers on both paths: values, messages, strings, streams and hostile input.
#include "BinaryTextConverter.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDBIndirectRefFactory.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDBaseObjReader.h"
#include "PDFContext.h"
#include "PDFNumberText.h"
#include "PDFReadObserver.h"
#include "PDFTokenizer.h"
#include "PdfTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

const PDFEngineProfile kProfiles[] = {PDFEngineProfile::PlugIn, PDFEngineProfile::Library};

// Visits a value and everything its lists and dictionaries hold, in reading order.
void ForEachValue(PDBaseObj* v, const std::function<void(PDBaseObj*)>& visit) {
    if (v == nullptr) return;
    visit(v);
    if (v->GetType() == PDBTypeArray)
        for (std::size_t i = 0; i < static_cast<PDBArray*>(v)->GetCount(); ++i)
            ForEachValue(static_cast<PDBArray*>(v)->GetRawAt(i), visit);
    if (v->GetType() == PDBTypeDict)
        for (const auto& entry : static_cast<PDBDict*>(v)->GetEntries())
            ForEachValue(entry.second, visit);
}

// Each integer's offset in reading order, through lists and dictionaries (a reference is the
// factory's, shared, and holds the offset of its last reading). Taken before the value is written,
// which records where each value lands.
void IntegerOffsets(PDBaseObj* v, std::vector<std::uint64_t>& out) {
    ForEachValue(v, [&](PDBaseObj* item) {
        if (item->GetType() == PDBTypeInt) out.push_back(item->GetOffset());
    });
}

std::string Bytes(const PDBString* s) {
    return std::string(reinterpret_cast<const char*>(s->GetData()), s->GetLength());
}
std::string Data(const PDBStream* s) {
    return std::string(reinterpret_cast<const char*>(s->GetRawData()), static_cast<std::size_t>(s->GetRawLength()));
}

TEST(FilePath, DefinitionWithItsDictionaryAndOffsets) {
    for (PDFEngineProfile p : kProfiles) {
        std::string prefix = "%PDF-1.7\n%junk\n";
        PdfTestDocument doc(prefix + "7 0 obj\n<</Type /Catalog>>\nendobj\n", p);
        doc.GetFile()->Fill(1280, static_cast<std::int64_t>(prefix.size()), 0);
        ValuePtr v(doc.GetObjectManager()->ReadIndirectObject(7, 0));
        ASSERT_EQ(v->GetType(), PDBTypeIndirect);
        auto* def = static_cast<PDBIndirect*>(v.get());
        EXPECT_EQ(def->GetObjNum(), 7);
        EXPECT_EQ(def->GetOffset(), prefix.size());
        auto* dict = static_cast<PDBDict*>(def->GetValue());
        ASSERT_EQ(dict->GetType(), PDBTypeDict);
        EXPECT_EQ(dict->GetCount(), 1u);
        EXPECT_EQ(dict->GetOffset(), prefix.size() + 8) << "the absolute position of its <<";
        EXPECT_TRUE(static_cast<PDBName*>(dict->GetValue("Type"))->Is("Catalog"));

        // The same with the header found 5 bytes into the file: offsets stay absolute.
        PdfTestDocument shifted("xxxxx" + prefix + "7 0 obj <<>> endobj", p);
        shifted.GetFile()->SetHeaderOffset(5);
        shifted.GetFile()->Fill(1280, static_cast<std::int64_t>(prefix.size()), 0);
        ValuePtr w(shifted.GetObjectManager()->ReadIndirectObject(7, 0));
        EXPECT_EQ(w->GetOffset(), prefix.size() + 5);
    }
}

TEST(FilePath, MessagesTable) {
    struct Case {
        const char* input;
        const char* message;
    };
    const Case cases[] = {
        {"8 0 obj 1 endobj", "bad id"},
        {"7 1 obj 1 endobj", "bad genere"},
        {"7 0 ob 1", "bad token."},
        {"7 0obj 1 endobj", ""},
        {"007\n\r00000 \t obj 1 endobj", ""},
        {"7 0 %c\nobj 1 endobj", ""},
        {"7%c\n0 obj 1 endobj", ""},
        {"7 0 objx", "unknown object."},
        {"7 0 oBj 1", "bad token."},
        {"7 65536 obj 1", "bad genere"},
        {"1234567890 0 obj 1", "bad id"},
        {"7 0 obj )", "unknown object."},
        {"7 0 obj", "unknown object."},
        {"7 0 obj [1 2 endobj", "array is not closed."},
        {"7 0 obj [1 2", "unknown object."},
        {"7 0 obj <<1 2>>", "bad dic key"},
        {"7 0 obj <<(k) 2>>", "bad dic key"},
        {"7 0 obj <</A endobj", "bad dic vakye"},
        {"7 0 obj <</A", "unknown object."},
        {"7 0 obj <</A 1>>stream x", "bad stream."},
        {"7 0 obj <</A 1>>stream\nabc", "stream doesnt have the Length entry."},
        {"7 0 obj <</Length (x)>>stream\nabc", "stream length does not exist"},
        {"7 0 obj <</Length -1>>stream\nabc", "stream length is out of range."},
        {"7 0 obj <</Length 4294967299>>stream\nabc", "stream length is out of range."},
        {"7 0 obj <</Length 40>>stream\nabc\nendstream", "stream length is beyond the end of file."},
        {"7 0 obj <</Length 7 0 R>>stream\nabc", "stream length refers to its own object."},
        {"7 0 obj 9223372036854775808", "A overflow occured."},
        {"7 0 obj 99999999999 0 R", "bad indirect ref."},
        {"7 0 obj 1 70000 R", "too big genere"},
        {"7 0 obj 1 -1 R", ""},
        {"7 0 obj 1 0 Q", ""},
        {"7 0 obj 1.x", ""},
        {"7 0 obj (abc", "cursol is EOF"},
        {"7 0 obj (abc\\", "cursol is EOF"},
        {"7 0 obj <414", "cursol is EOF"},
        {"7 0 obj nul", "unknown object."},
        {"7 0 obj falsey", ""},
        {"7 0 obj fals", "unknown object."},
        {"7 0 obj tru", "unknown object."},
        {"7 0 obj 12 0 R", ""},
    };
    for (PDFEngineProfile p : kProfiles) {
        for (const Case& c : cases) {
            PdfTestDocument doc(c.input, p);
            doc.GetFile()->Fill(1280, 0, 0);
            Caught caught = CatchKeldor([&] { ValuePtr v(doc.GetObjectManager()->ReadIndirectObject(7, 0)); });
            EXPECT_EQ(caught.text, c.message) << c.input << " (" << ProfileName(p) << ")";
            if (!caught.text.empty()) {
                EXPECT_EQ(caught.code, 3400) << c.input;
            }
        }
    }
}

TEST(FilePath, NamesUpTo381Bytes) {
    for (PDFEngineProfile p : kProfiles) {
        PdfTestDocument ok("/" + std::string(381, 'n') + " ", p);
        ValuePtr v = ReadAt(ok);
        EXPECT_EQ(static_cast<PDBName*>(v.get())->GetName().size(), 381u);
        PdfTestDocument tooLong("/" + std::string(382, 'n') + " ", p);
        EXPECT_EQ(CatchKeldor([&] { ReadAt(tooLong); }).text, "too long name!");
        PDBaseObj* token = nullptr;
        Caught t = CatchKeldor([&] { token = ReadTokens(tooLong, "/" + std::string(382, 'n')).release(); });
        EXPECT_EQ(t.text, "object is not closed: -1 -1 obj");
        EXPECT_EQ(t.detail, "too long name!");
        delete token;
    }
}

// An array read by the file path (from the document's bytes) and by the token path (from input).
struct ArrayBothWays {
    ArrayBothWays(PdfTestDocument& doc, const std::string& input)
        : fileValue(ReadAt(doc)),
          tokensValue(ReadTokens(doc, input)),
          file(static_cast<PDBArray*>(fileValue.get())),
          tokens(static_cast<PDBArray*>(tokensValue.get())) {}
    ValuePtr fileValue, tokensValue;
    PDBArray* file;
    PDBArray* tokens;
};

// Names of every length up to the limit, many of them across a window's end, read as the token
// path reads them; one over the limit is refused where it crosses a window too, and a name the
// file ends in ends with it.
TEST(FilePath, NamesOverManyWindowsReadAsTokensDo) {
    std::string items;
    for (int i = 0; i < 900; ++i) {
        std::string name(static_cast<std::size_t>(1 + i * 53 % 381), static_cast<char>('a' + i % 26));
        if (i % 9 == 0) name += "#41";
        items += "/" + name + (i % 4 == 0 ? "/" : (i % 4 == 1 ? "(s)" : " "));
    }
    for (PDFEngineProfile p : kProfiles) {
        const std::string input = "[" + items + "]";
        PdfTestDocument doc(input + " 1", p);
        const ArrayBothWays read(doc, input);
        PDBArray* a = read.file;
        PDBArray* b = read.tokens;
        ASSERT_EQ(a->GetCount(), b->GetCount());
        for (std::size_t i = 0; i < a->GetCount(); ++i) {
            ASSERT_EQ(a->GetRawAt(i)->GetType(), b->GetRawAt(i)->GetType()) << "item " << i;
            if (a->GetRawAt(i)->GetType() != PDBTypeName) continue;
            EXPECT_EQ(static_cast<PDBName*>(a->GetRawAt(i))->GetName(),
                      static_cast<PDBName*>(b->GetRawAt(i))->GetName())
                << "item " << i;
        }

        // 382 bytes that begin 100 bytes before the first window's end.
        PdfTestDocument crossing(std::string(1180, ' ') + "/" + std::string(382, 'n') + " ", p);
        crossing.GetFile()->Fill(1280, 0, 0);
        crossing.GetFile()->Advance(1180);
        EXPECT_EQ(CatchKeldor([&] { ValuePtr v(crossing.GetObjectManager()->ReadObject(-1, -1)); }).text,
                  "too long name!");

        PdfTestDocument last("/" + std::string(300, 'z'), p);
        ValuePtr v = ReadAt(last);
        ASSERT_EQ(v->GetType(), PDBTypeName);
        EXPECT_EQ(static_cast<PDBName*>(v.get())->GetName(), std::string(300, 'z'));
    }
}

// A dictionary's keys of every length up to the limit, many across a window's end, some escaped,
// read as the token path reads them; a key over the limit is refused where it crosses a window too.
TEST(FilePath, KeysOverManyWindowsReadAsTokensDo) {
    std::string text = "<<";
    for (int i = 0; i < 900; ++i) {
        std::string key(static_cast<std::size_t>(1 + i * 53 % 381), static_cast<char>('a' + i % 26));
        if (i % 9 == 0) key.replace(0, 1, "#41");
        text += "/" + key + (i % 3 == 0 ? "/v" : (i % 3 == 1 ? "(s)" : " 1"));
    }
    text += ">>";
    for (PDFEngineProfile p : kProfiles) {
        PdfTestDocument doc(text + " ", p);
        ValuePtr file = ReadAt(doc);
        ValuePtr tokens = ReadTokens(doc, text);
        ASSERT_TRUE(file && tokens);
        EXPECT_EQ(WrittenBytes(file.get(), false), WrittenBytes(tokens.get(), false));

        PdfTestDocument crossing(std::string(1180, ' ') + "<</" + std::string(382, 'k') + " 1>> ", p);
        crossing.GetFile()->Fill(1280, 0, 0);
        crossing.GetFile()->Advance(1180);
        EXPECT_EQ(CatchKeldor([&] { ValuePtr v(crossing.GetObjectManager()->ReadObject(-1, -1)); }).text,
                  "too long name!");
        PdfTestDocument inside("<</" + std::string(382, 'k') + " 1>> ", p);
        EXPECT_EQ(CatchKeldor([&] { ReadAt(inside); }).text, "too long name!");
        PdfTestDocument longest("<</" + std::string(381, 'k') + " 1>> ", p);
        EXPECT_EQ(CatchKeldor([&] { ReadAt(longest); }).text, "");
    }
}

TEST(FilePath, RealsUseLongTokensInTheLibraryProfile) {
    std::string fraction(400, '1');
    PdfTestDocument library("0." + fraction + " ", PDFEngineProfile::Library);
    ValuePtr v = ReadAt(library);
    auto* real = static_cast<PDBReal*>(v.get());
    EXPECT_EQ(real->GetFractionText(), fraction);
    EXPECT_EQ(CatchKeldor([&] { real->GetReal(); }).text, "too long double");
    EXPECT_EQ(WrittenBytes(real, false), "0." + fraction);
    PdfTestDocument plugIn("0." + fraction + " ", PDFEngineProfile::PlugIn);
    EXPECT_EQ(CatchKeldor([&] { ReadAt(plugIn); }).text, "too long digit");
}

TEST(FilePath, IntegersKeepTheirSignedValue) {
    for (PDFEngineProfile p : kProfiles) {
        PdfTestDocument doc("[-5 +7 0]", p);
        ValuePtr v = ReadAt(doc);
        auto* a = static_cast<PDBArray*>(v.get());
        EXPECT_EQ(static_cast<PDBInt*>(a->GetAt(0))->GetValue64(), -5);
        EXPECT_EQ(static_cast<PDBInt*>(a->GetAt(1))->GetValue64(), 7);
        EXPECT_TRUE(static_cast<PDBInt*>(a->GetAt(0))->IsSigned());
    }
}

// Keys come back in byte order whatever order the file gives them, and a key written twice keeps
// its last value, on both paths; a dictionary of many keys in reverse order reads whole.
TEST(Dictionaries, KeysInAnyOrderAndRepeatedKeysOnBothPaths) {
    auto keys = [](const PDBDict* d) {
        std::string out;
        for (const auto& [key, value] : d->GetEntries())
            out += key + ",";
        return out;
    };
    auto intAt = [](const PDBDict* d, const char* key) { return static_cast<PDBInt*>(d->GetValue(key))->GetValue64(); };
    const std::string text = "<</Z 1/B 2/AB 5/A 3/B 4/M null>> ";
    for (PDFEngineProfile p : kProfiles) {
        PdfTestDocument doc(text, p);
        ValuePtr v = ReadAt(doc);
        auto* d = static_cast<PDBDict*>(v.get());
        EXPECT_EQ(keys(d), "A,AB,B,M,Z,");
        EXPECT_EQ(intAt(d, "B"), 4);
        EXPECT_EQ(intAt(d, "AB"), 5);
        EXPECT_EQ(d->GetValue("M")->GetType(), PDBTypeNull);
    }
    PdfTestDocument tokens("", PDFEngineProfile::Library);
    ValuePtr t = ReadTokens(tokens, text);
    auto* d = static_cast<PDBDict*>(t.get());
    EXPECT_EQ(keys(d), "A,AB,B,Z,") << "the token path drops a null entry";
    EXPECT_EQ(intAt(d, "B"), 4);

    std::string many = "<<";
    for (int i = 20000; i > 0; --i)
        many += "/K" + std::to_string(i) + " " + std::to_string(i);
    many += ">> ";
    PdfTestDocument big(many, PDFEngineProfile::Library);
    ValuePtr b = ReadAt(big);
    auto* bd = static_cast<PDBDict*>(b.get());
    ASSERT_EQ(bd->GetCount(), 20000u);
    EXPECT_TRUE(std::is_sorted(bd->GetEntries().begin(), bd->GetEntries().end(),
                               [](const auto& x, const auto& y) { return x.first < y.first; }));
    EXPECT_EQ(intAt(bd, "K12345"), 12345);
}

// Arrays of references as pages and forms hold them, over many windows: the file path gives the
// items the token path gives, each the document's one reference of its numbers.
TEST(Arrays, ReferencesOverManyWindows) {
    std::string items;
    for (int i = 0; i < 3000; ++i) {
        const char* gap = i % 7 == 0 ? "\r\n" : (i % 5 == 0 ? "  " : (i % 19 == 0 ? "\t\f" : " "));
        items += std::to_string(i * 37 % 100000) + gap + std::to_string(i % 3) + gap + "R";
        items += i % 11 == 0 ? "/N " : " ";
        if (i % 13 == 0) items += "4 5 ";
        if (i % 17 == 0) items += "%a comment between items\n";
    }
    for (PDFEngineProfile p : kProfiles) {
        const std::string input = "[" + items + "]";
        PdfTestDocument doc(input + " 1", p);
        const ArrayBothWays read(doc, input);
        PDBArray* a = read.file;
        PDBArray* b = read.tokens;
        ASSERT_EQ(a->GetCount(), b->GetCount());
        std::size_t references = 0;
        for (std::size_t i = 0; i < a->GetCount(); ++i) {
            PDBaseObjCore* x = a->GetRawAt(i);
            PDBaseObjCore* y = b->GetRawAt(i);
            ASSERT_EQ(x->GetType(), y->GetType()) << "item " << i;
            if (x->GetType() != PDBTypeIndirectRef) continue;
            ++references;
            auto* ref = static_cast<PDBIndirectRef*>(x);
            EXPECT_EQ(x, y) << "item " << i;
            EXPECT_EQ(ref, doc.GetObjectManager()->GetRefFactory()->GetRef(
                               ref->GetRefObjNum(), static_cast<std::uint16_t>(ref->GetRefGeneration())));
        }
        EXPECT_EQ(references, 3000u);
    }
}

// What a list read gives, item by item: the numbers of a reference and the offset it was last
// read at, or the type of another item.
std::vector<std::string> ItemsOf(PDBaseObj* value) {
    std::vector<std::string> items;
    if (value == nullptr || value->GetType() != PDBTypeArray) return {"not an array"};
    auto* array = static_cast<PDBArray*>(value);
    for (std::size_t i = 0; i < array->GetCount(); ++i) {
        PDBaseObjCore* item = array->GetRawAt(i);
        if (item->GetType() != PDBTypeIndirectRef) {
            items.push_back("type " + std::to_string(item->GetType()));
            continue;
        }
        auto* ref = static_cast<PDBIndirectRef*>(item);
        items.push_back(std::to_string(ref->GetRefObjNum()) + " " + std::to_string(ref->GetRefGeneration()) + " @" +
                        std::to_string(ref->GetOffset()));
    }
    return items;
}

// "7 0 R 9 0 R ... 205 0 R": a list long enough to be kept for the object's other revisions.
std::string LongReferenceList() {
    std::string list;
    for (int i = 0; i < 100; ++i)
        list += std::to_string(7 + 2 * i) + " 0 R ";
    list.pop_back();
    return list;
}

std::string ReplacedOnce(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The revisions of one object's long list of references, read in every order by one document
// (which takes what a revision repeats of the list it read before): each reading gives what a
// document reading only that revision gives, item for item, with the offset each was read at.
TEST(Arrays, ARevisionsListReadsAsIfReadAlone) {
    const std::string base = LongReferenceList();
    auto replaced = [&](const std::string& from, const std::string& to) { return ReplacedOnce(base, from, to); };
    const std::vector<std::pair<const char*, std::string>> revisions = {
        {"base", "[" + base + "]"},
        {"one more item", "[" + base + " 301 0 R]"},
        {"one item less", "[" + base.substr(0, base.rfind(" 205 0 R")) + "]"},
        {"an item changed in the middle", "[" + replaced(" 107 0 R ", " 107 1 R ") + "]"},
        {"a longer number where one ended", "[" + replaced(" 109 0 R ", " 1090 0 R ") + "]"},
        {"more white-space after an item", "[" + replaced(" 61 0 R ", " 61 0 R  ") + "]"},
        {"white-space before the bracket", "[" + base + " ]"},
        {"a line end for a space", "[" + replaced(" 31 0 R ", " 31 0 R\r\n") + "]"},
        {"a comment between items", "[" + replaced(" 41 0 R ", " 41 0 R %note\n") + "]"},
        {"a name among the items", "[" + replaced(" 151 0 R ", " 151 0 R /N ") + "]"},
        {"white-space after the bracket", "[ " + base + "]"},
    };
    std::string bytes;
    std::vector<std::int64_t> offsets;
    for (const auto& [name, text] : revisions) {
        offsets.push_back(static_cast<std::int64_t>(bytes.size()));
        bytes += text + "\n";
    }
    bytes += "1";
    for (PDFEngineProfile p : kProfiles) {
        std::vector<std::vector<std::string>> alone;
        for (std::size_t r = 0; r < revisions.size(); ++r) {
            PdfTestDocument fresh(bytes, p);
            ValuePtr value = ReadAt(fresh, offsets[r], 4, 0);
            alone.push_back(ItemsOf(value.get()));
        }
        for (std::size_t first = 0; first < revisions.size(); ++first) {
            PdfTestDocument doc(bytes, p);
            for (std::size_t k = 0; k < revisions.size(); ++k) {
                const std::size_t r = (first + k) % revisions.size();
                SCOPED_TRACE(std::string(revisions[r].first) + " after " +
                             revisions[(r + revisions.size() - 1) % revisions.size()].first);
                ValuePtr value = ReadAt(doc, offsets[r], 4, 0);
                EXPECT_EQ(ItemsOf(value.get()), alone[r]);
            }
        }
    }
}

// A revision's list read right after another revision of the same object, where one of the two
// holds a comment about the place the other's items start or end: the list reads as when that
// revision is read alone (a comment where the kept list had its next item once left the reader on
// it, and a bracket after it then read as "unknown object.").
TEST(Arrays, ARevisionsListWithACommentReadsAsIfReadAlone) {
    const std::string base = LongReferenceList();
    auto replaced = [&](const std::string& from, const std::string& to) { return ReplacedOnce(base, from, to); };
    const std::string commented = replaced(" 41 0 R ", " 41 0 R %note\n");
    struct Case {
        const char* name;
        std::string before; // the revision read first
        std::string after;
    };
    const Case cases[] = {
        {"a comment where the next item was, then the bracket", "[" + base + " 301 0 R]", "[" + base + " %note\n]"},
        {"a comment where the next item was, then more items", "[" + base + "]",
         "[" + replaced(" 41 0 R ", " 41 0 R %note\n") + "]"},
        {"a comment inside the repeated part", "[" + commented + "]", "[" + commented + " 301 0 R]"},
        {"a comment in the repeated part's place", "[" + commented + "]", "[" + base + " 301 0 R]"},
        {"a comment right after the last item", "[" + base + "]", "[" + base + "%note\n]"},
        {"a comment before the bracket", "[" + base + "]", "[" + base + " %note\n]"},
        {"a comment at the very end, the item before it new", "[" + base + " 301 0 R]",
         "[" + base + " 301 0 R%note\n]"},
        {"a comment for the bracket", "[" + base + "]", "[" + base + " %note\n 301 0 R]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.before + "\n" + c.after + "\n1";
        const auto second = static_cast<std::int64_t>(c.before.size() + 1);
        for (PDFEngineProfile p : kProfiles) {
            PdfTestDocument fresh(bytes, p);
            const std::vector<std::string> alone = ItemsOf(ReadAt(fresh, second, 4, 0).get());
            ASSERT_GE(alone.size(), 100u);
            PdfTestDocument doc(bytes, p);
            ItemsOf(ReadAt(doc, 0, 4, 0).get());
            const Caught caught = CatchKeldor([&] { EXPECT_EQ(ItemsOf(ReadAt(doc, second, 4, 0).get()), alone); });
            EXPECT_EQ(caught.text, "");
        }
    }
}

// References the short reader does not take go to the general one, with its messages.
TEST(Arrays, ReferencesOutOfRangeKeepTheirMessages) {
    struct Case {
        const char* input;
        const char* message;
    };
    const Case cases[] = {
        {"[1 0 R 99999999999 0 R]", "bad indirect ref."},
        {"[1 0 R 2 70000 R]", "too big genere"},
        {"[1 0 R 2 0 R", "unknown object."},
        {"[1 0 R 0002 00000 R]", ""},
    };
    for (PDFEngineProfile p : kProfiles) {
        for (const Case& c : cases) {
            PdfTestDocument doc(c.input, p);
            EXPECT_EQ(CatchKeldor([&] { ReadAt(doc); }).text, c.message) << c.input;
        }
    }
}

TEST(Strings, EscapesLineEndsAndNesting) {
    const std::pair<std::string, std::string> cases[] = {
        {"(a\\nb\\053\\5)", "a\nb+\x05"},
        {"(\\0533)", "+3"},
        {"(\\101\\1011)", "AA1"},
        {"(line\\\r\njoined\\\nhere\\\rtoo)", "linejoinedheretoo"},
        {"(a\rb)", "a\nb"},
        {"(a\r\nb)", "a\nb"},
        {"(a\nb)", "a\nb"},
        {"(x(y)z)", "x(y)z"},
        {"(\\(\\)\\\\\\q)", "()\\q"},
        {"(\\777)", "\xff"},
    };
    for (PDFEngineProfile p : kProfiles) {
        for (const auto& [input, expected] : cases) {
            PdfTestDocument doc(input, p);
            ValuePtr file = ReadAt(doc);
            EXPECT_EQ(Bytes(static_cast<PDBString*>(file.get())), expected) << input;
            ValuePtr tokens = ReadTokens(doc, input);
            EXPECT_EQ(Bytes(static_cast<PDBString*>(tokens.get())), expected) << input;
        }
        PdfTestDocument hex("<41 4\r\n2>", p);
        ValuePtr h = ReadAt(hex);
        auto* s = static_cast<PDBString*>(h.get());
        EXPECT_TRUE(s->IsHex());
        EXPECT_EQ(Bytes(s), "41 4\n2");
    }
}

// A hex string over many of the file path's windows (a signature's /Contents) reads as on the
// token path; without its ">" it ends at the end of the file.
TEST(Strings, HexStringOverManyWindows) {
    std::string digits, expected;
    for (int i = 0; i < 5000; ++i) {
        digits += "0123456789abcdef"[i % 16];
        expected += "0123456789abcdef"[i % 16];
        if (i % 97 == 0) {
            digits += "\r\n";
            expected += "\n";
        }
    }
    for (PDFEngineProfile p : kProfiles) {
        const std::string input = "<" + digits + ">";
        PdfTestDocument doc(input + " 1", p);
        ValuePtr file = ReadAt(doc);
        ValuePtr tokens = ReadTokens(doc, input);
        auto* s = static_cast<PDBString*>(file.get());
        ASSERT_TRUE(s->IsHex());
        EXPECT_EQ(Bytes(s), expected);
        EXPECT_EQ(Bytes(static_cast<PDBString*>(tokens.get())), expected);

        PdfTestDocument open("<" + digits, p);
        EXPECT_EQ(CatchKeldor([&] { ReadAt(open); }).text, "cursol is EOF");
    }
}

// Literal strings and integers of every shape, many across a window's end, read on the file path
// as on the token path: escapes, octal escapes and nested parentheses in strings; signs and up to
// nineteen digits in integers.
TEST(FilePath, LiteralStringsAndIntegersOverManyWindowsReadAsTokensDo) {
    const char* pieces[] = {"plain text", "a\\(b", "(nested (twice))", "\\101\\7x", "end\\)", "\\\\", ""};
    std::string items;
    for (int i = 0; i < 1500; ++i) {
        const std::string filler(static_cast<std::size_t>(i * 37 % 211), static_cast<char>('a' + i % 26));
        items += "(" + filler + pieces[i % 7] + ") ";
        std::string digits = std::to_string(1 + i * 7919 % 1000003);
        digits = std::string(static_cast<std::size_t>(i % 13), '0') + digits; // up to 19 digits
        items += (i % 3 == 0 ? "-" : (i % 3 == 1 ? "+" : "")) + digits.substr(0, 19) + " ";
    }
    for (PDFEngineProfile p : kProfiles) {
        const std::string input = "[" + items + "]";
        PdfTestDocument doc(input + " 1", p);
        const ArrayBothWays read(doc, input);
        ASSERT_EQ(read.file->GetCount(), read.tokens->GetCount());
        ASSERT_EQ(read.file->GetCount(), 3000u);
        for (std::size_t i = 0; i < read.file->GetCount(); ++i) {
            PDBaseObjCore* a = read.file->GetRawAt(i);
            PDBaseObjCore* b = read.tokens->GetRawAt(i);
            ASSERT_EQ(a->GetType(), b->GetType()) << "item " << i;
            if (a->GetType() == PDBTypeString)
                EXPECT_EQ(Bytes(static_cast<PDBString*>(a)), Bytes(static_cast<PDBString*>(b))) << "item " << i;
            else
                EXPECT_EQ(static_cast<PDBInt*>(a)->GetValue64(), static_cast<PDBInt*>(b)->GetValue64()) << "item " << i;
        }
        // Nineteen digits past the 64-bit range, and twenty, are refused across a window's end too.
        for (const std::string& number : {std::string("9999999999999999999"), std::string(20, '1')}) {
            PdfTestDocument crossing(std::string(1270, ' ') + number + " ", p);
            crossing.GetFile()->Fill(1280, 0, 0);
            crossing.GetFile()->Advance(1270);
            EXPECT_THROW(ValuePtr v(crossing.GetObjectManager()->ReadObject(-1, -1)), KELDORException) << number;
        }
        PdfTestDocument open("(never closed", p);
        EXPECT_EQ(CatchKeldor([&] { ReadAt(open); }).text, "cursol is EOF");
    }
}

// A list's plain integers on the file path are taken without the type detection's dispatch: a
// long list of every kind of item across many windows reads on the file path as on the token
// paths (over the file and over memory), whole and for references alone, and each integer the
// file path reads stands where its digits (or its sign) begin.
TEST(FilePath, PlainIntegersInListsOverManyWindowsReadAsTokensDo) {
    std::string text = "[";
    std::vector<std::size_t> starts;                               // of each integer, in reading order
    const char* spaces[] = {" ", "\n", "\r\n", "\t ", "  ", "\f"}; // and a zero byte
    for (int i = 0; i < 3000; ++i) {
        const std::string space = i % 7 == 6 ? std::string(1, '\0') : spaces[i % 7];
        std::string digits = std::to_string(1 + i * 7919 % 1000003);
        digits = (std::string(static_cast<std::size_t>(i % 11), '0') + digits).substr(0, 18);
        switch (i % 9) {
        case 0:
        case 1:
        case 2:
            starts.push_back(text.size());
            text += digits;
            break;
        case 3:
            text += std::to_string(i) + space + std::to_string(i % 3) + space + "R";
            break;
        case 4:
            starts.push_back(text.size());
            text += (i % 2 == 0 ? "-" : "+") + digits;
            break;
        case 5:
            text += digits.substr(0, 5) + "." + std::to_string(i % 97);
            break;
        case 6:
            text += "%c" + std::to_string(i) + "\n/N" + std::to_string(i);
            break;
        case 7:
            starts.push_back(text.size() + 1);
            text += "[7" + space;
            starts.push_back(text.size());
            text += "8]";
            break;
        default:
            starts.push_back(text.size());
            text += digits;
            text += space;
            starts.push_back(text.size());
            text += "9" + space + "(s)";
            break;
        }
        text += space;
    }
    text += "]";
    for (bool referencesOnly : {false, true}) {
        std::string written[3];
        std::vector<std::uint64_t> fileOffsets;
        for (int path = 0; path < 3; ++path) {
            PdfTestDocument doc(text + " ", PDFEngineProfile::Library);
            PDBaseObjManager* m = doc.GetObjectManager();
            PDBaseObjManager::ReferencesOnlyScope only(m, referencesOnly);
            ValuePtr value;
            if (path == 0) {
                value = ReadAt(doc);
            } else {
                doc.GetFile()->Fill(1280, 0, 0);
                PDFTokenizer overFile(&doc);
                PDFTokenizer overMemory(&doc, text.data(), text.size());
                value = ValuePtr(m->ReadObjectFromTokenizer(path == 1 ? &overFile : &overMemory, 4, 0));
            }
            ASSERT_TRUE(value) << path;
            if (path == 0) IntegerOffsets(value.get(), fileOffsets);
            written[path] = WrittenBytes(value.get(), false);
        }
        EXPECT_EQ(written[0], written[1]) << (referencesOnly ? "for references" : "whole");
        EXPECT_EQ(written[0], written[2]) << (referencesOnly ? "for references" : "whole");
        if (!referencesOnly) {
            ASSERT_EQ(fileOffsets.size(), starts.size());
            for (std::size_t i = 0; i < starts.size(); ++i)
                ASSERT_EQ(fileOffsets[i], starts[i]) << "integer " << i;
        }
    }
}

// What the file holds in its first window once it is read from its start: a test that wants a
// window to end inside a value pads the file before the value to this.
std::size_t FirstWindow() {
    PdfTestDocument probe(std::string(128 * 1024, ' '), PDFEngineProfile::Library);
    probe.GetFile()->Fill(1, 0, 0);
    return probe.GetFile()->Remaining();
}

// A value read on the file path with the file's first window ending inside it at each place (where
// the window cuts a plain form, the general reading takes it): the same value, failure, offsets of
// the items `counted` takes (as read, before writing the value records where each lands) and cursor
// after as with the whole value in the window, whole or for references alone (for its keys alone
// too: dictionaryOnly); and whole, what the token path reads.
void ExpectTheSameInEveryWindow(const std::string& text, bool referencesOnly, PDBObjectType counted,
                                bool dictionaryOnly = false) {
    struct Reading {
        std::string written, failure;
        std::vector<std::uint64_t> offsets;
        std::int64_t end = -1;
    };
    const std::size_t window = FirstWindow();
    ASSERT_GT(window, 256u);
    // Read with the window ending `cut` bytes into the value (0: the whole value in it), offsets
    // counted from the value's start.
    auto read = [&](std::size_t cut) {
        const std::size_t pad = cut == 0 ? 0 : window - cut;
        PdfTestDocument doc(std::string(pad, ' ') + text + " ", PDFEngineProfile::Library);
        PDBaseObjManager::ReferencesOnlyScope only(doc.GetObjectManager(), referencesOnly);
        std::optional<PDBaseObjManager::DictionaryOnlyScope> keysOnly;
        if (dictionaryOnly) keysOnly.emplace(doc.GetObjectManager());
        doc.GetFile()->Fill(1, 0, 0);
        doc.GetFile()->Advance(pad);
        Reading r;
        ValuePtr value;
        const Caught c = CatchKeldor([&] { value = ValuePtr(doc.GetObjectManager()->ReadObject(4, 0)); });
        r.failure = c.text + "|" + c.detail;
        if (value) {
            // (A value made in memory, as a stream read where a value stands, has no place: 0.)
            ForEachValue(value.get(), [&](PDBaseObj* item) {
                if (item->GetType() == counted)
                    r.offsets.push_back(item->GetOffset() == 0 ? 0 : item->GetOffset() - pad);
            });
            r.written = WrittenBytes(value.get(), false);
        }
        r.end = doc.GetFile()->Tell() - static_cast<std::int64_t>(pad);
        return r;
    };
    const Reading first = read(0);
    const std::size_t step = text.size() > 200 ? text.size() / 97 : 1;
    for (std::size_t cut = 1; cut < text.size() && cut < window; cut += step) {
        const Reading r = read(cut);
        EXPECT_EQ(r.written, first.written) << text << " cut after " << cut;
        EXPECT_EQ(r.failure, first.failure) << text << " cut after " << cut;
        EXPECT_EQ(r.offsets, first.offsets) << text << " cut after " << cut;
        // (Where a failed reading leaves the cursor is nobody's to use.)
        if (first.failure == "|") {
            EXPECT_EQ(r.end, first.end) << text << " cut after " << cut;
        }
    }
    if (referencesOnly) return;
    PdfTestDocument doc(text + " ", PDFEngineProfile::Library);
    ValuePtr tokens;
    const Caught c = CatchKeldor([&] { tokens = ReadTokens(doc, text, 4, 0); });
    if (first.failure != "|") return;
    ASSERT_TRUE(tokens) << text << ": " << c.detail;
    EXPECT_EQ(WrittenBytes(tokens.get(), false), first.written) << text;
}

// References in a dictionary, written plainly and otherwise, read the same in a window of every
// size: values, each reference's offset, the cursor after, a refused one's message.
TEST(FilePath, ReferencesReadTheSameInEveryWindow) {
    const std::string cases[] = {
        "<</A 12 0 R/B 7 3 R>>",
        "<</A 007 00002 R /B\t123456789\n65535\r\nR>>",
        "<</A 1234567890 0 R/B 2147483647 1 R>>",
        "<</A 1 65535 R/B 2 99999 R>>",
        "<</A 1 0 R %c\n/B 3 0 R%c\n>>",
        "<</A 1 0 %c\nR>>",
        "<</A[4 0 R 5 0 R]/B<</C 6 0 R>>>>",
        "<</A 1 000000 R>>",
        "<</A 0000000001 0 R>>",
    };
    for (const std::string& text : cases)
        ExpectTheSameInEveryWindow(text, false, PDBTypeIndirectRef);
}

// A list's integers next to what the type detection looks ahead at (another integer and "R", a
// point, a comment, a sign, 18 and 19 digits), read the same in a window of every size, whole and
// for references alone.
TEST(FilePath, ListIntegersReadTheSameInEveryWindow) {
    const std::string cases[] = {
        "[1 2 3 4]",
        "[1 2 R 3]",
        "[1 2\nR]",
        "[1 2 %c\n R 5]",
        "[1 2.5 3 .5 4.]",
        "[+1 -2 +.5 -0 007]",
        "[123456789012345678 1234567890123456789 5]",
        std::string("[1\0002\000R 3\f4\f\fR]", 14),
        "[1 2 Rx 3]",
        "[1(s)2/N 3[4]5<</A 6 0 R>>]",
        "<</A[1 2 3]/B[4 5 6 0 R]/C[7 8 R 9]>>",
        // The look-ahead past what a small window holds.
        "[12" + std::string(3000, ' ') + "0" + std::string(3000, ' ') + "R 3]",
        "[12" + std::string(3000, ' ') + "0]",
    };
    for (const std::string& text : cases)
        for (bool referencesOnly : {false, true})
            ExpectTheSameInEveryWindow(text, referencesOnly, PDBTypeInt);
}

// What reading the value `at` bytes into a file of `bytes` finds, whole or for references alone:
// each reference with its offset, the failure, the cursor after.
struct ReferencesRead {
    std::string found, failure;
    std::int64_t end = -1;
};
ReferencesRead ReadReferences(const std::string& bytes, std::size_t at, bool referencesOnly) {
    PdfTestDocument doc(bytes, PDFEngineProfile::Library);
    PDBaseObjManager::ReferencesOnlyScope scope(doc.GetObjectManager(), referencesOnly);
    doc.GetFile()->Fill(1, 0, 0);
    doc.GetFile()->Advance(at);
    ReferencesRead r;
    ValuePtr value;
    const Caught c = CatchKeldor([&] { value = ValuePtr(doc.GetObjectManager()->ReadObject(4, 0)); });
    r.failure = c.text + "|" + c.detail;
    ForEachValue(value.get(), [&](PDBaseObj* item) {
        if (item->GetType() == PDBTypeIndirectRef)
            r.found += WrittenBytes(item, false) + "@" + std::to_string(item->GetOffset()) + ";";
    });
    r.end = doc.GetFile()->Tell();
    return r;
}

// A value read for references alone: the same references, offsets, failure and cursor after as
// the whole reading of it, read from a file's start and with the file's first window ending inside
// it at each place (what is read from the window alone must not differ from what the next window
// completes).
void ExpectReferencesAsTheWholeReadingFinds(const std::string& text) {
    const std::size_t window = FirstWindow();
    ASSERT_GT(window, 256u);
    const std::size_t step = text.size() > 200 ? text.size() / 97 : 1;
    for (std::size_t cut = 0; cut < text.size() && cut < window; cut += cut == 0 ? 1 : step) {
        // cut 0: the whole value in the window
        const std::string bytes = cut == 0 ? text + " " : std::string(window - cut, ' ') + text + " ";
        const std::size_t at = cut == 0 ? 0 : window - cut;
        const ReferencesRead whole = ReadReferences(bytes, at, false);
        const ReferencesRead reduced = ReadReferences(bytes, at, true);
        ASSERT_EQ(reduced.found, whole.found) << text << " cut after " << cut;
        ASSERT_EQ(reduced.failure, whole.failure) << text << " cut after " << cut;
        ASSERT_EQ(reduced.end, whole.end) << text << " cut after " << cut;
    }
}

// Reals of odd shapes as dictionary values (a sign after the point, no digits on a side, many
// digits), read for references alone as the whole reading reads them.
TEST(FilePath, ReadingForReferencesStepsOverRealsAsTheWholeReadingDoes) {
    const std::string cases[] = {
        "<</A 1.-5/B 2 0 R>>",
        "<</A 2.+3 /B 3 0 R>>",
        "<</A .5/B -.5/C +.5/D 4 0 R>>",
        "<</A ./B 5 0 R>>",
        "<</A 1./B 6 0 R>>",
        "<</A 12.5-3/B 7 0 R>>",
        "<</A 0.5%c\n/B 8 0 R>>",
        "<</A 1234567890123456789012.5/B 9 0 R>>",
        "<</A 1.1234567890123456789012/B 10 0 R>>",
        "<</A -1.5 /B[11 0 R 0.25 12 0 R]>>",
    };
    for (const std::string& text : cases)
        ExpectReferencesAsTheWholeReadingFinds(text);
}

// Lists and dictionaries that a reading for references drops whole (numbers, names, keywords, a
// dictionary's strings and lists) and their near misses (a reference, a comment, an escaped or too
// long name, a key given twice, a string or list where it is kept, a value inside, a stream after,
// a token no reader takes, no end, a depth where nothing is dropped), read for references alone as
// the whole reading reads them, and the same in windows of every size.
TEST(FilePath, ReadingForReferencesStepsOverListsOfLeavesAsTheWholeReadingDoes) {
    const std::string longName(PDBNameReader::kMaxName, 'n');
    std::string widths = "[";
    for (int i = 0; i < 2000; ++i)
        widths += std::to_string(i * 37 % 1000) + (i % 5 == 0 ? ".5" : "") + (i % 9 == 0 ? "\n" : " ");
    widths += "]";
    std::string manyKeys = "<</A<<";
    for (char key = 'a'; key <= 'q'; ++key)
        manyKeys += std::string("/") + key + " 1";
    manyKeys += ">>/B 2 0 R>>";
    // A dictionary with a list as the later item of lists nested that deep.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "[0 ";
        text += "<</K[1 2]/L(s)>>";
        for (int i = 0; i < depth; ++i)
            text += "]";
        return text;
    };
    const std::string cases[] = {
        "<</R[0 0 612 792]/B 2 0 R>>",
        "<</W[250 333 .5 -1.25 +3 -0 007 1. 12.]/B 2 0 R>>",
        "<</N[/a/b /PDF/Text/]/B 2 0 R>>",
        "<</K[true false null truefalse nullnull]/B 2 0 R>>",
        "<</E[]/F[ ]/B 2 0 R>>",
        std::string("<</S[1\f2\0003\t4\r\n5]/B 2 0 R>>", 26),
        "<</A[1 2 R]/B 3 0 R>>",
        "<</A[1 2\nR 3]>>",
        "<</A[7 1 2 0 R]>>",
        "<</A[1 2 %c\n 3]/B 4 0 R>>",
        "<</A[1 2 %c\n 0 R]>>",
        "<</A[1.-5 2]/B 3 0 R>>",
        "<</A[/a#20b 1]/B 4 0 R>>",
        "<</A[/a#zz 1]/B 4 0 R>>",
        "<</A[/" + longName + "]/B 4 0 R>>",
        "<</A[/" + longName + "n]/B 4 0 R>>",
        "<</A[1234567890123456789 1]/B 4 0 R>>",
        "<</A[--5 +-3 - +]/B 4 0 R>>",
        "<</A[1 (s) 2]/B 4 0 R>>",
        "<</A[1 <3F> 2]/B 4 0 R>>",
        "<</A[1 [2] 3]/B 4 0 R>>",
        "<</A[1 <</C 1>> 3]/B 4 0 R>>",
        "<</A[1 2 x]/B 4 0 R>>",
        "<</A[nul]/B 4 0 R>>",
        "<</A[1 2 3}/B 4 0 R>>",
        "<</A[1 2 3 endobj",
        "<</A[1 2 3",
        "<</A[1 2 3]/B 4 0 R",
        "[5 0 R [1 2 3] 6 0 R]",
        "[[1 2 3] 4 0 R]",
        "[5 0 R [1 2 3]]",
        "<</W " + widths + "/B 2 0 R>>",
        "<</W " + widths + " 7 0 R>>",
        R"x(<</A<</S/URI/URI(https://example.org/a\(b\)c)>>/B 2 0 R>>)x",
        R"x(<</A<</S/URI/URI(x(y(z))w)/T(\053\0\12345\)\\)>>/P 3 0 R>>)x",
        "<</A<</D[1 2 3]/N/x/F true/G null/H 1.5/E[]/S()>>/B 2 0 R>>",
        "<</A<</S/GoTo/D[3 0 R/XYZ 0 0 null]>>>>",
        "<</A<</K 1/L 2 0 R>>>>",
        "<</A<</K 1/K 2>>/B 2 0 R>>",
        "<</A<</K 1/#4B 2>>/B 2 0 R>>",
        "<</A<</K 1/#4C 2>>/B 2 0 R>>",
        "<</A<</K 1 %c\n/L 2>>/B 2 0 R>>",
        "<</A<</K 1>> %c\n/B 2 0 R>>",
        "<</A<</K 1>>/B 2 0 R>>",
        "<</A<</K 1>>stream\nab\nendstream>>",
        "<</A<</K 1>> %c\nstream\nab\nendstream>>",
        "<</A<</Length 2>>stream\nab\nendstream/B 2 0 R>>",
        "<</A<</K<</L 1>>>>/B 2 0 R>>",
        "<</A<</K<41>>>/B 2 0 R>>",
        "<</A<</K(unclosed>>/B 2 0 R>>",
        "<</A<</K 1 2>>/B 2 0 R>>",
        "<</A<</K>>/B 2 0 R>>",
        "<</A<</1 2>>/B 2 0 R>>",
        "<</A<</K[1[2]]/L[(s)]>>/B 2 0 R>>",
        "<</A<</K[1 2]/L[3]>>/B 2 0 R>>",
        "<</A<</Length(s)>>/B<</Length[1 2]>>/C<</Length 4/Type(t)>>/D 2 0 R>>",
        "<</A<</" + longName + " 1>>/B 2 0 R>>",
        "<</A<</" + longName + "n 1>>/B 2 0 R>>",
        manyKeys,
        // Such values alone, in the dictionary a definition keeps.
        "<</Type/Annot/Subtype/Link/Rect[1 2 3 4]/Border[0 0 0]/A<</S/URI/URI(u)>>>>",
        "<</Length 2/Filter/FlateDecode/W[1 2 3]>>stream\nab\nendstream",
        "<</A 1/B(x>>)/C<</D<</E 1>>>>>> %c\n",
        // References among such values, and what the general readers take instead.
        "<</Type/Annot/Subtype/Link/Rect[1 2 3 4]/Border[0 0 0]/A<</S/URI/URI(u)>>/P 3 0 R>>",
        "<</A 1 0 R/B 2 0 R /C\n3 0 R%c\n/D 4 0 R/E 5 0 R>>",
        "<</A 1234567890 0 R/B 1 70000 R/C 1 0 R>>",
        "<</A 12 0 R>>",
        "<</Ab 12 0 R/Cd 345 6 R/E 1/F 7 8 R>>",
        "<</A 1 0 R/A 2 0 R/B 3/B 4 0 R>>",
        "<</A true/B false/C null/D 1 0 R/E truex>>",
        "<</A -/B 1 0 R>>",
        "<</A +.5/B .5/C 5./D 1 0 R/E 1.-2>>",
        "<</A[1 2 0 R]/B<</C 3 0 R>>/D 4 0 R/E[ %c\n1]/F<< %c\n/G 1>>>>",
        "<</A (s) 1 0 R>>",
        "<</A 1 0 R",
        "<</A 1 0 R/B<</C(x)/D[1]>>stream\nab\nendstream>>",
        nested(PDBaseObjManager::kDroppedNesting - 2),
        nested(PDBaseObjManager::kDroppedNesting - 1),
        nested(PDBaseObjManager::kDroppedNesting),
    };
    for (const std::string& text : cases) {
        ExpectReferencesAsTheWholeReadingFinds(text);
        ExpectTheSameInEveryWindow(text, true, PDBTypeIndirectRef);
        // Read for its keys alone, a definition's dictionary of such values is one scan too.
        ExpectTheSameInEveryWindow(text, true, PDBTypeIndirectRef, true);
        // What is kept is what the token path over the file (which steps over nothing) keeps, on
        // the file path and over memory, and the token paths end at the same place.
        std::string kept[3];
        std::int64_t tokensEnd[3] = {-1, -1, -1};
        for (int path = 0; path < 3; ++path) {
            PdfTestDocument doc(text + " ", PDFEngineProfile::Library);
            PDBaseObjManager* m = doc.GetObjectManager();
            PDBaseObjManager::ReferencesOnlyScope only(m, true);
            doc.GetFile()->Fill(1280, 0, 0);
            PDFTokenizer overFile(&doc);
            PDFTokenizer overMemory(&doc, text.data(), text.size());
            PDFTokenizer* tokenizer = path == 1 ? &overFile : &overMemory;
            ValuePtr value;
            const Caught c = CatchKeldor([&] {
                value = ValuePtr(path == 0 ? m->ReadObject(4, 0) : m->ReadObjectFromTokenizer(tokenizer, 4, 0));
            });
            kept[path] = value ? WrittenBytes(value.get(), false) : "(failed) " + c.text + "|" + c.detail;
            if (path > 0 && value) tokensEnd[path] = tokenizer->GetInput()->Tell();
        }
        if (kept[0].rfind("(failed)", 0) != 0 && kept[1].rfind("(failed)", 0) != 0) {
            EXPECT_EQ(kept[0], kept[1]) << text;
        }
        EXPECT_EQ(kept[2], kept[1]) << text << " (tokens over memory)";
        EXPECT_EQ(tokensEnd[2], tokensEnd[1]) << text << " (tokens over memory)";
    }
}

// Real numbers of every shape, many across a window's end, read on the file path as on the token
// path, and a reading for references leaves the cursor where the whole reading does.
TEST(FilePath, RealsOverManyWindowsReadAsTokensDo) {
    const char* signs[] = {"", "-", "+"};
    std::string items;
    for (int i = 0; i < 1500; ++i) {
        items += std::string(static_cast<std::size_t>(i * 31 % 97), ' ');
        const std::string integer = i % 5 == 0 ? "" : std::to_string(i * 7919 % 100003).substr(0, i % 19 + 1);
        const std::string fraction = i % 7 == 0 ? "" : std::string(static_cast<std::size_t>(i % 11), '0') + "25";
        items += std::string(signs[i % 3]) + integer + "." + fraction.substr(0, 19) + " ";
    }
    for (PDFEngineProfile p : kProfiles) {
        const std::string input = "[" + items + "]";
        PdfTestDocument doc(input + " 1", p);
        const ArrayBothWays read(doc, input);
        ASSERT_EQ(read.file->GetCount(), 1500u);
        ASSERT_EQ(read.tokens->GetCount(), 1500u);
        for (std::size_t i = 0; i < read.file->GetCount(); ++i) {
            PDBaseObjCore* a = read.file->GetRawAt(i);
            PDBaseObjCore* b = read.tokens->GetRawAt(i);
            ASSERT_EQ(a->GetType(), PDBTypeReal) << "item " << i;
            ASSERT_EQ(b->GetType(), PDBTypeReal) << "item " << i;
            EXPECT_EQ(static_cast<PDBReal*>(a)->GetIntegerText(), static_cast<PDBReal*>(b)->GetIntegerText()) << i;
            EXPECT_EQ(static_cast<PDBReal*>(a)->GetFractionText(), static_cast<PDBReal*>(b)->GetFractionText()) << i;
        }
        PdfTestDocument whole(input + " 1", p), reduced(input + " 1", p);
        ValuePtr all = ReadAt(whole);
        PDBaseObjManager::ReferencesOnlyScope only(reduced.GetObjectManager(), true);
        ValuePtr none = ReadAt(reduced);
        EXPECT_EQ(reduced.GetFile()->Tell(), whole.GetFile()->Tell());
        EXPECT_EQ(WrittenBytes(none.get(), false),
                  "[" + WrittenBytes(static_cast<PDBArray*>(all.get())->GetRawAt(0), false) + "]")
            << "only the first item is kept";
        // Read where the window ends inside the number: the rest of its digits are loaded as needed.
        for (int shift = 1262; shift < 1280; ++shift) {
            PdfTestDocument crossing(std::string(static_cast<std::size_t>(shift), ' ') + "-12345678.987654321 x", p);
            PdfTestDocument skipped(std::string(static_cast<std::size_t>(shift), ' ') + "-12345678.987654321 x", p);
            PDBaseObjReader* reader = crossing.GetObjectManager()->GetReader(PDBTypeReal);
            crossing.GetFile()->Fill(1280, 0, 0);
            crossing.GetFile()->Advance(static_cast<std::size_t>(shift));
            ValuePtr v(reader->ReadObject(-1, -1));
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(static_cast<PDBReal*>(v.get())->GetIntegerText(), "-12345678") << shift;
            EXPECT_EQ(static_cast<PDBReal*>(v.get())->GetFractionText(), "987654321") << shift;
            skipped.GetFile()->Fill(1280, 0, 0);
            skipped.GetFile()->Advance(static_cast<std::size_t>(shift));
            skipped.GetObjectManager()->GetReader(PDBTypeReal)->SkipObject(-1, -1);
            EXPECT_EQ(skipped.GetFile()->Tell(), crossing.GetFile()->Tell()) << shift;
        }
    }
}

TEST(Strings, EscapeAtTheEndOfAMemoryInput) {
    PdfTestDocument doc("", PDFEngineProfile::PlugIn);
    ValuePtr v = ReadTokens(doc, "(a\\))");
    EXPECT_EQ(Bytes(static_cast<PDBString*>(v.get())), "a)");
    Caught c = CatchKeldor([&] { ReadTokens(doc, "(a\\"); });
    EXPECT_EQ(c.detail, "cursol is EOF");
}

TEST(Strings, DecryptedOnTheFilePathOnly) {
    for (int revision : {4, 6}) {
        int key = FakeSecurity::KeyFor(revision, 5, 0);
        std::string cipher = FakeSecurity::Encrypt("secret", key);
        std::string literal =
            "(" + EscapeLiteralString(reinterpret_cast<const std::uint8_t*>(cipher.data()), cipher.size()) + ")";
        const std::string hex =
            lvhex::Encode(reinterpret_cast<const std::uint8_t*>(FakeSecurity::Encrypt("AB", key).data()),
                          FakeSecurity::Encrypt("AB", key).size());
        std::string file = "5 0 obj [" + literal + " <" + hex + ">] endobj";
        PdfTestDocument doc(file, PDFEngineProfile::PlugIn);
        auto security = std::make_unique<FakeSecurity>(revision);
        FakeSecurity* fake = security.get();
        doc.SetSecurity(std::move(security));
        doc.GetFile()->Fill(1280, 0, 0);
        ValuePtr def(doc.GetObjectManager()->ReadIndirectObject(5, 0));
        auto* array = static_cast<PDBArray*>(static_cast<PDBIndirect*>(def.get())->GetValue());
        EXPECT_EQ(Bytes(static_cast<PDBString*>(array->GetAt(0))), "secret");
        EXPECT_EQ(static_cast<PDBString*>(array->GetAt(1))->GetDecodedText(), "AB") << "hex strings are decrypted too";
        ASSERT_EQ(fake->calls.size(), 2u);
        EXPECT_EQ(fake->calls[0].filter, "StrF");
        EXPECT_FALSE(fake->calls[0].encrypt);

        ValuePtr trailerLike = ReadAt(doc, 8); // read without an object number
        ValuePtr tokens = ReadTokens(doc, literal, 5, 0);
        EXPECT_EQ(Bytes(static_cast<PDBString*>(tokens.get())), cipher)
            << "objects of object streams are not decrypted";
        EXPECT_EQ(fake->calls.size(), 2u);
    }
}

// Hex strings of an encrypted object are decrypted wherever they stand, except where writers leave
// them in the clear: a signature's /Contents and a cross-reference stream's dictionary.
TEST(Strings, HexStringsOfEncryptedObjectsAreDecryptedExceptASignaturesContents) {
    const int key = FakeSecurity::KeyFor(4, 5, 0);
    auto cipherHex = [&](const std::string& plain) {
        const std::string c = FakeSecurity::Encrypt(plain, key);
        return "<" + lvhex::Encode(reinterpret_cast<const std::uint8_t*>(c.data()), c.size()) + ">";
    };
    const std::string name = cipherHex("lumivane KAVELMOR3161_1");
    struct Case {
        const char* what;
        std::string body;
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        {"field name", "<< /FT /Sig /T " + name + " >>", "T", "lumivane KAVELMOR3161_1"},
        {"signature contents", "<< /Type /Sig /Contents <3082ABCD> /Name " + name + " >>", "Contents",
         std::string("\x30\x82\xAB\xCD")},
        {"name beside the contents", "<< /Type /Sig /Contents <3082ABCD> /Name " + name + " >>", "Name",
         "lumivane KAVELMOR3161_1"},
        {"contents of a dictionary with a byte range", "<< /ByteRange [0 1 2 3] /Contents <3082> >>", "Contents",
         std::string("\x30\x82")},
        {"contents of a time stamp", "<< /Contents <3082> /Type /DocTimeStamp >>", "Contents", std::string("\x30\x82")},
        {"contents of an annotation", "<< /Subtype /Text /Contents " + name + " >>", "Contents",
         "lumivane KAVELMOR3161_1"},
        {"nested array", "<< /Opt [[" + name + "]] >>", "Opt", "lumivane KAVELMOR3161_1"},
        {"cross-reference stream", "<< /Type /XRef /ID [<0011>] >>", "ID", std::string("\x00\x11", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfTestDocument doc("5 0 obj " + c.body + " endobj", PDFEngineProfile::Library);
        doc.SetSecurity(std::make_unique<FakeSecurity>(4));
        doc.GetFile()->Fill(1280, 0, 0);
        ValuePtr def(doc.GetObjectManager()->ReadIndirectObject(5, 0));
        auto* dict = static_cast<PDBDict*>(static_cast<PDBIndirect*>(def.get())->GetValue());
        PDBaseObj* value = dict->GetValue(c.key);
        while (value != nullptr && value->GetType() == PDBTypeArray)
            value = static_cast<PDBArray*>(value)->GetAt(0);
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(value->GetType(), PDBTypeString);
        EXPECT_EQ(static_cast<PDBString*>(value)->GetDecodedText(), c.expected);
    }
}

// A decrypted hex string is encrypted again when its object is written: the file keeps what it had.
TEST(Strings, ADecryptedHexStringIsWrittenEncryptedAgain) {
    const int key = FakeSecurity::KeyFor(4, 5, 0);
    const std::string c = FakeSecurity::Encrypt("Name", key);
    const std::string hex = lvhex::Encode(reinterpret_cast<const std::uint8_t*>(c.data()), c.size());
    PdfTestDocument doc("5 0 obj << /T <" + hex + "> /Type /Sig /Contents <00AA> >> endobj", PDFEngineProfile::Library);
    doc.SetSecurity(std::make_unique<FakeSecurity>(4));
    doc.GetFile()->Fill(1280, 0, 0);
    ValuePtr def(doc.GetObjectManager()->ReadIndirectObject(5, 0));
    EXPECT_EQ(WrittenBytes(def.get(), false), "5 0 obj<</Contents<00AA>/T<" + hex + ">/Type/Sig>>endobj\n");
}

TEST(TokenPath, ValuesMessagesAndWrapping) {
    PdfTestDocument doc("", PDFEngineProfile::PlugIn);
    ValuePtr array = ReadTokens(doc, "[12 0 R 1.5]");
    auto* a = static_cast<PDBArray*>(array.get());
    EXPECT_EQ(a->GetRawAt(0), doc.GetObjectManager()->GetRefFactory()->GetRef(12, 0));
    auto* real = static_cast<PDBReal*>(a->GetRawAt(1));
    EXPECT_EQ(real->GetIntegerText(), "1");
    EXPECT_EQ(real->GetFractionText(), "5");

    Caught unknown = CatchKeldor([&] { ReadTokens(doc, "  foo"); });
    EXPECT_EQ(unknown.text, "Detected unknown object. (offset: 0 )");
    Caught nested = CatchKeldor([&] { ReadTokens(doc, "[1 foo]", 12, 0); });
    EXPECT_EQ(nested.text, "object is not closed: 12 0 obj");
    EXPECT_EQ(nested.detail, "Detected unknown object. (offset: 2 )");
    Caught deeper = CatchKeldor([&] { ReadTokens(doc, "<</A[<</B )>>]>>", 12, 0); });
    EXPECT_EQ(deeper.text, "object is not closed: 12 0 obj");
    EXPECT_EQ(deeper.detail, "unknown delimiter: )") << "the first failure's reason is kept";
    EXPECT_EQ(CatchKeldor([&] { ReadTokens(doc, ")"); }).text, "unknown delimiter: )");
    EXPECT_EQ(CatchKeldor([&] { ReadTokens(doc, "   "); }).text, "unknown delimiter: ");
    EXPECT_EQ(CatchKeldor([&] { ReadTokens(doc, "<</A 1"); }).detail, "unknown delimiter: ");
    EXPECT_EQ(CatchKeldor([&] { ReadTokens(doc, "<<1 2>>"); }).detail, "Detected illegal dictionary's key: 6");
    EXPECT_EQ(CatchKeldor([&] { ReadTokens(doc, "1 70000 R"); }).detail, "bad indirect reference.");
    EXPECT_EQ(CatchKeldor([&] { ReadTokens(doc, "99999999999999999999"); }).detail, "A overflow occured.");
}

// Plain numbers and references in memory (an object stream's lists and values) are read without
// the type detection's look-ahead, and keys without a token cut: what comes of them, where each
// value starts, where the cursor ends, every failure and what the observer hears are those of the
// same tokens read from the file, on the general readers, whole and for references alone.
TEST(TokenPath, PlainValuesAndKeysReadAsOverTheFile) {
    struct Reading {
        std::string written, failure, detail;
        std::vector<std::uint64_t> offsets;
        std::int64_t end = -1;
        int splits = 0;
    };
    struct Splits : PDFReadObserver {
        int count = 0;
        void DuplicateKey(const std::string&, PDBaseObj*) override {}
        void StreamEnd(bool) override {}
        void TokenSplit() override { ++count; }
    };
    auto read = [&](const std::string& text, bool inMemory, bool referencesOnly) {
        PdfTestDocument doc(text, PDFEngineProfile::Library);
        doc.GetFile()->Fill(4096, 0, 0);
        PDBaseObjManager* m = doc.GetObjectManager();
        Splits splits;
        PDBaseObjManager::ObserverScope observe(m, &splits);
        PDBaseObjManager::ReferencesOnlyScope only(m, referencesOnly);
        std::unique_ptr<PDFTokenizer> t(inMemory ? new PDFTokenizer(&doc, text.data(), text.size())
                                                 : new PDFTokenizer(&doc));
        Reading r;
        ValuePtr value;
        const Caught c = CatchKeldor([&] { value = ValuePtr(m->ReadObjectFromTokenizer(t.get(), 4, 0)); });
        r.failure = c.text;
        r.detail = c.detail;
        if (value) {
            IntegerOffsets(value.get(), r.offsets);
            r.written = WrittenBytes(value.get(), false);
        }
        r.end = t->GetInput()->Tell();
        r.splits = splits.count;
        return r;
    };
    const std::string longDigits(70, '7'), longName(300, 'R');
    const std::string cases[] = {
        "[72 700 300 706]",
        "[ 0 0 0 ]",
        "[1 2 3 0 R 4 5 R 6]",
        "[12 0 R 13 0 R\n14 0 R\r\n15 65535 R]",
        "[1 65536 R]",
        "[1234567890 0 R]",
        "[123456789 0 R]",
        "[1 0 RR 2 0 R/N 3 0 R(x)4 0 R[5 0 R]]",
        "[1 0 R]2 0 R",
        "[1 -0 R 2 +0 R -3 0 R +4 5]",
        "[1 0 %c\nR 2 %c\n0 R 3 0 R%c\n]",
        "[1.5 2 .5 3 4. 5]",
        "[007 000 R 0012]",
        "[999999999999999999 9999999999999999999 1]",
        "[1 99999999999999999999 R]",
        "[1 " + longDigits + " R 2]",
        "[1 2 " + longName + " 3]",
        "[5 " + longName + "]",
        "[1 2 3",
        "[1 2",
        "[1 0 R",
        "[1 foo 2]",
        "[1 0 R1 0 R]",
        "[1 0 R/x 2 0 R(3 0 R)<41>3]",
        std::string("[\0 1\t2\f0\x0c"
                    "R]",
                    11),
        "<</A 1/B 2 0 R/C 3 4/D[5 6 0 R]/Length 7/Type 8 0 R/Count 9>>",
        "<</A 1/A 2 0 R/B 3 0 R/B 4>>",
        "<</N 1 0 R/M 2 70000 R>>",
        "<</N 12a/M 1>>",
        "<<  /A 1 >>",
        "<< %c\n/A 1%c\n/B 2>>",
        "<< foo 1>>",
        "<<\n  1 2>>",
        "<</A#20B 1/ 2/#41 3>>",
        "<</" + longName + " 1>>",
        "<</" + std::string(PDBNameReader::kMaxName, 'k') + " 1/" + std::string(PDBNameReader::kMaxName + 1, 'k') +
            " 2>>",
        "<</A\xff/B 1>>",
        "<</A\xff 1>>",
        "<</A\xe9 1/B\xe9\xff 2>>",
        "<</A/N/B 1.5/C(s)/D[1 2]/E<</F 1>>/G true/H nu/I 3 0 R/J<41>>>",
        "<</A",
        "<<   ",
    };
    for (const std::string& text : cases)
        for (bool referencesOnly : {false, true}) {
            const std::string where = text.substr(0, 40) + (referencesOnly ? " (references)" : "");
            const Reading file = read(text, false, referencesOnly);
            const Reading memory = read(text, true, referencesOnly);
            EXPECT_EQ(memory.written, file.written) << where;
            EXPECT_EQ(memory.offsets, file.offsets) << where;
            EXPECT_EQ(memory.failure, file.failure) << where;
            EXPECT_EQ(memory.detail, file.detail) << where;
            // (How often is not the same: the file path cuts a token again where memory keeps it.)
            EXPECT_EQ(memory.splits > 0, file.splits > 0) << where;
            if (file.failure.empty()) {
                EXPECT_EQ(memory.end, file.end) << where;
            }
        }
}

TEST(TokenPath, ReadersOnTheWrongInput) {
    PdfTestDocument doc("", PDFEngineProfile::PlugIn);
    PDBaseObjManager* m = doc.GetObjectManager();
    const std::tuple<int, const char*, const char*> cases[] = {
        {PDBTypeNull, "nope", "bad null object"},
        {PDBTypeNull, "(", "bad null object"},
        {PDBTypeBool, "maybe", "bad bool object"},
        {PDBTypeBool, "[", "bad bool object"},
        {PDBTypeInt, "12a", "An Illegal character 'a' was detected in the numeric string."},
        {PDBTypeInt, "/", "bad integer number."},
        {PDBTypeReal, "(", "bad real number object."},
        {PDBTypeIndirectRef, "1 0 Q", "bad indirect reference."},
        {PDBTypeIndirectRef, "x 0 R", "bad indirect reference."},
    };
    for (const auto& [typeCode, input, detail] : cases) {
        int type = typeCode; // clang 14 lambdas cannot capture structured bindings
        PDFTokenizer t(&doc, input, std::strlen(input));
        PDBaseObjCore* v = nullptr;
        Caught c = CatchKeldor([&] { v = m->GetReader(type)->ReadFromTokenizer(&t, 3, 1); });
        EXPECT_EQ(c.text, "object is not closed: 3 1 obj") << input;
        EXPECT_EQ(c.detail, detail) << input;
        EXPECT_EQ(v, nullptr);
    }
}

TEST(TokenPath, DictionariesDropNullsAndNeedALineEndAfterStream) {
    PdfTestDocument doc("", PDFEngineProfile::PlugIn);
    ValuePtr d = ReadTokens(doc, "<</A null/B 1>>");
    auto* dict = static_cast<PDBDict*>(d.get());
    EXPECT_FALSE(dict->HasKey("A"));
    EXPECT_TRUE(dict->HasKey("B"));
    ValuePtr cr = ReadTokens(doc, "<</Length 1>>stream\rx");
    EXPECT_EQ(cr->GetType(), PDBTypeDict) << "stream needs LF or CR LF after it here";
    ValuePtr crlf = ReadTokens(doc, "<</Length 1>>stream\r\nx\nendstream");
    ASSERT_EQ(crlf->GetType(), PDBTypeStream);
    EXPECT_EQ(Data(static_cast<PDBStream*>(crlf.get())), "x");
    ValuePtr noLength = ReadTokens(doc, "<</A 1>>stream\nxyz");
    EXPECT_EQ(noLength, nullptr) << "a stream without Length gives nothing on this path";
    EXPECT_EQ(CatchKeldor([&] { ReadTokens(doc, "<</Length 10>>stream\nxyz"); }).detail,
              "Could not read from over EOF.");
    EXPECT_EQ(CatchKeldor([&] { ReadTokens(doc, "<</Length -2>>stream\nxyz"); }).detail,
              "stream length is out of range.");
    EXPECT_EQ(CatchKeldor([&] { ReadTokens(doc, "<</Length/X>>stream\nxyz"); }).detail, "stream length does not exist");
}

TEST(TokenPath, StreamOverTheFileRefusesALengthBeyondItsEnd) {
    for (PDFEngineProfile p : kProfiles) {
        PdfTestDocument ok("<</Type/XRef/Length 3>>stream\nabc\nendstream", p);
        ok.GetFile()->Fill(4096, 0, 0);
        PDFTokenizer t(&ok);
        ValuePtr v(ok.GetObjectManager()->ReadObjectFromTokenizer(&t, 9, 0));
        ASSERT_EQ(v->GetType(), PDBTypeStream);
        EXPECT_EQ(Data(static_cast<PDBStream*>(v.get())), "abc");
        EXPECT_TRUE(static_cast<PDBStream*>(v.get())->IsXRef());
        bool library = p == PDFEngineProfile::Library;
        EXPECT_EQ(t.GetInput()->Tell(), library ? 43 : 33)
            << "endstream is consumed after white-space only by the library";

        PdfTestDocument beyond("<</Length 300>>stream\nabc\nendstream", p);
        beyond.GetFile()->Fill(4096, 0, 0);
        PDFTokenizer u(&beyond);
        Caught c = CatchKeldor([&] { ValuePtr w(beyond.GetObjectManager()->ReadObjectFromTokenizer(&u, 9, 0)); });
        EXPECT_EQ(c.detail, "stream length is beyond the end of file.");
    }
}

TEST(Streams, IndirectLengthIsResolvedAndTheFileRepositioned) {
    std::string data(100, 'D');
    std::string file = "1 0 obj\n<</Length 5 0 R>>stream\n" + data + "\nendstream\nendobj\n5 0 obj\n100\nendobj\n";
    for (PDFEngineProfile p : kProfiles) {
        PdfTestDocument doc(file, p);
        doc.IndexObjects();
        PDBaseObj* v = doc.GetObject(1, 0, false, -1);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->GetType(), PDBTypeStream);
        auto* s = static_cast<PDBStream*>(v);
        EXPECT_EQ(Data(s), data);
        EXPECT_EQ(s->GetDataOffset(), 32u);
        EXPECT_EQ(static_cast<PDBInt*>(s->GetDict()->GetValue("Length"))->GetValue(), 100);
        EXPECT_EQ(doc.lookups, 2);
    }
}

TEST(Streams, LengthsThatLeadBackAreBounded) {
    std::string file =
        "1 0 obj\n<</Length 2 0 R>>stream\nabc\nendstream\nendobj\n"
        "2 0 obj\n<</Length 1 0 R>>stream\nabc\nendstream\nendobj\n";
    for (PDFEngineProfile p : kProfiles) {
        PdfTestDocument doc(file, p);
        doc.IndexObjects();
        Caught c = CatchKeldor([&] { doc.GetObject(1, 0, false, -1); });
        EXPECT_EQ(c.text, "stream length refers to its own object.");
        EXPECT_EQ(c.code, 3400);
    }
}

TEST(Streams, DataEndsAtItsLengthWhateverFollows) {
    for (PDFEngineProfile p : kProfiles) {
        bool library = p == PDFEngineProfile::Library;
        PdfTestDocument lf("<</Length 3>>stream\nabc\nendstream\n/Next", p);
        ValuePtr v = ReadAt(lf);
        EXPECT_EQ(Data(static_cast<PDBStream*>(v.get())), "abc");
        EXPECT_EQ(lf.GetFile()->Tell(), library ? 34 : 24);
        PdfTestDocument shortLength("<</Length 2>>stream\r\nabc\r\nendstream", p);
        ValuePtr w = ReadAt(shortLength);
        EXPECT_EQ(Data(static_cast<PDBStream*>(w.get())), "ab");
        PdfTestDocument adjacent("<</Length 3>>stream\rabcendstream /N", p);
        ValuePtr x = ReadAt(adjacent);
        EXPECT_EQ(Data(static_cast<PDBStream*>(x.get())), "abc");
        EXPECT_EQ(adjacent.GetFile()->Peek(), '/');
    }
}

TEST(Streams, DecryptedUnlessExempt) {
    struct Case {
        const char* dictExtra;
        bool decrypted;
        bool encryptMetadata;
    };
    const Case cases[] = {
        {"", true, true},
        {"/Type/XRef", false, true},
        {"/Type/Metadata", false, false},
        {"/Type/Metadata", true, true},
        {"/Filter/Crypt", false, true},
        {"/Filter[/Crypt]", false, true},
        {"/Filter/FlateDecode", true, true},
    };
    for (const Case& c : cases) {
        std::string cipher = FakeSecurity::Encrypt("hello", FakeSecurity::KeyFor(4, 3, 0));
        std::string file = "3 0 obj <<" + std::string(c.dictExtra) + "/Length " + std::to_string(cipher.size()) +
                           ">>stream\n" + cipher + "\nendstream endobj";
        PdfTestDocument doc(file, PDFEngineProfile::PlugIn);
        doc.SetSecurity(std::make_unique<FakeSecurity>(4, c.encryptMetadata));
        doc.GetFile()->Fill(1280, 0, 0);
        ValuePtr def(doc.GetObjectManager()->ReadIndirectObject(3, 0));
        auto* s = static_cast<PDBStream*>(static_cast<PDBIndirect*>(def.get())->GetValue());
        EXPECT_EQ(Data(s), c.decrypted ? "hello" : cipher) << c.dictExtra;
        EXPECT_EQ(static_cast<PDBInt*>(s->GetDict()->GetValue("Length"))->GetValue(), c.decrypted ? 5 : 21);
    }
}

TEST(Hostile, DeepNestingIsRefusedOnBothPaths) {
    for (PDFEngineProfile p : kProfiles) {
        std::string arrays(5000, '[');
        PdfTestDocument doc(arrays, p);
        EXPECT_EQ(CatchKeldor([&] { ReadAt(doc); }).text, "too deep nesting.");
        EXPECT_EQ(CatchKeldor([&] { ReadTokens(doc, arrays); }).detail, "too deep nesting.");
        std::string dicts;
        for (int i = 0; i < 3000; ++i)
            dicts += "<</A";
        PdfTestDocument d(dicts, p);
        EXPECT_EQ(CatchKeldor([&] { ReadAt(d); }).text, "too deep nesting.");
        std::string fine = std::string(100, '[') + std::string(100, ']');
        PdfTestDocument ok(fine, p);
        EXPECT_NO_THROW(ReadAt(ok));
    }
}

TEST(NumberText, Int64Table) {
    const std::tuple<const char*, std::int64_t, const char*> cases[] = {
        {"9223372036854775807", 9223372036854775807ll, ""},
        {"9223372036854775808", 0, "A overflow occured."},
        {"-9223372036854775808", (-9223372036854775807ll - 1), ""},
        {"-9223372036854775809", 0, "An underflow occured."},
        {"12a", 0, "An Illegal character 'a' was detected in the numeric string."},
        {"", 0, ""},
        {"  -42", -42, ""},
        {"+", 0, "An Illegal character '+' was detected in the numeric string."},
    };
    for (const auto& [text, value, error] : cases) {
        std::string err;
        EXPECT_EQ(ParseInt64Text(text, std::strlen(text), &err), value) << text;
        EXPECT_EQ(err, error) << text;
    }
}

TEST(NumberText, Int32Table) {
    const std::tuple<const char*, int, const char*> cases[] = {
        {"2147483647", 2147483647, ""},
        {"-2147483648", -2147483647 - 1, ""},
        {"2147483648", 0, "A overflow occured."},
        {"-2147483649", 0, "An underflow occured."},
        {"", 0, "No digit in numeric string."},
        {"-", 0, "No digit in numeric string."},
        {"1x", 0, "Detected illegal charactor 'x' in numeric string."},
        {"+17", 17, ""},
    };
    for (const auto& [text, value, error] : cases) {
        std::string err;
        EXPECT_EQ(ParseInt32Text(text, std::strlen(text), &err), value) << text;
        EXPECT_EQ(err, error) << text;
        EXPECT_EQ(IsInt32Text(text, std::strlen(text)), std::string(error).empty());
    }
    EXPECT_EQ(CatchKeldor([] { ParseInt32OrThrow("1x", 2); }).text,
              "Detected illegal charactor 'x' in numeric string.");
    EXPECT_TRUE(PDBaseObjManager::IsIntegerText("-1", 2));
    EXPECT_FALSE(PDBaseObjManager::IsIntegerText("-", 1));
    EXPECT_FALSE(PDBaseObjManager::IsIntegerText("1.0", 3));
    EXPECT_EQ(PDBaseObjManager::FindChar("a.b", 3, '.'), 1);
    EXPECT_EQ(PDBaseObjManager::FindChar("ab", 2, '.'), -1);
}

} // namespace
