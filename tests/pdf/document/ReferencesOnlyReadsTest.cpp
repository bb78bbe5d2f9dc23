// A document read for references alone: every older definition gives the references its whole
// reading gives, in the file and in object streams, and no other read is served the reduced form.
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDBIndirectRefFactory.h"
#include "PDBaseObjManager.h"
#include "PDDocEx.h"
#include "PDFDocumentFile.h"

#include "KELDORException.h"
#include "LVResultCodes.h"
#include "PDFSXRef.h"
#include "PdfFixtureBuilder.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <string>

using lvtest::PdfFixtureBuilder;

namespace {

void References(PDBaseObj* value, const std::string& at, std::string& out) {
    if (value == nullptr) return;
    if (value->GetType() == PDBTypeIndirect) value = static_cast<PDBIndirect*>(value)->GetValue();
    if (value == nullptr) return;
    if (value->GetType() == PDBTypeIndirectRef) {
        out += at + "=" + std::to_string(static_cast<PDBIndirectRef*>(value)->GetRefObjNum()) + ";";
    } else if (value->GetType() == PDBTypeArray) {
        auto* array = static_cast<PDBArray*>(value);
        for (std::size_t i = 0; i < array->GetCount(); ++i)
            References(array->GetRawAt(i), at + (i == 0 ? "[0]" : "[]"), out);
    } else if (value->GetType() == PDBTypeDict) {
        for (const auto& [key, item] : static_cast<PDBDict*>(value)->GetEntries())
            References(item, at + "/" + key, out);
    }
}

// A dictionary's entry, unresolved (null when there is none).
PDBaseObj* Entry(PDBaseObj* value, const char* key) {
    if (value != nullptr && value->GetType() == PDBTypeIndirect) value = static_cast<PDBIndirect*>(value)->GetValue();
    if (value == nullptr || value->GetType() != PDBTypeDict) return nullptr;
    return static_cast<PDBDict*>(value)->GetValue(key, true);
}

// Objects 1-6 in revision 1 (older: index 1), 4 and 7 again in revision 0.
std::string TwoRevisions(bool objectStreams) {
    PdfFixtureBuilder::XRefOptions xref;
    if (objectStreams) xref.kind = PdfFixtureBuilder::XRefKind::Stream;
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /SigFlags 3 >> >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 6 0 R] >>");
    b.AddObject(4, "<< /Type /Annot /Subtype /Link /Rect [1 2 3 4] /Dest [3 0 R /XYZ 0 792 null] >>");
    b.AddObject(5, "[/XYZ 3 0 R (five) 5.5]");
    b.AddObject(6, "<< /FT /Sig /T (s) /Rect [0 0 0 0] /P 3 0 R /F 132 >>");
    if (objectStreams)
        for (int n : {2, 3, 4, 5, 6})
            b.Compress(n);
    b.EndRevision(xref, "/Root 1 0 R");
    b.AddObject(4, "<< /Type /Annot /Subtype /Link /Rect [5 6 7 8] /Dest [3 0 R /Fit] /Next 7 0 R >>");
    b.AddObject(7, "<< /S /URI /URI (x) /Next 5 0 R >>");
    if (objectStreams) b.Compress(4);
    b.EndRevision(xref, "/Root 1 0 R");
    return b.Bytes();
}

// Reads every definition each revision lists, whole and for references, and compares them; a
// second read while the reduced one is held must be whole.
void CompareEveryDefinition(const std::string& path, const PDDocExPassword& password, const std::string& what) {
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn}) {
        PDFDocumentFile reduced, whole;
        ASSERT_EQ(reduced.Open(path, password, profile), lv::kOk) << what;
        ASSERT_EQ(whole.Open(path, password, profile), lv::kOk) << what;
        PDDocEx* doc = reduced.GetDocument();
        int compared = 0, withReferences = 0, rects = 0;
        for (const PDFSXRef* p = whole.GetDocument()->GetXRefSection(-1); p != nullptr; p = p->GetNext())
            for (int i = 0; i < p->GetCount(); ++i) {
                const XRefEntry& e = p->GetEntry(i);
                if (e.type != XRefEntry::kInUse && e.type != XRefEntry::kCompressed) continue;
                const int n = e.objectNumber, revision = e.revision;
                const int gen = e.type == XRefEntry::kInUse ? e.generation : 0;
                const std::string where = what + ": " + std::to_string(n) + " in revision " + std::to_string(revision);
                auto read = [&](PDDocEx* d) {
                    if (e.type == XRefEntry::kCompressed) return d->ReadFromObjectStream(n, gen, revision);
                    PDBaseObjManager::DictionaryOnlyScope dictionaryOnly(d->GetObjectManager());
                    return d->GetObjectDefinedIn(n, gen, false, revision);
                };
                // The references, or whether the reading failed: a reading for references fails
                // where the whole one does (the security handler's own dictionary, read as an
                // object, does).
                auto attempt = [&](PDDocEx* d, PDBaseObj** value) {
                    std::string out;
                    try {
                        PDBaseObj* v = read(d);
                        if (value != nullptr) *value = v;
                        References(v, "", out);
                    } catch (const KELDORException& ex) {
                        out = "fails: " + ex.GetText();
                    }
                    return out;
                };
                PDBaseObj* wholeValue = nullptr;
                const std::string expected = attempt(whole.GetDocument(), &wholeValue);
                const std::size_t mark = doc->MarkOlderObjects();
                std::string got;
                {
                    PDDocEx::ReferencesOnlyReads only(*doc);
                    got = attempt(doc, nullptr);
                }
                EXPECT_EQ(got, expected) << where;
                EXPECT_EQ(attempt(doc, nullptr), expected) << where;
                if (wholeValue == nullptr) {
                    doc->ReleaseOlderObjectsSince(mark);
                    continue;
                }
                // What the reduced read leaves out is there again: an annotation's /Rect.
                if (PDBaseObj* rect = Entry(wholeValue, "Rect")) {
                    PDBaseObj* rectAgain = Entry(read(doc), "Rect");
                    ASSERT_NE(rectAgain, nullptr) << where;
                    ASSERT_EQ(rectAgain->GetType(), PDBTypeArray) << where;
                    EXPECT_EQ(static_cast<PDBArray*>(rectAgain)->GetCount(), static_cast<PDBArray*>(rect)->GetCount())
                        << where;
                    ++rects;
                }
                doc->ReleaseOlderObjectsSince(mark);
                ++compared;
                withReferences += expected.empty() || expected.rfind("fails", 0) == 0 ? 0 : 1;
            }
        EXPECT_GE(withReferences, 7) << what;
        EXPECT_GE(compared, 7) << what;
        EXPECT_GE(rects, 2) << what;
    }
}

TEST(ReferencesOnlyReads, EveryDefinitionGivesTheReferencesOfItsWholeReading) {
    lvtest::TempDir dir;
    PDDocExPassword none;
    for (bool objectStreams : {false, true}) {
        const std::string path = dir.File(objectStreams ? "streams.pdf" : "table.pdf");
        ASSERT_TRUE(lvtest::WriteFileText(path, TwoRevisions(objectStreams)));
        CompareEveryDefinition(path, none, objectStreams ? "object streams" : "tables");
    }
}

TEST(ReferencesOnlyReads, AnEncryptedDocumentsStringsAndCrossReferenceStreamsReadAsEver) {
    lvtest::TempDir dir;
    const std::string plain = dir.File("plain.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(plain, TwoRevisions(false)));
    for (bool objectStreams : {false, true}) {
        // qpdf writes one revision: its /ID, the strings and (with object streams) its
        // cross-reference stream, whose strings are never encrypted.
        const std::string enc = dir.File(objectStreams ? "enc-streams.pdf" : "enc.pdf");
        ASSERT_TRUE(lvtest::QpdfEncrypt(plain, enc, lvtest::QpdfCrypt::R6, "user", "owner", objectStreams));
        PDDocExPassword password;
        password.SetUserPassword("user", 4);
        CompareEveryDefinition(enc, password, objectStreams ? "AES-256, object streams" : "AES-256");
    }
}

// The references a reading for references alone makes first are the pass's own: freed with it,
// they are never the ones a whole reading hands out, even where that reading takes a long list
// from the one the pass read (a page's /Annots in another revision).
TEST(ReferencesOnlyReads, TheReferencesThePassMadeGoWithItAndWholeReadingsGetTheDocumentsOwn) {
    lvtest::TempDir dir;
    PdfFixtureBuilder b;
    std::string annots;
    for (int n = 100; n < 200; ++n)
        annots += std::to_string(n) + " 0 R ";
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /Annots [" + annots + "] >>");
    b.EndRevision({}, "/Root 1 0 R");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /Annots [" + annots + "200 0 R] >>");
    b.EndRevision({}, "/Root 1 0 R");
    const std::string path = dir.File("lists.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, b.Bytes()));
    PDFDocumentFile file;
    ASSERT_EQ(file.Open(path, PDDocExPassword(), PDFEngineProfile::Library), lv::kOk);
    PDDocEx* doc = file.GetDocument();
    PDBIndirectRefFactory* factory = doc->GetObjectManager()->GetRefFactory();
    const std::size_t interned = factory->GetCount();
    std::string reduced;
    {
        PDDocEx::ReferencesOnlyReads only(*doc);
        const std::size_t mark = doc->MarkOlderObjects();
        PDBaseObjManager::DictionaryOnlyScope dictionaryOnly(doc->GetObjectManager());
        References(doc->GetObjectDefinedIn(3, 0, false, 1), "", reduced);
        EXPECT_GE(factory->GetShortLivedCount(), 100u);
        EXPECT_EQ(factory->GetCount(), interned) << "the pass interns nothing";
        doc->ReleaseOlderObjectsSince(mark);
        factory->ReleaseShortLived();
    }
    EXPECT_EQ(factory->GetShortLivedCount(), 0u);
    // Whole readings now, of the same list and of the longer one: each item is the document's
    // one reference for its number.
    for (int revision : {1, 0}) {
        PDBaseObjManager::DictionaryOnlyScope dictionaryOnly(doc->GetObjectManager());
        PDBaseObj* list = Entry(doc->GetObjectDefinedIn(3, 0, false, revision), "Annots");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetType(), PDBTypeArray);
        auto* array = static_cast<PDBArray*>(list);
        ASSERT_EQ(array->GetCount(), revision == 1 ? 100u : 101u);
        for (std::size_t i = 0; i < array->GetCount(); ++i) {
            ASSERT_EQ(array->GetRawAt(i)->GetType(), PDBTypeIndirectRef);
            auto* ref = static_cast<PDBIndirectRef*>(array->GetRawAt(i));
            EXPECT_EQ(ref->GetRefObjNum(), 100 + static_cast<int>(i));
            EXPECT_EQ(ref, factory->GetRef(100 + static_cast<int>(i), 0)) << "interned";
        }
    }
    std::string whole;
    References(doc->GetObjectDefinedIn(3, 0, false, 1), "", whole);
    EXPECT_EQ(reduced, whole);
    EXPECT_EQ(factory->GetShortLivedCount(), 0u);
}

} // namespace
