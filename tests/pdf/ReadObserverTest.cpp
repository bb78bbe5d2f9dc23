// What the readers tell an observer of a scope (keys given twice, where a stream ends, tokens cut
// in pieces) on both paths, and that they read the same with and without one.
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDFReadObserver.h"
#include "PdfTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads short snippets with a Recorder attached to the object manager and checks what it was told:
// repeated keys, stream ends and split tokens. ObserverScope attaches it for its own lifetime, the
// reader calls it while parsing, and the test compares the collected events afterwards. Cases run
// for both profiles and, where it matters, through the file reader and the tokenizer. Reading the
// same text again without an observer shows that values and the stopping place don't change. The
// last test covers the decoding of names, on which the comparison of keys rests.
const PDFEngineProfile kProfiles[] = {PDFEngineProfile::PlugIn, PDFEngineProfile::Library};

struct Recorder : PDFReadObserver {
    std::vector<std::string> keys;    // decoded key
    std::vector<std::string> dropped; // the value passed with it, as written
    std::vector<bool> ends;
    int splits = 0;
    void DuplicateKey(const std::string& decodedKey, PDBaseObj* droppedValue) override {
        keys.push_back(decodedKey);
        // Written to text during the call, so the test doesn't depend on the pointer living on
        // after it. The value isn't taken over.
        dropped.push_back(droppedValue != nullptr ? WrittenBytes(droppedValue, false) : "(none)");
    }
    void StreamEnd(bool found) override { ends.push_back(found); }
    void TokenSplit() override { ++splits; }
};

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items)
        out += item + ";";
    return out;
}

enum class Path { kFile, kTokens };

// Reads text as a value on the path, with the observer on, and answers how it writes.
std::string ReadObserved(const std::string& text, PDFEngineProfile profile, Path path, Recorder* recorder) {
    PdfTestDocument doc(text, profile);
    // Declared after doc, so the observer is taken off before the document and its manager go; the
    // text is made while all of them still live.
    PDBaseObjManager::ObserverScope scope(doc.GetObjectManager(), recorder);
    ValuePtr value = path == Path::kFile ? ReadAt(doc) : ReadTokens(doc, text);
    return value ? WrittenBytes(value.get(), false) : "(null)";
}

TEST(ReadObserver, KeysGivenTwiceAreToldWithTheEarlierValueOnBothPaths) {
    struct Case {
        const char* text;
        const char* keys;
        const char* dropped;
    };
    // A repeat tells the value it replaces, so A 1, A 3, A(x) gives 1 and then 3. Keys are
    // compared decoded: #41 is A and Content#73 is Contents, while A#2 has an unfinished escape
    // and stays a key of its own. An inner dictionary is finished first, so its A comes before the
    // outer K, whose earlier value already shows the replaced entry.
    const Case cases[] = {
        {"<</A 1/B 2>> ", "", ""},
        {"<</Pages 3 0 R/Pages 4 0 R>> ", "Pages;", "3 0 R;"},
        {"<</A 1/B 2/A 3/A(x)>> ", "A;A;", "1;3;"},
        {"<</Contents 1/Content#73 2>> ", "Contents;", "1;"},
        {"<</Content#73 1/Contents 2>> ", "Contents;", "1;"},
        {"<</K<</A 1/A[5 6 R]>>/K 3>> ", "A;K;", "1;<</A[5 6 R]>>;"},
        {"<</#41 1/A#20B 2/A 3/A#2 4>> ", "A;", "1;"},
    };
    for (PDFEngineProfile p : kProfiles)
        for (Path path : {Path::kFile, Path::kTokens})
            for (const Case& c : cases) {
                Recorder r;
                std::string observed = ReadObserved(c.text, p, path, &r);
                PdfTestDocument plain(c.text, p);
                ValuePtr unobserved = path == Path::kFile ? ReadAt(plain) : ReadTokens(plain, c.text);
                EXPECT_EQ(observed, WrittenBytes(unobserved.get(), false)) << c.text << " reads as without observer";
                EXPECT_EQ(Joined(r.keys), c.keys) << c.text << " " << ProfileName(p);
                EXPECT_EQ(Joined(r.dropped), c.dropped) << c.text << " " << ProfileName(p);
                EXPECT_TRUE(r.ends.empty());
                EXPECT_EQ(r.splits, 0);
            }
}

TEST(ReadObserver, AKeyGivenTwiceWithANullIsToldOnTheTokenPathToo) {
    for (PDFEngineProfile p : kProfiles) {
        Recorder file;
        EXPECT_EQ(ReadObserved("<</Pages 3 0 R/Pages null>> ", p, Path::kFile, &file), "<</Pages null>>");
        EXPECT_EQ(Joined(file.keys), "Pages;");
        Recorder tokens;
        // The entry is told although 3 0 R stays in the dictionary, so an observer must not take a
        // passed value as gone, nor free it.
        EXPECT_EQ(ReadObserved("<</Pages 3 0 R/Pages null>> ", p, Path::kTokens, &tokens), "<</Pages 3 0 R>>")
            << "the token path still drops the null entry";
        EXPECT_EQ(Joined(tokens.keys), "Pages;");
        EXPECT_EQ(Joined(tokens.dropped), "3 0 R;");
    }
}

TEST(ReadObserver, WhetherEndstreamFollowsTheLengthOnBothPaths) {
    struct Case {
        const char* text;
        bool plugIn;  // adjacent or after one end of line
        bool library; // after any white-space
    };
    // With Length 3 the look starts right after "abc". A space and a newline, or two newlines, are
    // more than one end of line, so PlugIn answers false where Library skips them. With Length 2
    // the byte there is c, and other data or a cut word fails in both.
    const Case cases[] = {
        {"<</Length 3>>stream\nabc\nendstream", true, true},
        {"<</Length 3>>stream\r\nabc\r\nendstream", true, true},
        {"<</Length 3>>stream\nabc\rendstream", true, true},
        {"<</Length 3>>stream\nabcendstream", true, true},
        {"<</Length 3>>stream\nabc \nendstream", false, true},
        {"<</Length 3>>stream\nabc\n\nendstream", false, true},
        {"<</Length 2>>stream\nabc\nendstream", false, false},
        {"<</Length 3>>stream\nabc\n0 0 m endstream", false, false},
        {"<</Length 3>>stream\nabc\nendstrea", false, false},
        {"<</Length 3>>stream\nabc", false, false},
    };
    for (PDFEngineProfile p : kProfiles)
        for (Path path : {Path::kFile, Path::kTokens})
            for (const Case& c : cases) {
                Recorder r;
                PdfTestDocument doc(c.text, p);
                PDBaseObjManager::ObserverScope scope(doc.GetObjectManager(), &r);
                std::int64_t after = 0;
                if (path == Path::kFile) {
                    ValuePtr v = ReadAt(doc);
                    ASSERT_EQ(v->GetType(), PDBTypeStream) << c.text;
                    after = doc.GetFile()->Tell();
                } else {
                    // Read through the document's own file here, not ReadTokens, so that the
                    // tokenizer's input stays at hand to ask where it stopped.
                    doc.GetFile()->Fill(4096, 0, 0);
                    PDFTokenizer t(&doc);
                    ValuePtr v(doc.GetObjectManager()->ReadObjectFromTokenizer(&t, 9, 0));
                    ASSERT_EQ(v->GetType(), PDBTypeStream) << c.text;
                    after = t.GetInput()->Tell();
                }
                const bool expected = p == PDFEngineProfile::Library ? c.library : c.plugIn;
                ASSERT_EQ(r.ends.size(), 1u) << c.text;
                EXPECT_EQ(r.ends[0], expected) << c.text << " " << ProfileName(p);

                // The observer only listens: the reader stops where it stops without one.
                PdfTestDocument plain(c.text, p);
                if (path == Path::kFile) {
                    ValuePtr v = ReadAt(plain);
                    EXPECT_EQ(plain.GetFile()->Tell(), after) << c.text;
                } else {
                    plain.GetFile()->Fill(4096, 0, 0);
                    PDFTokenizer t(&plain);
                    ValuePtr v(plain.GetObjectManager()->ReadObjectFromTokenizer(&t, 9, 0));
                    EXPECT_EQ(t.GetInput()->Tell(), after) << c.text;
                }
            }
}

TEST(ReadObserver, TokensCutInPiecesAndDroppedDigitsAreTold) {
    const std::string longRun = "[0." + std::string(300, '0') + "1]";
    struct Case {
        std::string text;
        bool told;
        const char* written; // what the token path reads, as before
    };
    // A null third field leaves the value unchecked and tests the event alone. In the first row
    // the digits are few and nothing is told; 25 digits on either side of the point are enough to
    // be told.
    const Case cases[] = {
        {"[/A 1 2 0 R 0.5]", false, "[/A 1 2 0 R 0.5]"},
        {"1." + std::string(25, '3'), true, nullptr},
        {std::string(25, '4') + ".5", true, nullptr},
        {longRun, true, nullptr},
    };
    for (const Case& c : cases) {
        Recorder r;
        PdfTestDocument doc("", PDFEngineProfile::Library);
        PDBaseObjManager::ObserverScope scope(doc.GetObjectManager(), &r);
        ValuePtr v = ReadTokens(doc, c.text);
        EXPECT_EQ(r.splits > 0, c.told) << c.text.substr(0, 40);
        if (c.written != nullptr) {
            EXPECT_EQ(WrittenBytes(v.get(), false), c.written);
        }
    }
    // A run longer than a token reads as two values, which is why it is told.
    Recorder r;
    PdfTestDocument doc("", PDFEngineProfile::Library);
    PDBaseObjManager::ObserverScope scope(doc.GetObjectManager(), &r);
    ValuePtr v = ReadTokens(doc, longRun);
    // The array gains an element: the first piece is zero and written with 19 decimals, the second
    // is the remaining zeros and the 1, read as the integer 1.
    EXPECT_EQ(WrittenBytes(v.get(), false), "[0." + std::string(19, '0') + " 1]");
    EXPECT_GT(r.splits, 0);
}

TEST(ReadObserver, TheScopePutsBackTheObserverBefore) {
    PdfTestDocument doc("<</A 1/A 2>> ", PDFEngineProfile::PlugIn);
    Recorder outer, inner;
    {
        PDBaseObjManager::ObserverScope a(doc.GetObjectManager(), &outer);
        {
            PDBaseObjManager::ObserverScope b(doc.GetObjectManager(), &inner);
            // ReadAt fills from offset 0 again, so both reads meet the same repeated A once; one
            // key each shows that the inner observer heard nothing of the second read and the
            // outer nothing of the first.
            ReadAt(doc);
        }
        EXPECT_EQ(doc.GetObjectManager()->GetReadObserver(), &outer);
        ReadAt(doc);
    }
    EXPECT_EQ(doc.GetObjectManager()->GetReadObserver(), nullptr);
    EXPECT_EQ(inner.keys.size(), 1u);
    EXPECT_EQ(outer.keys.size(), 1u);
}

TEST(Names, DecodedNamesTable) {
    // An escape needs two hex digits after #, otherwise the # stands for itself: in ##41 the first
    // is kept and #41 gives A, so #A. Decoding is done once: #23 becomes # and doesn't join with
    // what follows.
    const std::pair<const char*, const char*> cases[] = {
        {"Contents", "Contents"}, {"Content#73", "Contents"}, {"A#20B", "A B"}, {"#23#2f", "#/"}, {"#", "#"},
        {"A#4", "A#4"},           {"A#4G1", "A#4G1"},         {"#41#42", "AB"}, {"##41", "#A"},   {"", ""},
    };
    for (PDFEngineProfile p : kProfiles)
        for (const auto& [written, decoded] : cases) {
            const std::string text = "/" + std::string(written) + " ";
            PdfTestDocument doc(text, p);
            ValuePtr v = ReadAt(doc);
            ASSERT_EQ(v->GetType(), PDBTypeName) << written;
            auto* name = static_cast<PDBName*>(v.get());
            EXPECT_EQ(name->GetDecodedName(), decoded) << written;
            EXPECT_EQ(name->GetName(), written) << "kept as written";
            EXPECT_EQ(WrittenBytes(name, false), "/" + std::string(written)) << "and written back so";
        }
}

} // namespace
