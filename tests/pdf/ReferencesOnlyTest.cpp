// Reading for references alone: the references a value holds, where it holds them, what the reading
// tells an observer and where it fails are those of reading it whole, on both paths.
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirectRef.h"
#include "PDBStream.h"
#include "PDBaseObjReader.h"
#include "PDFReadObserver.h"
#include "PdfTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const PDFEngineProfile kProfiles[] = {PDFEngineProfile::PlugIn, PDFEngineProfile::Library};
enum class Path { kFile, kTokens };

struct Recorder : PDFReadObserver {
    std::string keys;
    int splits = 0;
    int ends = 0;
    void DuplicateKey(const std::string& decodedKey, PDBaseObj* droppedValue) override {
        keys += decodedKey + ";";
        if (droppedValue != nullptr) AppendReferences(droppedValue, "/" + decodedKey, keys);
    }
    void StreamEnd(bool) override { ++ends; }
    void TokenSplit() override { ++splits; }
};

struct Reading {
    std::string references;
    std::string written; // the value as it is written back
    std::string failure; // "" when it was read
    std::string observed;
    std::int64_t end = -1; // where the file path's cursor stands after it
};

Reading Read(const std::string& text, PDFEngineProfile profile, Path path, bool referencesOnly, bool observed = true,
             bool dictionaryOnly = false) {
    PdfTestDocument doc(text, profile);
    PDBaseObjManager* manager = doc.GetObjectManager();
    Recorder recorder;
    PDBaseObjManager::ObserverScope observe(manager, observed ? &recorder : nullptr);
    PDBaseObjManager::ReferencesOnlyScope only(manager, referencesOnly);
    std::optional<PDBaseObjManager::DictionaryOnlyScope> keysOnly;
    if (dictionaryOnly) keysOnly.emplace(manager);
    Reading r;
    ValuePtr value;
    r.failure = CatchKeldor([&] { value = path == Path::kFile ? ReadAt(doc) : ReadTokens(doc, text); }).text;
    if (path == Path::kFile && r.failure.empty()) r.end = doc.GetFile()->Tell();
    if (value) {
        AppendReferences(value.get(), "", r.references);
        r.written = WrittenBytes(value.get(), false);
    }
    r.observed =
        recorder.keys + " splits " + std::to_string(recorder.splits) + " ends " + std::to_string(recorder.ends);
    return r;
}

TEST(ReferencesOnly, EveryReferenceStaysAtItsPlaceAndTheRestIsLeftOut) {
    struct Case {
        const char* text;
        const char* reduced; // as written back when read for references
    };
    const Case cases[] = {
        {"<</A 1/B 2.5/C/Name/D(text)/E<414243>/F true>> ", "<<>>"},
        {"<</Type/Page/Parent 2 0 R/Annots[4 0 R 5 0 R]/Rect[0 0 612 792]>> ", "<</Annots[4 0 R 5 0 R]/Parent 2 0 R>>"},
        {"[3 0 R/XYZ 0 792 null] ", "[3 0 R null]"},
        {"[/XYZ 3 0 R 4 0 R] ", "[/XYZ 3 0 R 4 0 R]"},
        {"[1 2 3 0 R] ", "[1 3 0 R]"},
        {"[1 2 3 4 R] ", "[1 3 4 R]"},
        {"<</K[[1 2][3 4 0 R][(a)5 0 R]]/D<</N 1/R 9 0 R>>>> ", "<</D<</R 9 0 R>>/K[[1][3 4 0 R][(a) 5 0 R]]>>"},
        {"<</Pages 3 0 R/Pages 4 0 R>> ", "<</Pages 4 0 R>>"},
        {"<</A 3 0 R/A 1>> ", "<<>>"},
        {"<</A 1/A 3 0 R>> ", "<</A 3 0 R>>"},
        {"<</X<</A 3 0 R/A null>>/Y<</B null/B 4 0 R>>>> ", nullptr},
        {"<</A 3 0 R/A 1/B[null 5 0 R]>> ", "<</B[ null 5 0 R]>>"},
        {"<</N#61me 1/N#61me 6 0 R/Na#6De 7 0 R>> ", "<</Name 7 0 R>>"},
        {"<</Length 5/Filter/FlateDecode/DecodeParms<</Predictor 12>>>> ", "<</Length 5>>"},
        {"<</Kids[10 0 R 11 0 R 12 65535 R]/Count 3>> ", "<</Kids[10 0 R 11 0 R 12 65535 R]>>"},
        {"<</A 1 %comment\n/B 2 0 R>> ", "<</B 2 0 R>>"},
        {"[] ", "[]"},
        {"<<>> ", "<<>>"},
        {"<</A 2.5/B -.5/C +3./D .25/E 0.001/F[0.001 0 0 0.001 0 0]/G 7 0 R>> ", "<</G 7 0 R>>"},
        {"<</A 1.1234567890123456789/B 1234567890123456789.5/C 8 0 R>> ", "<</C 8 0 R>>"},
        {"[1.5 2.5 3 0 R 4.0 %c\n5.5] ", "[1.5 3 0 R]"},
        // A list or dictionary that keeps nothing that is or may hold a reference goes as a whole
        // where a value may go; a list's first item is read whole, and kept.
        {"<</A<</S/URI/URI(x)/Type/Action>>/B[[1 2][3]]/C[1[2 0 R]]/D[true/N null]/E[(s)]>> ",
         "<</B[[1]]/C[1[2 0 R]]/E[(s)]>>"},
        {"[[1 2][3 4]<</A 1>>] ", "[[1]]"},
        {"<</A<</B<</C[1]>>>>/D<</E<</F 1 0 R>>>>>> ", "<</D<</E<</F 1 0 R>>>>>>"},
        {"<</A<</Length 3 0 R>>/B<</Type 4 0 R>>>> ", "<</A<</Length 3 0 R>>/B<</Type 4 0 R>>>>"},
        // A first integer held back is kept in its place once the list keeps another item.
        {"<</A[1 2 3 0 R]/B[5 6 7 0 R 8]/C[1<</D 4 0 R>>]/E[9[2 4 0 R]]>> ",
         "<</A[1 3 0 R]/B[5 7 0 R]/C[1<</D 4 0 R>>]/E[9[2 4 0 R]]>>"},
        // A key given twice, the earlier value a list: the observer hears of it as ever.
        {"<</A[1 2 0 R]/A[1 2]>> ", "<<>>"},
        {"<</A[1 2]/A 3 0 R>> ", "<</A 3 0 R>>"},
    };
    for (PDFEngineProfile p : kProfiles)
        for (Path path : {Path::kFile, Path::kTokens})
            for (const Case& c : cases) {
                const std::string where = std::string(c.text) + (path == Path::kFile ? " (file)" : " (tokens)");
                const Reading whole = Read(c.text, p, path, false);
                const Reading reduced = Read(c.text, p, path, true);
                ASSERT_EQ(whole.failure, "") << where;
                EXPECT_EQ(reduced.failure, "") << where;
                EXPECT_EQ(reduced.references, whole.references) << where;
                EXPECT_EQ(reduced.observed, whole.observed) << where;
                EXPECT_EQ(reduced.end, whole.end) << where << ": the same bytes are read";
                if (c.reduced != nullptr) {
                    EXPECT_EQ(reduced.written, c.reduced) << where;
                }
                // Unobserved, a key given twice keeps its last value as ever.
                EXPECT_EQ(Read(c.text, p, path, true, false).references, Read(c.text, p, path, false, false).references)
                    << where << " unobserved";
            }
}

// A dictionary kept where it stands (a definition's value, a list's first item) whose entries are
// all dropped is read in one scan, over the file where it is read for its keys alone and in
// memory: it keeps what the general reading would keep of it (nothing, or a /Length read whole),
// with the same references, reports, failures and end; what the scan does not take (a reference,
// a null kept, a key given twice, a comment after it) goes the general way.
TEST(ReferencesOnly, AKeptDictionaryOfLeavesKeepsWhatItsEntriesWouldKeep) {
    std::string manyKeys = "<<";
    for (char k = 'A'; k <= 'Q'; ++k)
        manyKeys += std::string("/") + k + " 1";
    manyKeys += ">> ";
    struct Case {
        std::string text;
        const char* file;   // as written back when read for references over the file, dictionary only
        const char* tokens; // the same over memory
    };
    const Case cases[] = {
        {"<</Type/Annot/Subtype/Link/Rect[72 700 300 706]/Border[0 0 0]/A<</S/URI/URI(https://x/\\(1\\)>>)>>>> ",
         "<<>>", "<<>>"},
        {"<</A 1/B 2.5/C/Name/D(text)/F true/G -.5>> ", "<<>>", "<<>>"},
        {"<</Length 12/Filter/FlateDecode>> ", "<<>>", "<</Length 12>>"},
        {"<</Length 12/Filter/FlateDecode>>stream\r\n", "<<>>", nullptr},
        {"[<</A 1/B/N>> 2 0 R] ", "[<<>> 2 0 R]", "[<<>> 2 0 R]"},
        {"<</A 1/B null>> ", "<</B null>>", "<<>>"},
        {"<</A 1/A 2>> ", "<<>>", "<<>>"},
        {"<</A 1/B<</C 1/C 2>>>> ", "<<>>", "<<>>"},
        {"<</A 1/B 2 0 R>> ", "<</B 2 0 R>>", "<</B 2 0 R>>"},
        {"<</A 1>> %c\n", "<<>>", "<<>>"},
        {"<</A 1 %c\n/B 2>> ", "<<>>", "<<>>"},
        {"<</A#42 1/B(>>)>> ", "<<>>", "<<>>"},
        {manyKeys, "<<>>", "<<>>"},
        {"<</A 1/B 2 ", nullptr, nullptr},
        {"<</A 1/B>> ", nullptr, nullptr},
    };
    for (PDFEngineProfile p : kProfiles)
        for (Path path : {Path::kFile, Path::kTokens})
            for (const Case& c : cases) {
                const std::string where = c.text.substr(0, 40) + (path == Path::kFile ? " (file)" : " (tokens)");
                const std::string& text = c.text;
                if (path == Path::kTokens && text.find("stream") != std::string::npos) continue;
                const Reading whole = Read(text, p, path, false, true, true);
                const Reading reduced = Read(text, p, path, true, true, true);
                EXPECT_EQ(reduced.failure, whole.failure) << where;
                EXPECT_EQ(reduced.references, whole.references) << where;
                EXPECT_EQ(reduced.observed, whole.observed) << where;
                EXPECT_EQ(reduced.end, whole.end) << where;
                if (const char* kept = path == Path::kFile ? c.file : c.tokens) {
                    EXPECT_EQ(whole.failure, "") << where;
                    EXPECT_EQ(reduced.written, kept) << where;
                } else {
                    EXPECT_NE(whole.failure, "") << where;
                }
            }
}

// Nested deeper than the engine drops, a dictionary is kept, and so is every one around it: a walk
// of what is kept that bounds its depth still meets it.
TEST(ReferencesOnly, ADeeplyNestedDictionaryIsKeptWithEveryOneAroundIt) {
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<</A";
        text += " 1";
        for (int i = 0; i < levels; ++i)
            text += ">>";
        return text + " ";
    };
    auto count = [](const std::string& text) {
        int n = 0;
        for (std::size_t at = text.find("<<"); at != std::string::npos; at = text.find("<<", at + 2))
            ++n;
        return n;
    };
    const int deep = PDBaseObjManager::kDroppedNesting + 8;
    for (PDFEngineProfile p : kProfiles)
        for (Path path : {Path::kFile, Path::kTokens}) {
            EXPECT_EQ(Read(nested(PDBaseObjManager::kDroppedNesting - 2), p, path, true).written, "<<>>");
            const Reading whole = Read(nested(deep), p, path, false);
            const Reading reduced = Read(nested(deep), p, path, true);
            ASSERT_EQ(whole.failure, "");
            EXPECT_EQ(reduced.failure, "");
            EXPECT_EQ(count(reduced.written), deep) << reduced.written;
            EXPECT_EQ(reduced.written.find('1'), std::string::npos) << reduced.written;
            EXPECT_EQ(reduced.end, whole.end);
        }
}

TEST(ReferencesOnly, AValueThatCannotBeReadWholeCannotBeReadForItsReferences) {
    const std::string longName(400, 'n');
    const std::string texts[] = {
        "<</A 99999999999999999999999/B 1 0 R>> ",
        "<</A/" + longName + "/B 1 0 R>> ",
        "[1 /" + longName + "] ",
        "<</A(unclosed/B 1 0 R>> ",
        "<</A<4G>/B 1 0 R>> ",
        "<</A 1/B>> ",
        "[1 2 ",
        "<</A 1 ",
        "<</A truth>> ",
        "[0 nul] ",
        "<</R 1.123456789012345678901234/S 3 0 R>> ",
        "<</A 1/B 2 0 R>> ",
        "<</A 123456789012345678901234.5/B 1 0 R>> ",
        "<</A 1.1234567890123456789012345/B 1 0 R>> ",
        "<</A 1.2.3/B 1 0 R>> ",
        "<</A 12 .5/B 1 0 R>> ",
        "<</A -./B 1 0 R>> ",
        "[1 .x] ",
        "[1 2.",
    };
    for (PDFEngineProfile p : kProfiles)
        for (Path path : {Path::kFile, Path::kTokens})
            for (const std::string& text : texts) {
                const std::string where = text.substr(0, 40) + (path == Path::kFile ? " (file)" : " (tokens)");
                const Reading whole = Read(text, p, path, false);
                const Reading reduced = Read(text, p, path, true);
                EXPECT_EQ(reduced.failure.empty(), whole.failure.empty()) << where << ": " << whole.failure;
                EXPECT_EQ(reduced.failure, whole.failure) << where;
                EXPECT_EQ(reduced.references, whole.references) << where;
                EXPECT_EQ(reduced.observed, whole.observed) << where;
            }
}

// Lists of nothing but numbers, names and keywords go whole where a value may go, and their near
// misses as each path cuts them (a keyword's first bytes, a token with a point, an integer too long,
// a long token, a byte above 127, a comment before an "R", a string or a list inside): the same
// references, failure, reports and cursor as the whole reading.
TEST(ReferencesOnly, ListsOfLeavesAreSteppedOverAsTheyAreReadWhole) {
    const std::string longName(PDBNameReader::kMaxName, 'n');
    const std::string longToken(70, '1');
    const std::string texts[] = {
        "<</R[0 0 612 792]/M[1 0 0 1 .5 -2.]/N[/a/b/ /PDF]/K[true false null]/B 2 0 R>> ",
        "<</K[t tr fals nu n]/B 2 0 R>> ",
        "<</K[nulx truex f.5 1.x .]/B 2 0 R>> ",
        "<</W[123456789012345678 -123456789012345678 +5]/B 2 0 R>> ",
        "<</W[1234567890123456789 1]/B 2 0 R>> ",
        "<</W[9999999999999999999 1]/B 2 0 R>> ",
        "<</W[1 99999999999999999999]/B 2 0 R>> ",
        "<</W[1.1234567890123456789 1]/B 2 0 R>> ",
        "<</W[1.12345678901234567890 1]/B[1 1.12345678901234567890]/C[1 12345678901234567890.5]/D 2 0 R>> ",
        "<</W[" + longToken.substr(0, 40) + "." + longToken.substr(0, 18) + "]/B 2 0 R>> ",
        "<</W[1." + longToken + "]/B 2 0 R>> ",
        "<</W[1 " + longToken + "]/B 2 0 R>> ",
        "<</W[1 + - +-1 1-]/B 2 0 R>> ",
        "<</N[/" + longName + " 1]/B 2 0 R>> ",
        "<</N[/" + longName + "n 1]/B 2 0 R>> ",
        "<</N[/caf\xe9 /\xff 1]/B 2 0 R>> ",
        "<</N[1 \xe9]/B 2 0 R>> ",
        "<</A[1 2 R]/B[1 2 %c\n R]/C[1 2 %c\n 3]>> ",
        "<</A[1 (s) 2]/B[1 <41> 2]/C[1 [2] 3]/D[1 <</E 1>> 2]/F 3 0 R>> ",
        "<</A[1 2 x]/B 2 0 R>> ",
        "<</A[1 2 } 3]/B 2 0 R>> ",
        "[5 0 R [1 2 3] [/a 4] 6 0 R [true]] ",
        "[[1 2 3] 4 0 R] ",
        "<</A[1 2 3 ",
        "<</A[1 2 3]/B 2 0 R ",
        // Dictionaries of such values and strings, their keys given once, twice or spelt otherwise.
        "<</A<</S/URI/URI(https://example.org/\\(x\\))/N 1>>/B 2 0 R>> ",
        "<</A<</K 1/K 2>>/B<</L[1]/L(s)>>/C 2 0 R>> ",
        "<</A<</K 1/#4B 2>>/B 2 0 R>> ",
        "<</A<</K/x/#4B(y)>>/K/x/#4B[1]/B 2 0 R>> ",
        "<</A<</K 1/L 2 0 R>>/B<</M 3 0 R/M 1>>>> ",
        "<</A<</K<</L 1/M[1]>>/N<<>>>>/B 2 0 R>> ",
        "<</A<</K<</L 1/L 2>>>>/B 2 0 R>> ",
        "<</A<</K<</L 3 0 R>>>>/B 2 0 R>> ",
        "<</A<</K<</L null/Length 4>> %c\n>>/B 2 0 R>> ",
        "<</A<</K<</L 1>>stream\r\nab\r\nendstream>>/B 2 0 R>> ",
        "<</A<</K<</L 1>/B 2 0 R>> ",
    };
    for (PDFEngineProfile p : kProfiles)
        for (Path path : {Path::kFile, Path::kTokens})
            for (const std::string& text : texts) {
                const std::string where = text.substr(0, 50) + (path == Path::kFile ? " (file)" : " (tokens)");
                const Reading whole = Read(text, p, path, false);
                const Reading reduced = Read(text, p, path, true);
                EXPECT_EQ(reduced.failure, whole.failure) << where;
                EXPECT_EQ(reduced.references, whole.references) << where;
                EXPECT_EQ(reduced.observed, whole.observed) << where;
                EXPECT_EQ(reduced.end, whole.end) << where;
            }
}

// In an encrypted document a stream read where a value stands is decrypted unless its /Filter names
// Crypt, and refused where its /Filter is no filter: read for references alone as read whole.
TEST(ReferencesOnly, AnEncryptedStreamIsDecryptedAsItsWholeReadingDecides) {
    const std::string texts[] = {
        "[1 <</Length 4/Filter/Crypt>>stream\r\nabcd\r\nendstream 2 0 R] ",
        "[1 <</Length 4/Filter[/FlateDecode/Crypt]>>stream\r\nabcd\r\nendstream 2 0 R] ",
        "[1 <</Length 4/Filter/FlateDecode>>stream\r\nabcd\r\nendstream 2 0 R] ",
        "[1 <</Length 4/Filter 5>>stream\r\nabcd\r\nendstream 2 0 R] ",
        "[1 <</Length 4/Filter[5]>>stream\r\nabcd\r\nendstream 2 0 R] ",
        "[1 <</Length 4/Filter/Crypt>> 2 0 R] ",
    };
    for (const std::string& text : texts) {
        std::string failure[2], references[2];
        std::size_t decrypted[2] = {0, 0};
        for (int only = 0; only < 2; ++only) {
            PdfTestDocument doc(text, PDFEngineProfile::Library);
            auto owned = std::make_unique<FakeSecurity>(4);
            FakeSecurity* security = owned.get();
            doc.SetSecurity(std::move(owned));
            PDBaseObjManager::ReferencesOnlyScope scope(doc.GetObjectManager(), only == 1);
            doc.GetFile()->Fill(1280, 0, 0);
            ValuePtr value;
            failure[only] = CatchKeldor([&] { value = ValuePtr(doc.GetObjectManager()->ReadObject(1, 0)); }).text;
            if (value) AppendReferences(value.get(), "", references[only]);
            decrypted[only] = security->calls.size();
        }
        EXPECT_EQ(failure[1], failure[0]) << text;
        EXPECT_EQ(decrypted[1], decrypted[0]) << text;
        EXPECT_EQ(references[1], references[0]) << text;
    }
}

TEST(ReferencesOnly, AStreamIsReadWithItsLengthAsEver) {
    const std::string text = "<</Length 4/Filter/FlateDecode/Resources 7 0 R>>stream\r\nabcd\r\nendstream endobj";
    for (PDFEngineProfile p : kProfiles)
        for (Path path : {Path::kFile, Path::kTokens}) {
            const Reading whole = Read(text, p, path, false);
            const Reading reduced = Read(text, p, path, true);
            ASSERT_EQ(whole.failure, "");
            EXPECT_EQ(reduced.failure, "");
            EXPECT_EQ(reduced.references, "/Resources=7 0;");
            EXPECT_EQ(reduced.references, whole.references);
            EXPECT_EQ(reduced.observed, whole.observed);
            EXPECT_EQ(reduced.end, whole.end);
        }
}

} // namespace
