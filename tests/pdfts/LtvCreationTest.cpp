// Extension-of-validity stamps: the document security store written beside a new document time
// stamp, checked through the engine's reading of the output, OpenSSL, qpdf and the library's own
// long-term verification; and the store writer on hand-made material.
#include "CertStoreSandbox.h"
#include "DocumentHandle.h"
#include "CreationCore.h"
#include "DocumentOperations.h"
#include "DssWriter.h"
#include "ExportFrame.h"
#include "LibraryDocument.h"
#include "PDBIndirectRef.h"
#include "PDDocEx.h"
#include "PdfValueAccess.h"
#include "RangeDigest.h"
#include "QpdfFixtures.h"
#include "StampedPdfMaker.h"
#include "StampTestSupport.h"
#include "TestNames.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "TsaResponder.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The maker's /M of every in-house stamp: the responder signs at that time.
constexpr std::int64_t kSigningTime = 1740830400;

using stamptest::ForeignDocTimeStamp;
using stamptest::OwnStamp;

// The store as the engine reads it back.
struct StoreStream {
    // The object number is the identity of a stream: equal numbers in two places mean one shared
    // object, while equal bytes may still be two copies.
    int number = 0;
    // True when the filter is /FlateDecode; false covers a stream written raw.
    bool flate = false;
    std::vector<std::uint8_t> bytes;
};
// One entry of /VRI, with its references reduced to object numbers that can be compared with those
// of the StoreStreams.
struct VriView {
    // Stays 0 when the entry is written directly into the dictionary and not as an object of its
    // own.
    int entry = 0;
    std::vector<int> certs;
    std::vector<int> crls;
    // Tells a missing /CRL from an empty one; crls is empty in both cases.
    bool hasCrl = false;
    std::string tu;
};
// A copy of the whole store that holds no pointer into the document, so tests can compare the
// stores of two files after both are closed.
struct StoreView {
    bool present = false;
    std::vector<StoreStream> certs;
    std::vector<StoreStream> crls;
    // The map is sorted by key, so begin() is the entry with the lowest key and not necessarily
    // that of the first stamp.
    std::map<std::string, VriView> vri;

    // Looks through the certificates only, not the CRLs, and answers the first match. -1 cannot be
    // mistaken for an object number.
    int NumberOf(const lvtest::Bytes& bytes) const {
        for (const StoreStream& s : certs)
            if (s.bytes == bytes) return s.number;
        return -1;
    }
    // Counts the copies: 1 shows that a certificate is stored and was not written twice.
    int CountOf(const lvtest::Bytes& bytes) const {
        int n = 0;
        for (const StoreStream& s : certs)
            n += s.bytes == bytes ? 1 : 0;
        return n;
    }
};

void ReadStreams(PDBArray* array, std::vector<StoreStream>& out) {
    // A store may lack /Certs or /CRLs; the list then stays as it is.
    if (array == nullptr) return;
    for (std::size_t i = 0; i < array->GetCount(); ++i) {
        PDBStream* stream = keldorpdf::AsStream(array->GetAt(i));
        // An element that is no stream is left out, so the sizes compared in the tests count
        // streams.
        if (stream == nullptr) continue;
        StoreStream s;
        s.number = stream->GetObjNum();
        s.flate = keldorpdf::NameIs(stream->GetDict()->GetValue("Filter"), "FlateDecode");
        // The decoded data is fetched only after this call; the bytes kept are therefore the
        // certificate or CRL itself, with or without compression.
        stream->Decode();
        // Copied, because the stream goes away with the document before the view is used.
        s.bytes.assign(stream->GetDecodedData(), stream->GetDecodedData() + stream->GetDecodedLength());
        out.push_back(std::move(s));
    }
}

// Gives the object numbers behind an entry's array in file order. A null array gives an empty
// list, and null items are skipped.
std::vector<int> Numbers(PDBArray* array) {
    std::vector<int> out;
    for (std::size_t i = 0; array != nullptr && i < array->GetCount(); ++i)
        if (PDBaseObj* item = array->GetAt(i)) out.push_back(item->GetObjNum());
    return out;
}

StoreView ReadStore(const std::string& path, const PDFPasswordsEx3* passwords = nullptr) {
    StoreView view;
    KELDORPDFDocument* handle = nullptr;
    EXPECT_EQ(KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &handle), 1);
    // The check above does not end the function, so a file that could not be opened answers an
    // empty view here.
    if (handle == nullptr) return view;
    {
        // Lives in its own block so that it is destroyed before the handle it reads from is
        // closed.
        keldorpdf::LibraryDocument document;
        EXPECT_EQ(document.Open(keldorpdf::SourceStream(handle), passwords), 1);
        PDBDict* catalog = keldorpdf::AsDict(document.Get()->GetTrailerValue("Root"));
        // Each step from the trailer to /DSS may give null; the view then keeps present as false.
        PDBDict* dss = catalog != nullptr ? keldorpdf::AsDict(catalog->GetValue("DSS")) : nullptr;
        if (dss != nullptr) {
            view.present = true;
            ReadStreams(keldorpdf::AsArray(dss->GetValue("Certs")), view.certs);
            ReadStreams(keldorpdf::AsArray(dss->GetValue("CRLs")), view.crls);
            if (PDBDict* vri = keldorpdf::AsDict(dss->GetValue("VRI"))) {
                for (const auto& [key, value] : vri->GetEntries()) {
                    VriView v;
                    // The entry is asked for twice: here as the dictionary it leads to, and below,
                    // with true, as the reference itself, whose number tells whether an entry was
                    // kept or written anew.
                    PDBDict* entry = keldorpdf::AsDict(vri->GetValue(key));
                    if (auto* ref = dynamic_cast<PDBIndirectRef*>(vri->GetValue(key, true)))
                        v.entry = ref->GetRefObjNum();
                    if (entry != nullptr) {
                        v.certs = Numbers(keldorpdf::AsArray(entry->GetValue("Cert")));
                        v.crls = Numbers(keldorpdf::AsArray(entry->GetValue("CRL")));
                        v.hasCrl = entry->HasKey("CRL");
                        if (PDBString* tu = keldorpdf::AsString(entry->GetValue("TU"))) v.tu = tu->GetText();
                    }
                    // Stored even when the value is no dictionary, so the size of the map is the
                    // number of keys in the file.
                    view.vri[key] = v;
                }
            }
        }
    }
    KELDORPDFDocClose(handle);
    return view;
}

// qpdf also ends with a nonzero code when it has only warnings, so 0 means that it found neither
// errors nor warnings.
void ExpectQpdfCheck(const std::string& path) {
    const lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

// Every certificate and CRL of the store is DER that OpenSSL reads.
void ExpectStoreParses(const StoreView& store) {
    for (const StoreStream& s : store.certs) {
        // d2i_X509 moves the pointer it is given, so it gets a local one and not the vector's own.
        const unsigned char* p = s.bytes.data();
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(s.bytes.size()));
        EXPECT_NE(cert, nullptr) << "certificate object " << s.number;
        // Freeing null is allowed, so a certificate that could not be read needs no branch.
        X509_free(cert);
    }
    for (const StoreStream& s : store.crls) {
        const unsigned char* p = s.bytes.data();
        X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(s.bytes.size()));
        EXPECT_NE(crl, nullptr) << "CRL object " << s.number;
        X509_CRL_free(crl);
    }
}

// Connects two signers with one PKI: responder makes the tokens of the prepared stamps in the
// process, while authority is the server that the library asks for a new one. A test changes the
// one to vary the old stamps and the other to vary the new stamp.
class LtvCreation : public testing::Test, protected lvtest::StoredPki {
protected:
    LtvCreation() : lvtest::StoredPki(false) {
        // The intermediate is handed over beside the signer's certificate, since that is what
        // issued it.
        responder.SetSigner(pki.tsa, {&pki.inter});
        // Only the prepared stamps get this fixed time; the authority is left with its own.
        responder.Options().genTime = kSigningTime;
        authority.SetSigner(pki.tsa, {&pki.inter});
    }
    // Some tests set target 0, and the setting would outlast them. The verify mode is not reset
    // here: a test that changes it sets it back itself.
    void TearDown() override { KELDORPDFSetVerifyTarget(1); }

    // Called with the same name twice, it writes to the same path. Tests also use it to put the
    // word "keep" into an output, which must still be there after a failed creation.
    std::string Save(const std::string& bytes, const std::string& name = "in.pdf") {
        const std::string path = dir.File(name);
        lvtest::WriteFileText(path, bytes);
        return path;
    }

    // Two stamps and an update with a store the catalog does not name: a document to repair.
    std::string StoreAfterTwoStamps() {
        lvtest::StampedPdfOptions options;
        options.acroFormInCatalog = true;
        lvtest::StampedPdfMaker maker(responder, options);
        maker.AddStamp(stamptest::OwnStamp("First"));
        maker.AddStamp(stamptest::OwnStamp("Second"));
        // The object takes the next free number, so it replaces nothing of the two stamps.
        maker.AddRawUpdate({{maker.NextObjectNumber(), "<< /Type /DSS /VRI << >> >>"}});
        return maker.Pdf();
    }

    // A TSA certificate under the intermediate that expires after the given days.
    const lvtest::TestCert& TsaValidFor(const std::string& name, int days) {
        lvtest::CertOptions options;
        options.timeStamping = true;
        // In seconds: 730 days give 63072000.
        options.notAfter = static_cast<std::int64_t>(days) * 86400;
        // Names the place of the intermediate's CRL, so the revocation check of this certificate
        // has something to fetch.
        options.crlUrls = {server.Url(lvtest::StandardPki::kInterCrlPath)};
        return pki.pki.AddCert(name, pki.inter, options);
    }

    // An extension request over plain HTTP from source into output.
    LTVTimeStampRequestEx ExtendRequest(KELDORPDFDocument* source, KELDORPDFDocument* output) {
        // Fills both parts of the extended request. The handles and the password pointer are
        // borrowed, so they have to stay valid until the export has returned.
        LTVTimeStampRequestEx request{};
        // Without this the request goes to the service and needs its context; ArgumentChecks gets
        // 1300 for that.
        request.request.useHTTP3161 = 1;
        std::snprintf(request.request.tsaUrl, sizeof request.request.tsaUrl, "%s", authority.Url().c_str());
        request.request.timeoutSeconds = 5;
        request.request.checkMode = TimeStampCheckSignatureOnly;
        request.request.source.document = source;
        request.request.source.passwords = passwords;
        request.request.output.output = output;
        request.connection.timeoutSeconds = 5;
        return request;
    }

    // KELDORPDFCreateLTVTimeStampEx2 over plain HTTP from in into out.
    int Extend(const std::string& in, const std::string& out, std::uint32_t mode = CreationModeCreate,
               std::uint32_t* verifyStatus = nullptr, TimeStampTokenBuffer* token = nullptr) {
        // The helper supplies both handles, and the lambda's code becomes the result, so most
        // tests need no more than two paths.
        return stamptest::WriteFromTo(in, out, [&](KELDORPDFDocument* source, KELDORPDFDocument* output) {
            LTVTimeStampRequestEx request = ExtendRequest(source, output);
            // Used when the caller wants no status, so that the export always gets a place to
            // write one; ArgumentChecks shows 1006 for mode 2 with null.
            std::uint32_t status = 0;
            return KELDORPDFCreateLTVTimeStampEx2(mode, &request, verifyStatus != nullptr ? verifyStatus : &status,
                                                  token);
        });
    }

    // Every stamp's long-term status, then the result.
    std::vector<int> VerifyLtv(const std::string& path) {
        // Answers one number per stamp in list order and then the call's own result: a file with
        // two stamps gives three numbers.
        KELDORPDFDocument* doc = nullptr;
        EXPECT_EQ(KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc), 1);
        PDFVerifyRequestEx3 request{doc, passwords, 5, 0, nullptr};
        TimeStampVRIEntry head{};
        const int rc = KELDORPDFVerifyLTVTimeStamp(&request, &head);
        // The statuses are copied out before the list is freed.
        std::vector<int> out = stamptest::StatusesThen(head, rc);
        KELDORPDFFreeTimeStampsWithVRI(&head);
        KELDORPDFDocClose(doc);
        return out;
    }

    // A first document time stamp by the library itself (KELDORPDFCreateTimeStampEx4).
    int StampOnce(const std::string& in, const std::string& out) {
        // Unlike StampedPdfMaker, this writes the stamp through the library and so also works on
        // an encrypted source, using the fixture's passwords for it.
        KELDORPDFDocument* source = nullptr;
        KELDORPDFDocument* output = nullptr;
        EXPECT_EQ(KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &source), 1);
        EXPECT_EQ(KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate | DocumentOpenOverwrite, &output), 1);
        TimeStampCreationRequestEx4 request{};
        request.useHTTP3161 = 1;
        std::snprintf(request.request.tsaUrl, sizeof request.request.tsaUrl, "%s", authority.Url().c_str());
        request.request.checkMode = TimeStampCheckSignatureOnly;
        request.request.source = {source, passwords};
        request.request.output.output = output;
        request.request.zoneKey = 22;
        request.request.seal.sealKind = 1;
        std::uint32_t status = 0;
        // The code is kept and answered only after both handles are closed, so a failed creation
        // leaves none of them open.
        const int rc = KELDORPDFCreateTimeStampEx4(CreationModeCreate, &request, &status, nullptr);
        KELDORPDFDocClose(source);
        // Closing the output is checked as well; a file that could not be finished would otherwise
        // show up only in a later step.
        EXPECT_EQ(KELDORPDFDocClose(output), 1);
        return rc;
    }

    // Signs for StampedPdfMaker. SetSigner between two AddStamp calls gives the stamps of one
    // document different certificates.
    lvtest::TsaResponder responder;
    // Its Requests() counts the calls, which lets a test show that the library stopped before
    // asking for a token.
    lvtest::TestTsaServer authority;
    // Null for documents without encryption. The encrypted test points it at a local of its body,
    // which has to outlive the last call that uses it.
    PDFPasswordsEx3* passwords = nullptr; // of the sources and outputs
};

TEST_F(LtvCreation, TwoStampsFromOneTsaShareOneChain) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("First"));
    maker.AddStamp(OwnStamp("Second"));
    const std::string in = Save(maker.Pdf());
    const std::string out = dir.File("out.pdf");
    // The new stamp's TSA certificate is the old one: it outlives none of them.
    ASSERT_EQ(Extend(in, out), 3002);
    ExpectQpdfCheck(out);

    const StoreView store = ReadStore(out);
    ASSERT_TRUE(store.present);
    // One entry for each of the two old stamps; the new one gets none.
    ASSERT_EQ(store.vri.size(), 2u);
    const VriView& first = store.vri.begin()->second;
    const VriView& second = std::next(store.vri.begin())->second;
    // The entries are two objects, but the lists in them name the same object numbers: the chain
    // is shared, not copied.
    EXPECT_NE(first.entry, second.entry);
    EXPECT_EQ(first.certs, second.certs) << "both entries refer to the same certificate objects";
    EXPECT_EQ(first.crls, second.crls);
    // Each certificate of the store is in the entry and the other way round, so nothing was stored
    // without being referred to.
    EXPECT_EQ(first.certs.size(), store.certs.size()) << "one chain in /Certs";
    EXPECT_EQ(first.crls.size(), store.crls.size());
    EXPECT_EQ(store.CountOf(pki.tsa.Der()), 1);
    EXPECT_EQ(store.CountOf(pki.inter.Der()), 1);
    EXPECT_EQ(store.crls.size(), 2u) << "the intermediate's and the root's CRLs";
    EXPECT_EQ(first.tu.rfind("D:", 0), 0u);
    // "D:", 14 digits and "Z" make 17 characters.
    EXPECT_EQ(first.tu.size(), 17u);
    EXPECT_EQ(first.tu.back(), 'Z');
    ExpectStoreParses(store);

    // 2510 for each of the two extended stamps, 2501 for the new one, and then the result of the
    // call, 2501.
    EXPECT_EQ(VerifyLtv(out), (std::vector<int>{2510, 2510, 2501, 2501}));
    const std::string pdf = lvtest::ReadFileText(out);
    // Compares the beginning of the output with the whole source: a single changed byte in it
    // would break the earlier stamps.
    EXPECT_EQ(pdf.compare(0, lvtest::ReadFileText(in).size(), lvtest::ReadFileText(in)), 0)
        << "one incremental update after the source";
}

// The verifications that also hand out their judgement (long-term and plain) give the statuses of
// their plain exports and, note for note, the judgement the judging export gives.
TEST_F(LtvCreation, JudgedValidationMatchesTheSeparateJudgement) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("First"));
    maker.AddStamp(OwnStamp("Second"));
    const std::string in = Save(maker.Pdf());
    const std::string extended = dir.File("out.pdf");
    // The first document has been extended and nothing else changed, so its later updates must be
    // judged allowed.
    ASSERT_EQ(Extend(in, extended), 3002);
    lvtest::StampedPdfMaker edited(responder);
    edited.AddStamp(OwnStamp("First"));
    // Between the two stamps the page tree is written again with no pages. This is the change
    // after the first stamp that has to be refused.
    edited.AddRawUpdate({{edited.PageTreeNumber(), "<< /Type /Pages /Kids [] /Count 0 >>"}});
    edited.AddStamp(OwnStamp("Second"));
    const std::string changed = Save(edited.Pdf(), "edited.pdf");

    // Compares two sets of notes field by field and answers whether one of them refuses its
    // updates, so the caller can check that against the document it used.
    auto sameNotes = [](const LaterUpdateNote* notes, std::uint32_t count, const std::vector<LaterUpdateNote>& separate,
                        std::uint32_t separateCount) {
        EXPECT_EQ(count, separateCount);
        EXPECT_NE(notes, nullptr);
        bool refused = false;
        // The checks above do not stop the loop, so it guards against null and stays within the
        // shorter of the two sets.
        for (std::uint32_t i = 0; notes != nullptr && i < std::min(count, separateCount); ++i) {
            EXPECT_EQ(notes[i].verdict, separate[i].verdict) << i;
            EXPECT_EQ(notes[i].signedRevision, separate[i].signedRevision) << i;
            EXPECT_EQ(notes[i].ownFilter, separate[i].ownFilter) << i;
            // Field names come with a length and are compared by it, not up to a terminating zero.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(notes[i].fieldName), notes[i].fieldNameLength),
                      std::string(reinterpret_cast<const char*>(separate[i].fieldName), separate[i].fieldNameLength));
            EXPECT_STREQ(notes[i].reason, separate[i].reason);
            refused = refused || notes[i].verdict == kLaterUpdatesNotAllowed;
        }
        return refused;
    };
    // The same comparison runs under both verify modes, for both documents.
    for (const std::uint32_t mode : {0u, 2u}) {
        KELDORPDFSetVerifyMode(mode);
        for (const std::string& path : {extended, changed}) {
            SCOPED_TRACE(path + " mode " + std::to_string(mode));
            KELDORPDFDocument* doc = nullptr;
            ASSERT_EQ(KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc), 1);
            PDFVerifyRequestEx3 request{doc, passwords, 5, 0, nullptr};
            TimeStampVRIEntry head{};
            LaterUpdateNote* notes = nullptr;
            std::uint32_t count = 0;
            // One call fills two results with different owners' functions: the list is freed by
            // its own export, the notes by KELDORPDFPRVFreeLaterUpdateNotes.
            const int rc = KELDORPDFPRVVerifyLTVJudged(&request, &head, &notes, &count);
            const std::vector<int> statuses = stamptest::StatusesThen(head, rc);
            KELDORPDFFreeTimeStampsWithVRI(&head);
            TimeStampListEntry plainHead{};
            LaterUpdateNote* plainNotes = nullptr;
            std::uint32_t plainCount = 0;
            // The same for plain verification, on the same handle and the same request.
            const int plainRc = KELDORPDFPRVVerifyJudged(&request, &plainHead, &plainNotes, &plainCount);
            const std::vector<int> plainStatuses = stamptest::StatusesThen(plainHead, plainRc);
            KELDORPDFFreeTimeStampListEx(&plainHead);
            TimeStampListEntry alone{};
            // The plain export without notes, as the measure for the statuses of the call before.
            const int aloneRc = KELDORPDFVerifyTimeStampEx2(&request, &alone);
            const std::vector<int> aloneStatuses = stamptest::StatusesThen(alone, aloneRc);
            KELDORPDFFreeTimeStampListEx(&alone);
            std::vector<LaterUpdateNote> separate(16);
            // Goes in as the room in the vector, 16 notes, and comes back as the number written.
            std::uint32_t separateCount = static_cast<std::uint32_t>(separate.size());
            const PDFDocumentRequestEx3 judging{doc, passwords};
            // A null token asks for the notes of the stamps in the file, where a given token would
            // ask about that one stamp.
            EXPECT_EQ(KELDORPDFPRVJudgeLaterUpdates(&judging, nullptr, separate.data(), &separateCount), 1);
            // The notes are compared after this close, so they must be copies that do not point
            // into the document.
            KELDORPDFDocClose(doc);
            // VerifyLtv opens the file again under the verify mode set for this round, so both
            // sides are measured alike.
            EXPECT_EQ(statuses, VerifyLtv(path));
            EXPECT_EQ(plainStatuses, aloneStatuses);
            // Equal notes would also be seen if both sides were wrong in the same way. The answer
            // therefore has to be a refusal for the edited document and none for the extended one.
            EXPECT_EQ(sameNotes(notes, count, separate, separateCount), path == changed);
            EXPECT_EQ(sameNotes(plainNotes, plainCount, separate, separateCount), path == changed);
            EXPECT_EQ(KELDORPDFPRVFreeLaterUpdateNotes(notes), 1);
            EXPECT_EQ(KELDORPDFPRVFreeLaterUpdateNotes(plainNotes), 1);
        }
    }
    // The fixture resets only the verify target, so the mode is put back here for the tests that
    // follow.
    KELDORPDFSetVerifyMode(0);
    // With nothing to write to, both exports answer with a code and do not touch the null
    // pointers.
    EXPECT_EQ(KELDORPDFPRVVerifyLTVJudged(nullptr, nullptr, nullptr, nullptr), 1006);
    EXPECT_EQ(KELDORPDFPRVVerifyJudged(nullptr, nullptr, nullptr, nullptr), 1006);
}

// The new stamp's digest continues a digest of the source taken by an earlier reading: it signs the
// source when that digest is the source's, and the copy is hashed instead when the digest is of
// another length than the source.
TEST_F(LtvCreation, AStampContinuesTheSourceDigestItIsGiven) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("First"));
    const std::string source = maker.Pdf();
    const std::string in = Save(source);
    // The digest starts at the header and not at the first byte of the file, so text before
    // "%PDF-" does not count.
    const std::size_t header = source.find("%PDF-");
    ASSERT_NE(header, std::string::npos);
    // Takes the bytes to digest and the length to claim separately, so the cases can make the two
    // disagree.
    auto stampWith = [&](const std::string& digested, std::uint64_t length, const std::string& out) {
        // Passed on by address, so it has to live until the creation is over; each call starts a
        // new one, since the stamp goes on from its state.
        keldorpdf::RangeDigest digest(KELDOR_HASH_SHA512);
        EXPECT_TRUE(digest.Update(digested.data(), digested.size()));
        return stamptest::WriteFromTo(in, out, [&](KELDORPDFDocument* from, KELDORPDFDocument* to) {
            // Calls the inner creation directly, because the digest is given in CreationCall and
            // not through the request of an export. The wrapper makes its outcome a code for
            // WriteFromTo.
            return lv::RunCodedExport([&] {
                keldorpdf::CreationCall call;
                std::snprintf(call.request.tsaUrl, sizeof call.request.tsaUrl, "%s", authority.Url().c_str());
                call.request.timeoutSeconds = 5;
                call.request.checkMode = TimeStampCheckSignatureOnly;
                call.request.source = {from, passwords};
                call.request.output.output = to;
                call.request.zoneKey = 22;
                call.request.seal.sealKind = 1;
                call.http = true;
                // The room for the token is the smallest the library accepts; a shorter buffer is
                // refused, as ArgumentChecks shows with 100 bytes.
                std::vector<std::uint8_t> buffer(keldorpdf::kMinimumTokenCapacity);
                TimeStampTokenBuffer token{};
                token.data = buffer.data();
                token.length = static_cast<std::uint32_t>(buffer.size());
                call.token = &token;
                call.sourceDigest = &digest;
                call.sourceDigestLength = length;
                return keldorpdf::CreateTimeStamp(call);
            });
        });
    };
    const std::string whole = source.substr(header);
    std::string altered = whole;
    // Flips the lowest bit of the middle byte: the length stays the same and the digest becomes
    // another.
    altered[altered.size() / 2] ^= 1;
    // The length decides whether the digest is used. In the second case it is one short, so the
    // altered digest is dropped and the copy is hashed. In the third the length fits, the wrong
    // digest goes into the stamp, and the stamp does not hold.
    const struct {
        const char* name;
        std::string digested;
        std::uint64_t length;
        bool holds;
    } cases[] = {{"the source's digest", whole, whole.size(), true},
                 {"a digest of another length", altered, whole.size() - 1, true},
                 {"another file's digest of the same length", altered, whole.size(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File("continued.pdf");
        // Creation gives 1 in all three cases: a wrong digest of the right length is not noticed
        // here, so giving the right one is up to the caller.
        ASSERT_EQ(stampWith(c.digested, c.length, out), 1);
        const std::vector<int> statuses = VerifyLtv(out);
        // The old stamp, the new stamp and the result.
        ASSERT_EQ(statuses.size(), 3u);
        // Tested in both directions: the third case fails if its stamp does hold, since the given
        // digest was then not used.
        EXPECT_EQ(statuses[1] == 2501, c.holds) << statuses[1];
    }
}

TEST_F(LtvCreation, CertificateAlreadyInTheStoreIsReferencedNotWrittenAgain) {
    lvtest::StampedPdfOptions options;
    options.vriKeyOverContents = true;
    lvtest::StampedPdfMaker maker(responder, options);
    maker.AddStamp(OwnStamp("Own"));
    // The store already has the two certificates and both CRLs that the extension collects for
    // this TSA.
    maker.AddValidationData({pki.inter.Der(), pki.tsa.Der()}, {pki.interCrl, pki.rootCrl});
    const std::string in = Save(maker.Pdf());
    const StoreView before = ReadStore(in);
    const int tsaObject = before.NumberOf(pki.tsa.Der());
    // NumberOf answers -1 for a missing certificate; without this check the search at the end
    // could compare with a number that means nothing.
    ASSERT_GT(tsaObject, 0);

    const std::string out = dir.File("out.pdf");
    ASSERT_EQ(Extend(in, out), 3002);
    ExpectQpdfCheck(out);
    const StoreView after = ReadStore(out);
    // Each old certificate must be there once and under its old number, so it was neither copied
    // nor moved.
    for (const StoreStream& old : before.certs) {
        EXPECT_EQ(after.CountOf(lvtest::Bytes(old.bytes.begin(), old.bytes.end())), 1);
        EXPECT_EQ(after.NumberOf(lvtest::Bytes(old.bytes.begin(), old.bytes.end())), old.number);
    }
    EXPECT_EQ(after.crls.size(), before.crls.size()) << "the same CRLs are not stored twice";
    // The stamp was not covered by an extension stamp: its entry is written anew over the objects.
    ASSERT_EQ(after.vri.size(), 1u);
    const VriView& entry = after.vri.begin()->second;
    // The entry is a new object, but its list leads to the certificate's old one.
    EXPECT_NE(entry.entry, before.vri.begin()->second.entry);
    EXPECT_NE(std::find(entry.certs.begin(), entry.certs.end(), tsaObject), entry.certs.end());
    ExpectStoreParses(after);
}

TEST_F(LtvCreation, StoredStreamThatOnlyBeginsWithTheCertificateIsNotReused) {
    lvtest::StampedPdfOptions options;
    options.vriKeyOverContents = true;
    lvtest::StampedPdfMaker maker(responder, options);
    maker.AddStamp(OwnStamp("Own"));
    lvtest::Bytes longer = pki.tsa.Der();
    // One zero byte behind a complete certificate. A reader of DER stops before it, so only a
    // comparison of the whole content can tell this stream from the certificate.
    longer.push_back(0x00);
    maker.AddValidationData({longer}, {pki.interCrl});
    const std::string in = Save(maker.Pdf());
    const int longerObject = ReadStore(in).NumberOf(longer);
    ASSERT_GT(longerObject, 0);
    const std::string out = dir.File("out.pdf");
    ASSERT_EQ(Extend(in, out), 3002);
    const StoreView store = ReadStore(out);
    EXPECT_EQ(store.CountOf(pki.tsa.Der()), 1) << "the certificate gets a stream of its own";
    const int tsaObject = store.NumberOf(pki.tsa.Der());
    EXPECT_NE(tsaObject, longerObject);
    ASSERT_EQ(store.vri.size(), 1u);
    const std::vector<int>& certs = store.vri.begin()->second.certs;
    EXPECT_NE(std::find(certs.begin(), certs.end(), tsaObject), certs.end());
    // The longer stream may stay in the store, but the entry must not refer to it.
    EXPECT_EQ(std::find(certs.begin(), certs.end(), longerObject), certs.end());
}

TEST_F(LtvCreation, CertificatesOfTheDocumentNeverBecomeAnchors) {
    // The stamp's self-signed TSA certificate lies in the document's store; trust still comes from
    // ROOT only.
    lvtest::StampedPdfOptions options;
    options.vriKeyOverContents = true;
    // Set before AddStamp, so the document's stamp is signed by this certificate.
    responder.SetSigner(pki.tsaSelfSigned);
    lvtest::StampedPdfMaker maker(responder, options);
    maker.AddStamp(OwnStamp("Own"));
    maker.AddValidationData({pki.tsaSelfSigned.Der()}, {pki.interCrl});
    // The output starts with known text: a failed creation has to leave the file as it was,
    // although it is opened for overwriting.
    const std::string out = Save("keep", "out.pdf");
    // 2507, the same code as for an untrusted signer whose certificate is not in the document.
    EXPECT_EQ(Extend(Save(maker.Pdf()), out), 2507);
    EXPECT_EQ(lvtest::ReadFileText(out), "keep");
}

TEST_F(LtvCreation, ExistingVriEntriesAreKept) {
    // The archive stamp is another signer's and counts only under target 0; TearDown sets the
    // target back.
    KELDORPDFSetVerifyTarget(0);
    lvtest::StampedPdfOptions options;
    options.vriKeyOverContents = true;
    lvtest::StampedPdfMaker maker(responder, options);
    maker.AddStamp(OwnStamp("Own"));
    maker.AddValidationData({pki.tsa.Der(), pki.inter.Der(), pki.root.Der()}, {pki.interCrl, pki.rootCrl});
    // Comes after the store and so already extends the first stamp. This is what separates the
    // case from the test above, where the entry is written anew.
    maker.AddStamp(ForeignDocTimeStamp("Archive"));
    const std::string in = Save(maker.Pdf());
    const StoreView before = ReadStore(in);
    ASSERT_EQ(before.vri.size(), 1u);

    const std::string out = dir.File("out.pdf");
    ASSERT_EQ(Extend(in, out), 3002);
    ExpectQpdfCheck(out);
    const StoreView after = ReadStore(out);
    // The kept entry and a new one for the archive stamp.
    ASSERT_EQ(after.vri.size(), 2u);
    const auto& [key, kept] = *before.vri.begin();
    ASSERT_EQ(after.vri.count(key), 1u);
    EXPECT_EQ(after.vri.at(key).entry, kept.entry) << "the covered stamp keeps its entry";
    EXPECT_EQ(after.vri.at(key).certs, kept.certs);
    ExpectStoreParses(after);
    // The own and the archive stamp are now both extended, and the third status is the new
    // stamp's.
    EXPECT_EQ(VerifyLtv(out), (std::vector<int>{2510, 2510, 2501, 2501}));
}

// Whether the new TSA certificate outlives the earlier stamps' certificates.
struct ValidityCase {
    const char* name;
    std::vector<int> oldDays; // per earlier stamp: its TSA certificate's days (0: the standard TSA)
    int newDays;
    int expected;
};
// gtest finds this by the argument's type and prints the name of a case instead of its bytes.
void PrintTo(const ValidityCase& c, std::ostream* os) { *os << c.name; }

// LtvCreation is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class LtvValidity : public LtvCreation, public testing::WithParamInterface<ValidityCase> {};

TEST_P(LtvValidity, ResultComparesTheCertificates) {
    const ValidityCase& c = GetParam();
    lvtest::StampedPdfMaker maker(responder);
    // The signer is chosen before each AddStamp, so the stamps of one document can run out at
    // different times.
    for (std::size_t i = 0; i < c.oldDays.size(); ++i) {
        if (c.oldDays[i] != 0)
            responder.SetSigner(TsaValidFor("old" + std::to_string(i), c.oldDays[i]), {&pki.inter});
        else
            responder.SetSigner(pki.tsa, {&pki.inter});
        maker.AddStamp(OwnStamp("Stamp" + std::to_string(i)));
    }
    // Only the server's certificate is changed: it signs the new stamp, whose validity is compared
    // with that of the old ones.
    authority.SetSigner(TsaValidFor("new", c.newDays), {&pki.inter});
    const std::string out = dir.File("out.pdf");
    // 1 when the new certificate outlives all the old ones, 3002 when it outlives none and 3003
    // when it outlives some.
    EXPECT_EQ(Extend(Save(maker.Pdf()), out), c.expected);
    ExpectQpdfCheck(out);
    EXPECT_TRUE(ReadStore(out).present) << "the output is written whatever the comparison says";
}

// The standard TSA outlasts 100 days but not 730, as the first two cases show. In the third the
// new certificate with its 730 days passes the standard one and falls short of the one with 900,
// hence 3003.
INSTANTIATE_TEST_SUITE_P(Cases, LtvValidity,
                         testing::Values(ValidityCase{"OutlivesEvery", {0, 0}, 730, 1},
                                         ValidityCase{"OutlivesNone", {0}, 100, 3002},
                                         ValidityCase{"OutlivesSome", {0, 900}, 730, 3003}),
                         [](const testing::TestParamInfo<ValidityCase>& info) { return std::string(info.param.name); });

// A document whose stamps do not hold gets their status and nothing is written.
struct BrokenCase {
    const char* name;
    // A function and not a certificate, because the cases are made when the tests are registered,
    // before a fixture has its PKI. Lambdas without captures convert to it.
    const lvtest::TestCert& (*signer)(const lvtest::StandardPki&);
    int expected;
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class LtvBroken : public LtvCreation, public testing::WithParamInterface<BrokenCase> {};

TEST_P(LtvBroken, StatusIsTheResultAndTheTargetStaysUntouched) {
    // Only the old stamp's signer is broken; the authority could still give a good token, so the
    // refusal comes from the old stamp.
    responder.SetSigner(GetParam().signer(pki), {&pki.inter});
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Only"));
    const std::string out = Save("keep", "out.pdf");
    // Taken before the call: the old stamps are verified first, and a document that fails there
    // must not cost a request.
    const int requests = authority.Requests();
    EXPECT_EQ(Extend(Save(maker.Pdf()), out), GetParam().expected);
    EXPECT_EQ(lvtest::ReadFileText(out), "keep");
    EXPECT_EQ(authority.Requests(), requests) << "no token is asked for";
}

// The three codes are the stamp's own status: 2502 for an expired certificate, 2504 for a revoked
// one and 2507 for one without trust.
INSTANTIATE_TEST_SUITE_P(
    Cases, LtvBroken,
    testing::Values(
        BrokenCase{"Expired", [](const lvtest::StandardPki& p) -> const lvtest::TestCert& { return p.tsaExpired; },
                   2502},
        BrokenCase{"Revoked", [](const lvtest::StandardPki& p) -> const lvtest::TestCert& { return p.tsaRevoked; },
                   2504},
        BrokenCase{"NotTrusted",
                   [](const lvtest::StandardPki& p) -> const lvtest::TestCert& { return p.tsaSelfSigned; }, 2507}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST_F(LtvCreation, EarlierStampThatDoesNotHoldGives2530) {
    lvtest::StampedPdfMaker maker(responder);
    responder.SetSigner(pki.tsaRevoked, {&pki.inter});
    maker.AddStamp(OwnStamp("Revoked"));
    // The signer is changed back, so the newest stamp holds and just the earlier one is revoked.
    // The result is then 2530 and not the 2504 that a document with this single stamp gets.
    responder.SetSigner(pki.tsa, {&pki.inter});
    maker.AddStamp(OwnStamp("Valid"));
    const std::string out = Save("keep", "out.pdf");
    EXPECT_EQ(Extend(Save(maker.Pdf()), out), 2530);
    EXPECT_EQ(lvtest::ReadFileText(out), "keep");
}

// A document whose field numbers are used up is refused after its stamps were found to hold and
// before a token is asked for; the output counts as used, as for a first stamp, and stays unwritten.
TEST_F(LtvCreation, FieldNumbersUsedUpGive3130AndUseUpTheOutput) {
    lvtest::StampedPdfMaker maker(responder);
    // The name ends in 2147483647, the largest signed 32-bit number, so there is no next one for
    // the new field.
    maker.AddStamp(OwnStamp("lumivane KAVELMOR3161_2147483647"));
    const std::string in = Save(maker.Pdf());
    const std::string out = dir.File("out.pdf");
    const int requests = authority.Requests();
    // The handles are opened here and not by Extend, because the second call has to meet the same
    // output handle again.
    KELDORPDFDocument* source = nullptr;
    KELDORPDFDocument* output = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &source), 1);
    ASSERT_EQ(KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate, &output), 1);
    LTVTimeStampRequestEx request = ExtendRequest(source, output);
    std::uint32_t status = 0;
    EXPECT_EQ(KELDORPDFCreateLTVTimeStampEx2(CreationModeCreate, &request, &status, nullptr), 3130);
    // No request was made, so the number was found missing before the token was asked for.
    EXPECT_EQ(authority.Requests(), requests);
    // The first call used up the output although it wrote nothing; a new try needs a new handle.
    EXPECT_EQ(KELDORPDFCreateLTVTimeStampEx2(CreationModeCreate, &request, &status, nullptr), 3055);
    EXPECT_EQ(KELDORPDFDocClose(source), 1);
    EXPECT_EQ(KELDORPDFDocClose(output), 1);
    // Checked after the close, which could otherwise still have created the file.
    EXPECT_FALSE(std::ifstream(out).good()) << "nothing is published";
}

TEST_F(LtvCreation, DocumentWithoutStampsGives3200) {
    // The maker without an AddStamp gives a document in which there is nothing to extend.
    lvtest::StampedPdfMaker empty(responder);
    EXPECT_EQ(Extend(Save(empty.Pdf(), "empty.pdf"), dir.File("out.pdf")), 3200);
}

TEST_F(LtvCreation, ModeTwoVerifiesAndModeZeroAsksNoTsa) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Own"));
    const std::string in = Save(maker.Pdf());
    // A value that the library is not expected to write by chance, so an untouched status can be
    // told from one set to 0.
    std::uint32_t status = 77;
    EXPECT_EQ(Extend(in, dir.File("verified.pdf"), CreationModeCreateAndVerify, &status), 3002);
    EXPECT_EQ(status, 77u) << "a verified output leaves the status alone";

    const int requests = authority.Requests();
    const std::string dry = Save("keep", "dry.pdf");
    // A dry run gives 1 and not 3002: no token was fetched, so there is no new certificate to
    // compare.
    EXPECT_EQ(Extend(in, dry, CreationModeDryRun), 1);
    EXPECT_EQ(authority.Requests(), requests);
    EXPECT_EQ(lvtest::ReadFileText(dry), "keep");

    // The caller's buffer receives the new token.
    std::vector<std::uint8_t> buffer(8192);
    TimeStampTokenBuffer token{};
    token.data = buffer.data();
    // Goes in as the size of the buffer and comes back as the size of the token; the two checks
    // below would notice a length that was left at 8192.
    token.length = static_cast<std::uint32_t>(buffer.size());
    EXPECT_EQ(Extend(in, dir.File("token.pdf"), CreationModeCreate, nullptr, &token), 3002);
    EXPECT_GT(token.length, 0u);
    EXPECT_LT(token.length, buffer.size());

    // The first form: no connection options, mode 1.
    KELDORPDFDocument* source = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &source), 1);
    LTVTimeStampRequest plain{};
    plain.useHTTP3161 = 1;
    std::snprintf(plain.tsaUrl, sizeof plain.tsaUrl, "%s", authority.Url().c_str());
    plain.checkMode = TimeStampCheckSignatureOnly;
    plain.source.document = source;
    ASSERT_EQ(KELDORPDFDocOpenFile(dir.File("plain.pdf").c_str(), DocumentOpenUpdate, &plain.output.output), 1);
    // This form has neither a mode nor a status; it creates and gives the same 3002 as the
    // extended one.
    EXPECT_EQ(KELDORPDFCreateLTVTimeStamp(&plain, nullptr), 3002);
    EXPECT_EQ(KELDORPDFDocClose(plain.output.output), 1);
    KELDORPDFDocClose(source);
    // One extended stamp, the new one and the result.
    EXPECT_EQ(VerifyLtv(dir.File("plain.pdf")), (std::vector<int>{2510, 2501, 2501}));
}

TEST_F(LtvCreation, ArgumentChecks) {
    LTVTimeStampRequestEx request{};
    std::uint32_t status = 0;
    // The modes used here are 0 to 2; 3 is refused before the empty request is looked at.
    EXPECT_EQ(KELDORPDFCreateLTVTimeStampEx2(3, &request, &status, nullptr), 1001);
    EXPECT_EQ(KELDORPDFCreateLTVTimeStampEx2(2, &request, nullptr, nullptr), 1006);
    EXPECT_EQ(KELDORPDFCreateLTVTimeStampEx(nullptr, nullptr), 1006);
    EXPECT_EQ(KELDORPDFCreateLTVTimeStamp(nullptr, nullptr), 1006);
    std::vector<std::uint8_t> small(100);
    TimeStampTokenBuffer token{small.data(), 100, 0, 0};
    // 100 bytes are too few for a token. The request is empty too, so the buffer is checked before
    // what the request lacks.
    EXPECT_EQ(KELDORPDFCreateLTVTimeStamp(&request.request, &token), 1002);
    // The service road needs its context.
    EXPECT_EQ(KELDORPDFCreateLTVTimeStamp(&request.request, nullptr), 1300);
    // Once HTTP is chosen, the same request, empty in all else, gets past 1300 and fails with
    // 3050.
    request.request.useHTTP3161 = 1;
    EXPECT_EQ(KELDORPDFCreateLTVTimeStamp(&request.request, nullptr), 3050);
}

// The store writer on material made by hand.
class DssWriter : public LtvCreation {
protected:
    // Writes the material into a copy of a one-stamp document; answers the output's path.
    std::string WriteStore(keldorpdf::LtvMaterial& material, const std::string& source) {
        // Each call writes to the same name, so a second one in a test would replace the first
        // output.
        const std::string out = dir.File("store.pdf");
        KELDORPDFDocument* in = nullptr;
        KELDORPDFDocument* output = nullptr;
        EXPECT_EQ(KELDORPDFDocOpenFile(source.c_str(), DocumentOpenRead, &in), 1);
        EXPECT_EQ(KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate | DocumentOpenOverwrite, &output), 1);
        {
            // The inner block ends the document before the handles are closed below.
            keldorpdf::LibraryDocument document;
            EXPECT_EQ(document.Open(keldorpdf::SourceStream(in), static_cast<const PDFPasswordsEx3*>(nullptr)), 1);
            // Changes the document in memory only; WriteDocumentUpdate below then puts the changed
            // objects into the output as one update.
            keldorpdf::WriteDSS(document.Get(), material, kSigningTime);
            PDFOutputRequest request{output, ""};
            EXPECT_EQ(keldorpdf::WriteOutput(&request,
                                             [&](CFile& file) {
                                                 return keldorpdf::WriteDocumentUpdate(document.Get(),
                                                                                       *document.Stream(), file);
                                             }),
                      1);
        }
        KELDORPDFDocClose(in);
        EXPECT_EQ(KELDORPDFDocClose(output), 1);
        return out;
    }
};

TEST_F(DssWriter, CertificateZlibCannotShrinkIsWrittenRaw) {
    // A fixed seed gives the same 700 bytes in each run, and noise of this kind does not get
    // shorter by compression.
    std::mt19937 random(7);
    keldorpdf::DssBlob noise;
    for (int i = 0; i < 700; ++i)
        noise.bytes.push_back(static_cast<std::uint8_t>(random()));
    keldorpdf::DssBlob zeros;
    zeros.bytes.assign(700, 0);
    keldorpdf::DSSMaterial stamp;
    stamp.vriKey = "0123456789ABCDEF0123456789ABCDEF01234567";
    // The noise is listed twice on purpose, to see it merged.
    stamp.certificates = {noise, zeros, noise};
    keldorpdf::LtvMaterial material;
    material.stamps = {stamp};
    // Merges the copies held in material.stamps and not the local stamp, and writes to each the
    // places of its blobs: noise 0, zeros 1, and noise again 0.
    material.merged = keldorpdf::MergeDSSMaterial(material.stamps);
    ASSERT_EQ(material.merged.certificates.size(), 2u);
    EXPECT_EQ(material.stamps[0].mergedIndex, (std::vector<std::size_t>{0, 1, 0}));

    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Own"));
    const std::string out = WriteStore(material, Save(maker.Pdf()));
    ExpectQpdfCheck(out);
    const StoreView store = ReadStore(out);
    ASSERT_EQ(store.certs.size(), 2u);
    EXPECT_FALSE(store.certs[0].flate) << "raw: no /Filter";
    EXPECT_EQ(store.certs[0].bytes, noise.bytes);
    EXPECT_TRUE(store.certs[1].flate);
    EXPECT_EQ(store.certs[1].bytes, zeros.bytes);
    ASSERT_EQ(store.vri.size(), 1u);
    const VriView& entry = store.vri.begin()->second;
    // Three certificates went in and two references come out, so the repeated index is written
    // once.
    EXPECT_EQ(entry.certs, (std::vector<int>{store.certs[0].number, store.certs[1].number})) << "each object once";
    EXPECT_FALSE(entry.hasCrl) << "no /CRL for a stamp without CRLs";
    // This is 1740830400 written as a UTC date.
    EXPECT_EQ(entry.tu, "D:20250301120000Z");
    EXPECT_TRUE(store.crls.empty());
}

TEST_F(DssWriter, ReusedStampGetsNoEntryAndExistingObjectsAreNotWrittenAgain) {
    lvtest::StampedPdfOptions options;
    options.vriKeyOverContents = true;
    lvtest::StampedPdfMaker maker(responder, options);
    maker.AddStamp(OwnStamp("Own"));
    maker.AddValidationData({pki.tsa.Der()}, {pki.interCrl});
    const std::string in = Save(maker.Pdf());
    const StoreView before = ReadStore(in);
    ASSERT_EQ(before.certs.size(), 1u);

    keldorpdf::DSSMaterial kept;
    // Takes the key found in the file, so the material belongs to the entry that is already there.
    kept.vriKey = before.vri.begin()->first;
    // Tells the writer to leave this stamp's entry alone; the check of its object number below
    // depends on it.
    kept.reused = true;
    keldorpdf::DssBlob existing;
    existing.bytes = before.certs[0].bytes;
    // The number marks the blob as present in the file. The fresh blob has none and gets this one
    // through the merge.
    existing.objectNumber = before.certs[0].number;
    existing.generation = 0;
    kept.certificates = {existing};
    keldorpdf::DSSMaterial fresh;
    // A key of its own, so a second entry has to be written beside the old one.
    fresh.vriKey = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    keldorpdf::DssBlob same;
    same.bytes = before.certs[0].bytes; // equal to the kept one: merged onto its object
    fresh.certificates = {same};
    keldorpdf::LtvMaterial material;
    material.stamps = {kept, fresh};
    material.merged = keldorpdf::MergeDSSMaterial(material.stamps);

    const std::string out = WriteStore(material, in);
    ExpectQpdfCheck(out);
    const StoreView after = ReadStore(out);
    EXPECT_EQ(after.certs.size(), 1u);
    ASSERT_EQ(after.vri.size(), 2u);
    EXPECT_EQ(after.vri.at(kept.vriKey).entry, before.vri.begin()->second.entry);
    // The new entry refers to the old object, though its blob was given by bytes alone.
    EXPECT_EQ(after.vri.at(fresh.vriKey).certs, (std::vector<int>{before.certs[0].number}));
}

TEST(DssBlobs, PemBecomesDerAndOtherBytesStay) {
    lvtest::TempDir dir;
    lvtest::TestPki pki(dir.Path());
    const lvtest::TestCert& root = pki.AddRoot("root");
    const std::string pem = root.Pem();
    // The third argument is the format and differs between the kinds: a certificate passes 3 for
    // PEM and 2 for DER, while the CRL below passes 1 for PEM, with true as the last argument.
    const auto der = keldorpdf::ToDer(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size(), 3, false);
    EXPECT_EQ(lvtest::Bytes(der.begin(), der.end()), root.Der());
    const lvtest::Bytes asDer = root.Der();
    // DER goes through unchanged.
    EXPECT_EQ(lvtest::Bytes(keldorpdf::ToDer(asDer.data(), asDer.size(), 2, false)), asDer);
    const lvtest::Bytes crl = pki.MakeCrl(root);
    const std::string crlPem = lvtest::CrlToPem(crl);
    const auto crlDer = keldorpdf::ToDer(reinterpret_cast<const std::uint8_t*>(crlPem.data()), crlPem.size(), 1, true);
    EXPECT_EQ(lvtest::Bytes(crlDer.begin(), crlDer.end()), crl);
}

// Encrypted documents: the store's streams are written encrypted like every new object, and both
// readers agree.
class LtvEncrypted : public LtvCreation, public testing::WithParamInterface<lvtest::QpdfCrypt> {};

TEST_P(LtvEncrypted, StoreAndStampOfAnEncryptedDocument) {
    const std::string base = dir.File("base.pdf");
    const std::string encrypted = dir.File("encrypted.pdf");
    lvtest::WriteFileText(base, lvtest::MakeBasePdf(1));
    // Encrypted before it is stamped. qpdf also encrypts a signature's contents, so a stamp made
    // earlier would no longer be readable in the copy.
    ASSERT_TRUE(lvtest::QpdfEncrypt(base, encrypted, GetParam(), "user", "owner"));
    PDFPasswordsEx3 user = stamptest::Passwords("user", "");
    // From here on StampOnce, Extend and VerifyLtv all use this password, for the source and for
    // reading the output.
    passwords = &user;
    const std::string stamped = dir.File("stamped.pdf");
    ASSERT_EQ(StampOnce(encrypted, stamped), 1);
    const std::string out = dir.File("out.pdf");
    ASSERT_EQ(Extend(stamped, out), 3002);
    // ExpectQpdfCheck passes no password, so qpdf is called directly.
    const lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", "--password=user", out});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(VerifyLtv(out), (std::vector<int>{2510, 2501, 2501}));
    // The certificates as qpdf decrypts and decodes them.
    const StoreView store = ReadStore(out, &user);
    // With an empty store the loop below would check nothing and pass.
    ASSERT_FALSE(store.certs.empty());
    ExpectStoreParses(store);
    for (const StoreStream& cert : store.certs) {
        // qpdf decrypts and unpacks the object on its own; its bytes must be those that the engine
        // reads.
        const lvtest::ToolResult shown = lvtest::RunTool(
            {"qpdf", "--password=user", "--show-object=" + std::to_string(cert.number), "--filtered-stream-data", out});
        EXPECT_EQ(shown.exitCode, 0);
        EXPECT_EQ(shown.output, std::string(cert.bytes.begin(), cert.bytes.end())) << "object " << cert.number;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LtvEncrypted, testing::Values(lvtest::QpdfCrypt::R4Aes, lvtest::QpdfCrypt::R6),
                         [](const testing::TestParamInfo<lvtest::QpdfCrypt>& info) {
                             return std::string(lvtest::QpdfCryptName(info.param));
                         });

// The repair stamps the rolled-back document through the same extension stamp.
TEST_F(LtvCreation, RepairExtendsTheRolledBackDocument) {
    const std::string in = Save(StoreAfterTwoStamps());
    const std::string out = dir.File("repaired.pdf");
    KELDORPDFDocument* source = nullptr;
    // A failed open ends the test here, before the request is filled with the handle.
    ASSERT_EQ(KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &source), 1);
    LTVTimeStampRequest request{};
    request.useHTTP3161 = 1;
    std::snprintf(request.tsaUrl, sizeof request.tsaUrl, "%s", authority.Url().c_str());
    request.timeoutSeconds = 5;
    request.checkMode = TimeStampCheckSignatureOnly;
    request.source.document = source;
    ASSERT_EQ(KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate, &request.output.output), 1);
    // The repair gets a new store to which the test adds nothing.
    KELDORCertStore* store = KELDORCreateCertStore();
    std::uint32_t kind = 0;
    // 3002 comes from the extension stamp at the end of the repair: the authority signs with the
    // certificate of the old stamps, which does not outlive itself.
    EXPECT_EQ(KELDORPDFRepairPDF(&request, store, &kind, nullptr), 3002);
    KELDORFreeCertStore(store);
    EXPECT_EQ(KELDORPDFDocClose(request.output.output), 1);
    KELDORPDFDocClose(source);
    EXPECT_EQ(kind, 1u);
    ExpectQpdfCheck(out);
    // Both stamps have an entry, so they survived the rollback.
    EXPECT_EQ(ReadStore(out).vri.size(), 2u);
    EXPECT_EQ(VerifyLtv(out), (std::vector<int>{2510, 2510, 2501, 2501}));
}

// lvpdf repair with OUT given as a bare name (the repair makes its work file in OUT's folder).
TEST_F(LtvCreation, RepairCommandTakesABareOutputName) {
    // The path is not needed: the command changes to the directory and uses bare names.
    Save(StoreAfterTwoStamps(), "damaged.pdf");
    std::string output;
    const int exit = lvtest::RunShell(
        "cd " + lvtest::ShellQuote(dir.Path()) + " && " + lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) +
            " repair damaged.pdf repaired.pdf --url " + lvtest::ShellQuote(authority.Url()) + " 2>&1",
        output);
    EXPECT_EQ(exit, 0) << output;
    EXPECT_NE(output.find("repaired: repaired.pdf\n"), std::string::npos) << output;
    ExpectQpdfCheck(dir.File("repaired.pdf"));
}

// lvpdf extend: a thin driver over the LTV creation.
TEST_F(LtvCreation, ExtendCommandLeavesTheOldStampValidExtended) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Own"));
    const std::string in = Save(maker.Pdf());
    const std::string out = dir.File("extended.pdf");
    std::string output;
    const int exit =
        lvtest::RunShell(lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) + " extend " + lvtest::ShellQuote(in) + " " +
                             lvtest::ShellQuote(out) + " --url " + lvtest::ShellQuote(authority.Url()) + " 2>&1",
                         output);
    // The command ends with 0, although the export answers 3002 for such a document and the same
    // authority; that code is no failure for it.
    EXPECT_EQ(exit, 0) << output;
    ExpectQpdfCheck(out);
    ExpectStoreParses(ReadStore(out));
    EXPECT_EQ(VerifyLtv(out), (std::vector<int>{2510, 2501, 2501}));

    // A failing extension leaves no output behind.
    const std::string none = dir.File("none.pdf");
    // The input does not exist, so the command fails with 1.
    EXPECT_EQ(lvtest::RunShell(lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) + " extend " + lvtest::ShellQuote(none) +
                                   " " + lvtest::ShellQuote(dir.File("x.pdf")) + " --url " +
                                   lvtest::ShellQuote(authority.Url()) + " 2>&1",
                               output),
              1)
        << output;
    // Opening the name for reading must fail, which shows that not even an empty file was left.
    EXPECT_FALSE(std::ifstream(dir.File("x.pdf")).good());
}

} // namespace
