// lvpdf: inspects a PDF through the engine with the library profile.
//
//   lvpdf info FILE [--user PW] [--owner PW]
//   lvpdf xref FILE [--user PW] [--owner PW]
//   lvpdf object FILE N [--rev K] [--user PW] [--owner PW]
//   lvpdf stamps FILE [--user PW] [--owner PW]
//   lvpdf list FILE [--user PW] [--owner PW] [--target 0|1]   (ListCommand.h)
//
// "stamps" prints one line per time stamp of the system in file order, tab-separated: field name,
// kind (token, doc-timestamp, legacy, unsupported), revision index of its signature dictionary,
// and the verdict on the revisions after it (unchanged, own-stamps-or-validation-data, changed)
// or the code of the failure that kept it from being analysed.
//
// On failure it prints the result code and its text and exits with 1 (2 for bad usage).
#include "CArchive.h"
#include "CMemFile.h"
#include "KELDORException.h"
#include "MfcExceptions.h"
#include "PDBaseObj.h"
#include "PDDocEx.h"
#include "PDFDocumentFile.h"
#include "KAVELMORTimeStampInfo.h"
#include "ListCommand.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "PDBDict.h"
#include "PDBString.h"
#include "PDDocSignAcquire.h"
#include "PDFSXRef.h"
#include "RevisionChangeTable.h"
#include "SecurityData.h"
#include "TimeStampSignatureFormat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: lvpdf info FILE [--user PW] [--owner PW]\n"
                 "       lvpdf xref FILE [--user PW] [--owner PW]\n"
                 "       lvpdf object FILE N [--rev K] [--user PW] [--owner PW]\n"
                 "       lvpdf stamps FILE [--user PW] [--owner PW]\n");
    return 2;
}

const char* ResultText(int code) {
    switch (code) {
    case lv::kErrPdfSyntax: return "malformed PDF";
    case lv::kErrPdfHeader: return "bad PDF header";
    case lv::kErrUnsupportedXRef: return "unsupported cross-reference table";
    case lv::kErrUnsupportedStmFilter: return "unsupported stream filter";
    case lv::kErrBadEncryptDict: return "unsupported security handler";
    case lv::kErrBadRevision: return "unsupported security revision";
    case lv::kErrBadKeyLength: return "unsupported key length";
    case lv::kErrUserPassword: return "the password is not accepted";
    case lv::kErrOwnerPassword: return "the owner password is required or wrong";
    case lv::kErrNoMemory: return "out of memory";
    default: return "internal error";
    }
}

int Fail(int code, const std::string& detail) {
    std::printf("error: %d %s%s%s\n", code, ResultText(code), detail.empty() ? "" : ": ", detail.c_str());
    return 1;
}

void PrintXRef(PDDocEx* doc) {
    for (PDFSXRef* s = doc->GetXRefSection(-1); s != nullptr; s = s->GetNext()) {
        std::printf("section rev=%d offset=%llu first=%d count=%d\n", s->GetRevision(),
                    static_cast<unsigned long long>(s->GetOffset()), s->GetFirstObjNum(), s->GetCount());
        for (int i = 0; i < s->GetCount(); ++i) {
            const XRefEntry& e = s->GetEntry(i);
            static const char* kinds[] = {"f", "n", "c"};
            if (e.type == XRefEntry::kCompressed)
                std::printf("%d %s stream=%llu index=%d\n", e.objectNumber, kinds[e.type],
                            static_cast<unsigned long long>(e.field2), e.streamIndex);
            else
                std::printf("%d %s %llu %u\n", e.objectNumber, kinds[e.type], static_cast<unsigned long long>(e.field2),
                            e.generation);
        }
    }
}

int PrintObject(PDDocEx* doc, int number, int revision) {
    PDBaseObj* obj = doc->GetObject(number, 0, true, revision);
    if (obj == nullptr) return Fail(lv::kErrPdfSyntax, "object " + std::to_string(number) + " not found");
    CMemFile mem;
    {
        CArchive ar(&mem, CArchive::store);
        obj->Write(ar, false);
        ar.Close();
    }
    std::fwrite(mem.GetData(), 1, static_cast<std::size_t>(mem.GetLength()), stdout);
    if (mem.GetLength() == 0 || mem.GetData()[mem.GetLength() - 1] != '\n') std::printf("\n");
    return 0;
}

const char* KindName(const KAVELMORTimeStampInfo& record) {
    if (record.m_docTimeStamp != 0) return "doc-timestamp";
    switch (record.m_kind) {
    case 1: return "legacy";
    case 2: return "token";
    default: return "unsupported";
    }
}

std::string FieldName(const KAVELMORTimeStampInfo& record) {
    PDBaseObj* t = record.m_field != nullptr ? record.m_field->GetValue("T") : nullptr;
    if (t == nullptr || t->GetType() != PDBTypeString) return std::string();
    auto* text = static_cast<PDBString*>(t);
    if (!text->IsHex()) return text->GetText();
    std::string bytes(text->GetLength() / 2 + 1, '\0');
    bytes.resize(text->DecodeHex(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    return bytes;
}

int PrintStamps(PDDocEx* doc) {
    PDDocSignAcquire acquirer(doc, lvsig::kFilterName);
    acquirer.Execute();
    TimeStampInfoList records;
    BuildTimeStampInfoList(acquirer.GetFields(), records.Records());
    for (const KAVELMORTimeStampInfo* record : records.Records()) {
        const int revision = doc->FindRevisionOfObject(record->m_signatureObjNum, record->m_signatureGeneration);
        const TimeStampToken token = record->GetTimeStampToken();
        StampChangeVerdict verdict = StampChangeVerdict::Changed;
        const int rc = AnalyseChangesAfterStamp(doc, &token, &verdict);
        const std::string outcome = rc == lv::kOk ? StampChangeVerdictName(verdict) : std::to_string(rc);
        std::printf("%s\t%s\t%d\t%s\n", FieldName(*record).c_str(), KindName(*record), revision, outcome.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "list") == 0) return RunListCommand(argc, argv);
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    const std::string path = argv[2];
    std::string user, owner;
    int number = -1, revision = -1;
    int i = 3;
    if (command == "object") {
        if (argc < 4) return Usage();
        number = std::atoi(argv[3]);
        i = 4;
    } else if (command != "info" && command != "xref" && command != "stamps") {
        return Usage();
    }
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        if (a == "--user")
            user = argv[++i];
        else if (a == "--owner")
            owner = argv[++i];
        else if (a == "--rev" && command == "object")
            revision = std::atoi(argv[++i]);
        else
            return Usage();
    }
    PDDocExPassword password;
    password.SetUserPassword(user.data(), static_cast<int>(user.size()));
    password.SetOwnerPassword(owner.data(), static_cast<int>(owner.size()));
    try {
        PDFDocumentFile file;
        const int rc = file.Open(path, password, PDFEngineProfile::Library);
        if (rc != lv::kOk) return Fail(rc, "");
        PDDocEx* doc = file.GetDocument();
        if (command == "info") {
            std::printf("version: %d.%d\n", doc->GetMajorVersion(), doc->GetMinorVersion());
            std::printf("header-offset: %lld\n", static_cast<long long>(doc->GetHeaderOffset()));
            std::printf("revisions: %d\n", doc->GetRevisionCount());
            std::printf("pages: %d\n", doc->GetPageCount());
            if (SecurityData* s = doc->GetSecurity())
                std::printf("encryption: R=%d V=%d P=%d\n", s->GetRevision(), s->GetVersion(), s->GetPermissions());
            else
                std::printf("encryption: none\n");
            return 0;
        }
        if (command == "xref") {
            PrintXRef(doc);
            return 0;
        }
        if (command == "stamps") return PrintStamps(doc);
        return PrintObject(doc, number, revision);
    } catch (const KELDORException& e) {
        return Fail(e.GetCode(), e.GetText());
    } catch (const LVException& e) {
        return Fail(e.GetCode(), e.GetText());
    } catch (const CException&) {
        return Fail(lv::kErrInternal, "cannot read " + path);
    } catch (const std::exception& e) {
        return Fail(lv::kErrUnexpected, e.what());
    }
}
