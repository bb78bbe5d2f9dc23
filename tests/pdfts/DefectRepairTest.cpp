// Defect detection and repair over hand-made stamped documents: the extension states, the seal
// defects, the repair's refusals, its exclusive work file and its checked rollback (read back with
// qpdf --check).
#include "DefectRepair.h"
#include "DocumentHandle.h"
#include "LocalAuthority.h"
#include "QpdfFixtures.h"
#include "StampTestSupport.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "LibraryDocument.h"
#include "keldorpdf.h"

#include <cstring>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// With the option set, the maker puts the form dictionary in the catalog itself. The tests that
// expect state 1 or a repair kind build on this; the maker's default, a form in an object of its
// own, is the case expected to give state 0.
lvtest::StampedPdfOptions DirectForm() {
    lvtest::StampedPdfOptions o;
    o.acroFormInCatalog = true;
    return o;
}

using stamptest::OwnStamp;

// Stamp, an update with a store the catalog does not name, a second stamp.
lvtest::StampedPdfMaker& UnlinkedStore(lvtest::StampedPdfMaker& maker) {
    maker.AddStamp(OwnStamp("First"));
    // The number is taken after the first stamp has used its own objects, so the store gets an
    // unused one and replaces nothing.
    const int store = maker.NextObjectNumber();
    maker.AddRawUpdate({{store, "<< /Type /DSS /VRI << >> >>"}});
    maker.AddStamp(OwnStamp("Second"));
    return maker;
}

// Keeps a copy of the replaceable services around each test. TheDefectServices() hands out a
// reference to shared state, so a lambda that a test puts there would otherwise stay for the
// following tests and refer to a fixture that is gone.
class Defects : public testing::Test {
protected:
    void SetUp() override { saved = keldorpdf::TheDefectServices(); }
    void TearDown() override { keldorpdf::TheDefectServices() = saved; }

    // Diagnoses path with both exports.
    void Diagnose(const std::string& path) {
        KELDORPDFDocument* doc = nullptr;
        // A failed ASSERT leaves only this helper, not the calling test. The states then keep
        // their starting value 99, so the caller's comparisons fail as well.
        ASSERT_EQ(KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc), 1);
        PDFVerifyAtTimeRequest request{doc, nullptr, store, static_cast<int64_t>(std::time(nullptr))};
        TimeStampVRIEntry list{};
        // Both exports run on one open handle. State and info have a variable for each export, but
        // image, border and pdfStatus are shared, so what a test reads there comes from the second
        // call. The list is freed after each call because the next one fills the same variable.
        EXPECT_EQ(KELDORPDFIsDefectData(&request, &state1, &image, &border, &pdfStatus, &info1, &list), 1);
        KELDORPDFFreeTimeStampsWithVRI(&list);
        EXPECT_EQ(KELDORPDFIsDefectData2(&request, &state2, &image, &border, &pdfStatus, &info2, &list), 1);
        KELDORPDFFreeTimeStampsWithVRI(&list);
        KELDORPDFDocClose(doc);
    }

    lvtest::TempDir dir;
    keldorpdf::DefectServices saved;
    KELDORCertStore* store = nullptr;
    // 99 and -1 are values no test expects, so an output that an export leaves unset shows up as a
    // failure.
    uint32_t state1 = 99, state2 = 99;
    int32_t image = -1, border = -1, pdfStatus = -1;
    ExtensionDefectInfo info1{};
    ExtensionDefectInfo2 info2{};
};

TEST_F(Defects, FormGivenByReferenceOrNoneIsState0) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
    maker.AddStamp(OwnStamp("One")); // the maker's /AcroForm is an object of its own
    const std::string path = dir.File("ref.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    Diagnose(path);
    EXPECT_EQ(state1, 0u);
    EXPECT_EQ(state2, 0u);
    EXPECT_EQ(pdfStatus, 1);
}

TEST_F(Defects, UnlinkedStoreWithAValidCertificateIsState1) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder, DirectForm());
    UnlinkedStore(maker);
    const std::string path = dir.File("unlinked.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    Diagnose(path);
    // The updates lie in the order stamp, store, stamp. A stamp therefore follows the store
    // (noLaterStamp 0, storeBeforeLastStamp 1), and the second export counts one stamp before the
    // store, one store update and one stamp after it.
    EXPECT_EQ(state1, 1u);
    EXPECT_EQ(info1.present, 1u);
    EXPECT_EQ(info1.noLaterStamp, 0u);
    EXPECT_EQ(info1.singleStore, 1u);
    EXPECT_EQ(info1.storeBeforeLastStamp, 1u);
    EXPECT_EQ(state2, 1u);
    EXPECT_EQ(info2.stampsBeforeStore, 1u);
    EXPECT_EQ(info2.storeUpdates, 1u);
    EXPECT_EQ(info2.stampAfterStore, 1u);
    EXPECT_EQ(info2.certificateExpired, 0u);
    EXPECT_EQ(image, 0);
    EXPECT_EQ(border, 0);
}

TEST_F(Defects, NotAPdfIsPdfStatus3400) {
    const std::string path = dir.File("text.pdf");
    std::ofstream(path) << "not a pdf at all";
    KELDORPDFDocument* doc = nullptr;
    // Opening a handle is expected to succeed on plain text too; it is the query that has to
    // report 3400, both as its result and in pdfStatus.
    ASSERT_EQ(KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc), 1);
    PDFVerifyAtTimeRequest request{doc, nullptr, store, 1};
    TimeStampVRIEntry list{};
    EXPECT_EQ(KELDORPDFIsDefectData(&request, &state1, &image, &border, &pdfStatus, &info1, &list), 3400);
    EXPECT_EQ(pdfStatus, 3400);
    // A verification time of 0 is an invalid argument. The same unreadable document must now give
    // 1006 and not 3400, so the argument check comes ahead of the parsing.
    request.time = 0;
    EXPECT_EQ(KELDORPDFIsDefectData2(&request, &state2, &image, &border, &pdfStatus, &info2, &list), 1006);
    KELDORPDFDocClose(doc);
}

TEST_F(Defects, LaterUpdatesAreClassifiedAsStoresAndStamps) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
    const lvtest::MadeStamp first = maker.AddStamp(OwnStamp("First"));
    maker.AddRawUpdate({{maker.NextObjectNumber(), "<< /Type /DSS >>"}});
    // An update that touches only the information entries is neither a store nor a stamp, but it
    // must still take its place in the list with both flags false.
    maker.UpdateInfo();
    maker.AddStamp(OwnStamp("Second"));
    const std::string path = dir.File("updates.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    KELDORPDFDocument* handle = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &handle), 1);
    keldorpdf::LibraryDocument document;
    ASSERT_EQ(document.Open(keldorpdf::SourceStream(handle), static_cast<const PDFPasswordsEx3*>(nullptr)), 1);
    // The first stamp's token marks the starting point: only updates after the one holding it are
    // listed. Here these are the store, the information update and the second stamp, hence three.
    const auto updates =
        keldorpdf::ClassifyLaterUpdates(document.Get(), first.token.data(), static_cast<uint32_t>(first.token.size()));
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_TRUE(updates[0].store);
    EXPECT_FALSE(updates[1].store || updates[1].stamp);
    EXPECT_TRUE(updates[2].stamp);
    // The list runs from the oldest update to the newest while the revision numbers fall, so a
    // larger revision means an older update.
    EXPECT_GT(updates[0].revision, updates[2].revision);
    KELDORPDFDocClose(handle);
}

TEST_F(Defects, WorkFileIsNewAndBesideTheTarget) {
    std::string work;
    // A target without a folder part is refused, and so is one whose path is too long; the next
    // path has 1 + 260 + 6 = 267 characters. Both give 3056.
    EXPECT_EQ(keldorpdf::CreateRepairWorkFile("bare.pdf", work), 3056);
    EXPECT_EQ(keldorpdf::CreateRepairWorkFile("/" + std::string(260, 'a') + "/x.pdf", work), 3056);
    const std::string target = dir.File("out.pdf");
    ASSERT_EQ(keldorpdf::CreateRepairWorkFile(target, work), 1);
    EXPECT_EQ(std::filesystem::path(work).parent_path(), dir.Path());
    EXPECT_EQ(std::filesystem::path(work).filename().string().size(), 5u);
    // The call creates the file, empty, and does not merely propose a name. That is what lets the
    // second call below see the name as taken.
    EXPECT_EQ(std::filesystem::file_size(work), 0u);
    // A second one never reuses the name of a file that exists.
    std::string second;
    ASSERT_EQ(keldorpdf::CreateRepairWorkFile(target, second), 1);
    EXPECT_NE(second, work);
}

class Repair : public Defects {
protected:
    // Repairs source into target; the extension stamp is replaced by a copy of its source, so the
    // repaired document itself can be checked.
    int Run(const std::string& source, const std::string& target, uint32_t& kind) {
        // The lambda captures this and lives in the shared services until TearDown puts the saved
        // ones back. It has to read the work file at this point, because the repair removes it
        // before Run returns; its result 1 tells the repair that the stamp succeeded.
        keldorpdf::TheDefectServices().createExtensionStamp = [&](const LTVTimeStampRequest& r, TimeStampTokenBuffer*) {
            workSeen = r.source.document->targetPath;
            repaired = lvtest::ReadFileText(workSeen);
            return 1;
        };
        KELDORPDFDocument* in = nullptr;
        EXPECT_EQ(KELDORPDFDocOpenFile(source.c_str(), DocumentOpenRead, &in), 1);
        LTVTimeStampRequest request{};
        request.useHTTP3161 = 1;
        // The URL only fills the request. Creating the stamp is replaced above, so no time stamp
        // server has to answer.
        std::strcpy(request.tsaUrl, "http://127.0.0.1:1/");
        request.checkMode = 1;
        request.source.document = in;
        // An empty target leaves the output handle null, which is why the close below is
        // conditional.
        if (!target.empty()) {
            EXPECT_EQ(KELDORPDFDocOpenFile(target.c_str(), DocumentOpenUpdate, &request.output.output), 1);
        }
        KELDORCertStore* certStore = KELDORCreateCertStore();
        const int rc = KELDORPDFRepairPDF(&request, certStore, &kind, nullptr);
        KELDORFreeCertStore(certStore);
        if (request.output.output != nullptr) KELDORPDFDocClose(request.output.output);
        KELDORPDFDocClose(in);
        return rc;
    }
    std::string workSeen;
    std::string repaired;
};

TEST_F(Repair, UnlinkedStoreWithAValidCertificateRollsBackBeforeTheStore) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder, DirectForm());
    maker.AddStamp(OwnStamp("First"));
    maker.AddStamp(OwnStamp("Second"));
    // The bytes are kept before the store is added, as the state the rollback must return to. Both
    // stamps are already in them, so cutting off the store loses no stamp.
    const std::string before = maker.Pdf();
    maker.AddRawUpdate({{maker.NextObjectNumber(), "<< /Type /DSS /VRI << >> >>"}});
    const std::string source = dir.File("unlinked.pdf");
    ASSERT_TRUE(maker.WriteTo(source));
    uint32_t kind = 0;
    EXPECT_EQ(Run(source, dir.File("repaired.pdf"), kind), 1);
    EXPECT_EQ(kind, 1u);
    // The result must be a prefix of the earlier bytes and at most two bytes shorter, which leaves
    // room for a missing line end after the last %%EOF. If the earlier file has 1000 bytes, 998 to
    // 1000 are accepted.
    EXPECT_EQ(repaired, before.substr(0, repaired.size()));
    EXPECT_GE(repaired.size() + 2, before.size());
    EXPECT_FALSE(std::filesystem::exists(workSeen)); // the work file is gone
    const std::string check = dir.File("rolled-back.pdf");
    std::ofstream(check, std::ios::binary) << repaired;
    // qpdf --check returns 0 only when it finds neither errors nor warnings, so the cut file must
    // be a complete document and not just matching bytes.
    EXPECT_EQ(lvtest::RunQpdf({"--check", check}), 0);
}

TEST_F(Repair, StampAfterTheUnlinkedStoreNeedsTheStoreLinked) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder, DirectForm());
    UnlinkedStore(maker);
    const std::string source = dir.File("unlinked.pdf");
    ASSERT_TRUE(maker.WriteTo(source));
    uint32_t kind = 0;
    const std::string target = dir.File("out.pdf");
    // Kind 3 links the store in one incremental update after the unchanged source; the extension
    // stamp then takes that work file, which is removed afterwards.
    EXPECT_EQ(Run(source, target, kind), 1);
    EXPECT_EQ(kind, 3u);
    const std::string before = lvtest::ReadFileText(source);
    ASSERT_GT(repaired.size(), before.size());
    EXPECT_EQ(repaired.substr(0, before.size()), before);
    // The search starts behind the source's bytes. The source already contains /DSS as the type of
    // the unlinked store, so a search from the beginning would succeed without any link.
    EXPECT_NE(repaired.find("/DSS", before.size()), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(workSeen));
    const std::string check = dir.File("linked.pdf");
    std::ofstream(check, std::ios::binary) << repaired;
    EXPECT_EQ(lvtest::RunQpdf({"--check", check}), 0);
}

TEST_F(Repair, MemoryOutputOrBareNameIsRefusedBeforeAnyWork) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder, DirectForm());
    UnlinkedStore(maker);
    const std::string source = dir.File("unlinked.pdf");
    ASSERT_TRUE(maker.WriteTo(source));
    bool called = false;
    // The replaced verification only records that it was called. With called still false at the
    // end, the output was refused before the stamps were verified.
    keldorpdf::TheDefectServices().verifyAtTime = [&](const PDFVerifyAtTimeRequest&, TimeStampVRIEntry*) {
        called = true;
        return 1;
    };
    KELDORPDFDocument* in = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(source.c_str(), DocumentOpenRead, &in), 1);
    // The buffer has 65536 bytes. The refusal is for memory as the kind of output: with no path
    // there is no folder in which a work file could be placed beside the target.
    std::vector<uint8_t> buffer(1 << 16);
    LTVTimeStampRequest request{};
    request.useHTTP3161 = 1;
    request.checkMode = 1;
    request.source.document = in;
    ASSERT_EQ(KELDORPDFDocOpenMemory(buffer.data(), static_cast<uint32_t>(buffer.size()), DocumentOpenUpdate,
                                     &request.output.output),
              1);
    KELDORCertStore* certStore = KELDORCreateCertStore();
    uint32_t kind = 0;
    EXPECT_EQ(KELDORPDFRepairPDF(&request, certStore, &kind, nullptr), 3056);
    EXPECT_FALSE(called);
    KELDORPDFDocClose(request.output.output);
    KELDORFreeCertStore(certStore);
    KELDORPDFDocClose(in);
}

TEST_F(Repair, DamagedStampIsKind4AndNothingIsWritten) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder, DirectForm());
    UnlinkedStore(maker);
    const std::string source = dir.File("unlinked.pdf");
    ASSERT_TRUE(maker.WriteTo(source));
    // Each verification now answers 2508, whatever the stamps hold. The repair must turn that into
    // its own result 3409 and kind 4 and not pass the inner code on.
    keldorpdf::TheDefectServices().verifyAtTime = [](const PDFVerifyAtTimeRequest&, TimeStampVRIEntry*) {
        return 2508;
    };
    uint32_t kind = 0;
    const std::string target = dir.File("out.pdf");
    EXPECT_EQ(Run(source, target, kind), 3409);
    EXPECT_EQ(kind, 4u);
    EXPECT_FALSE(std::filesystem::exists(target));
    // Counting the folder's entries also catches a work file left under an unknown name, which the
    // check on the target alone would miss.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1); // only the source
}

TEST_F(Repair, OneStampHasNothingToRepair) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder, DirectForm());
    maker.AddStamp(OwnStamp("Only"));
    const std::string source = dir.File("one.pdf");
    ASSERT_TRUE(maker.WriteTo(source));
    // 77 is no kind the repair gives. Finding it unchanged shows that the result 3408 leaves the
    // caller's variable alone.
    uint32_t kind = 77;
    EXPECT_EQ(Run(source, dir.File("out.pdf"), kind), 3408);
    EXPECT_EQ(kind, 77u);
}

// A stamp whose /Contents holds a digit that is not hexadecimal makes the document's verification
// fail as malformed: the repair answers that, never "nothing to repair", and writes nothing.
TEST_F(Repair, AStampThatCannotBeReadIsNoCaseOfNothingToRepair) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder, DirectForm());
    UnlinkedStore(maker);
    std::string bytes = maker.Pdf();
    const std::size_t at = bytes.find("/Contents <");
    ASSERT_NE(at, std::string::npos);
    // "/Contents <" has 11 characters, so offset 11 is the first digit and offset 15 the fifth.
    // One character is exchanged for another, so the length stays the same, the cross-reference
    // offsets still fit, and the stamp's value is the only thing damaged.
    bytes[at + 15] = 'G';
    const std::string source = dir.File("unreadable.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(source, bytes));
    uint32_t kind = 77;
    const std::string target = dir.File("out.pdf");
    EXPECT_EQ(Run(source, target, kind), 3400);
    EXPECT_FALSE(std::filesystem::exists(target));
}

} // namespace
