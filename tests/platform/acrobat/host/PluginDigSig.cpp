// Test plug-in 1: serves "TestSigHFT" (slot 1 answers 42, slot 2 sets the signing options) and
// needs the Stamper's table at import. It registers a signature handler for the filter
// "Test.Sig" whose signature is a checksum of the signed byte ranges, and two buttons:
// "test:Sign" makes a signature field on page 0 and signs it through DigSigHFT 12; "test:Verify"
// validates every signed field through DigSigHFT 16.
#include "TestPlugin.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

const char* const testplugin::kName = "TestDigSig";

namespace {
using namespace host;

host::Table* gTable = nullptr;
int Answer() { return 42; }

// Signing options, set by tests through TestSigHFT slot 2.
struct Options {
    std::int32_t beginAnswer = 1; // what BeginSign answers
    std::int32_t overlong = 0;    // 1: FinishSign writes a /ByteRange longer than its placeholder
    std::int32_t visible = 1;     // 0: the field's widget has an empty rectangle
    std::int32_t protect = 0;     // 1: PrepareSign installs Standard security (R3, P 2901)
};
Options gOptions;
void SetOptions(std::int32_t beginAnswer, std::int32_t overlong, std::int32_t visible, std::int32_t protect) {
    gOptions = Options{beginAnswer, overlong, visible, protect};
}

const host::Table* Provide(host::HFTServer server, std::uint32_t version, void*) {
    if (version != 1) return nullptr;
    if (gTable == nullptr) {
        gTable = testplugin::Slot<host::Table* (*)(host::HFTServer, std::uint32_t)>("AcroSupport",
                                                                                    host::support::kNewHFT)(server, 3);
        auto put = testplugin::Slot<void (*)(host::Table*, std::uint32_t, void*, std::uint32_t)>(
            "AcroSupport", host::support::kReplaceEntry);
        put(gTable, 1, reinterpret_cast<void*>(&Answer), 0);
        put(gTable, 2, reinterpret_cast<void*>(&SetOptions), 0);
    }
    return gTable;
}

template <typename Fn>
Fn S(const char* table, std::uint32_t selector) {
    return testplugin::Slot<Fn>(table, selector);
}
Atom A(const char* s) { return AtomFromString(s); }
CosDoc DocCos(PDDoc doc) { return S<CosDoc (*)(PDDoc)>("PDModel", 78)(doc); }
CosObj Get(CosObj d, const char* key) { return S<CosObj (*)(CosObj, Atom)>("Cos", 21)(d, A(key)); }
void Put(CosObj d, const char* key, CosObj v) { S<void (*)(CosObj, Atom, CosObj)>("Cos", 22)(d, A(key), v); }
CosObj Name(CosDoc cd, const char* n) { return S<CosObj (*)(CosDoc, bool, Atom)>("Cos", 10)(cd, false, A(n)); }
CosObj Int64(CosDoc cd, std::int64_t v) { return S<CosObj (*)(CosDoc, bool, std::int64_t)>("Cos", 77)(cd, false, v); }
CosObj NewArray(CosDoc cd) { return S<CosObj (*)(CosDoc, bool, std::int32_t)>("Cos", 12)(cd, false, 4); }
void ArrayPut(CosObj a, std::int32_t i, CosObj v) { S<void (*)(CosObj, std::int32_t, CosObj)>("Cos", 26)(a, i, v); }
std::int32_t ArrayLength(CosObj a) { return S<std::int32_t (*)(CosObj)>("Cos", 29)(a); }
std::int64_t IntValue(CosObj o) { return S<std::int64_t (*)(CosObj)>("Cos", 78)(o); }
std::int32_t ObjNum(CosObj o) { return S<std::int32_t (*)(CosObj)>("Cos", 43)(o); }

FileHandle FileOf(PDDoc doc) { return S<FileHandle (*)(PDDoc)>("PDModel", 79)(doc); }
std::string ReadAt(FileHandle f, std::int64_t pos, std::int64_t count) {
    S<void (*)(FileHandle, std::int64_t)>("DigSigHFT", digsig::kFileSetPos)(f, pos);
    std::string out(static_cast<std::size_t>(count), '\0');
    std::int64_t n =
        S<std::int64_t (*)(FileHandle, void*, std::int64_t)>("DigSigHFT", digsig::kFileRead)(f, out.data(), count);
    out.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    return out;
}
std::int64_t Header(FileHandle f) {
    std::string head = ReadAt(f, 0, 1024);
    std::size_t at = head.find("%PDF-");
    return at == std::string::npos ? 0 : static_cast<std::int64_t>(at);
}
std::string Checksum(FileHandle f, std::int64_t H, const std::vector<std::int64_t>& ranges) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
        for (unsigned char c : ReadAt(f, H + ranges[i], ranges[i + 1]))
            h = (h ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The record BeginSign hands the host (allocated with AcroSupport 1; the host frees it).
struct SignRecord {
    SignEntry entries[2];
};
std::map<std::int32_t, std::int32_t> gStates; // field object number -> validity state

std::int32_t BeginSign(PDDoc, const std::int32_t* size, void** record, void*, CosObj) {
    testplugin::Event("BeginSign " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
    if (gOptions.beginAnswer == 0) return 0;
    *record = S<void* (*)(std::size_t)>("AcroSupport", support::kAllocate)(sizeof(SignRecord));
    return gOptions.beginAnswer;
}
bool PrepareSign(PDDoc doc, void* record, CosObj field, CosObj, SignEntry** entries, std::int32_t* count) {
    auto* rec = static_cast<SignRecord*>(record);
    CosDoc cd = DocCos(doc);
    CosObj v = S<CosObj (*)(CosDoc, bool, std::int32_t)>("Cos", 13)(cd, true, 5);
    Put(v, "Type", Name(cd, "Sig"));
    Put(v, "Filter", Name(cd, "Test.Sig"));
    CosObj ranges = NewArray(cd);
    for (std::int32_t i = 0; i < 4; ++i)
        ArrayPut(ranges, i, Int64(cd, i == 0 ? 0 : 9999999999ll));
    Put(v, "ByteRange", ranges);
    std::string zeros(32, '\0');
    CosObj contents = S<CosObj (*)(CosDoc, bool, const char*, std::int32_t)>("Cos", 11)(cd, false, zeros.data(), 32);
    S<void (*)(CosObj, bool)>("Cos", 48)(contents, true);
    Put(v, "Contents", contents);
    Put(field, "V", v);
    if (gOptions.protect) {
        // Read-only protection: no user password, an owner password nobody knows.
        S<bool (*)(PDDoc, Atom)>("PDModel", 111)(doc, A("Standard"));
        auto* sec = static_cast<unsigned char*>(S<void* (*)(PDDoc)>("PDModel", 109)(doc));
        for (int i = 0; i < 32; ++i)
            sec[kSecurityOffsetOwnerPassword + i] = static_cast<unsigned char>('a' + i % 26);
        auto word = [&](std::size_t at, std::uint32_t v) { std::memcpy(sec + at, &v, 4); };
        word(kSecurityOffsetP, 2901);
        word(kSecurityOffsetKeyLength, 16);
        word(kSecurityOffsetR, 3);
        word(kSecurityOffsetCryptMethod, 2);
        S<void (*)(PDDoc, const void*)>("PDModel", 110)(doc, sec);
        S<void (*)(void*)>("AcroSupport", support::kFree)(sec);
    }
    rec->entries[0] = SignEntry{ranges, 0, 0};
    rec->entries[1] = SignEntry{contents, 0, 0};
    *entries = rec->entries;
    *count = 2;
    testplugin::Event("PrepareSign");
    return true;
}
std::int32_t FinishSign(PDDoc doc, void*, CosObj field, void*, SignEntry* entries) {
    FileHandle f = FileOf(doc);
    std::int64_t H = Header(f);
    std::int64_t F = S<std::int64_t (*)(FileHandle)>("DigSigHFT", digsig::kFileLength)(f);
    testplugin::Event("entries " + std::to_string(entries[0].offset) + " " + std::to_string(entries[0].length) + " " +
                      std::to_string(entries[1].offset) + " " + std::to_string(entries[1].length) + " header " +
                      std::to_string(H));
    std::int64_t X = entries[1].offset, Xl = entries[1].length;
    std::vector<std::int64_t> ranges{0, X, X + Xl, F - H - (X + Xl)};
    CosDoc cd = DocCos(doc);
    CosObj array = NewArray(cd);
    for (std::int32_t i = 0; i < 4; ++i)
        ArrayPut(array, i, Int64(cd, ranges[static_cast<std::size_t>(i)]));
    if (gOptions.overlong)
        for (std::int32_t i = 4; i < 7; ++i)
            ArrayPut(array, i, Int64(cd, 123456789012345ll));
    Put(Get(field, "V"), "ByteRange", array);
    bool refused = false;
    HOST_DURING
    S<void (*)(FileHandle, SignEntry*, CosObj)>("DigSigHFT", digsig::kWriteEntry)(f, &entries[0], array);
    HOST_HANDLER
    refused = true;
    testplugin::Event("56 refused " + std::to_string(HOST_ERRORCODE));
    HOST_END_HANDLER
    if (refused) return 1;
    std::string sum = Checksum(f, H, ranges);
    SignEntry at{entries[1].obj, H + X + 1, static_cast<std::int64_t>(sum.size())};
    S<void (*)(FileHandle, const SignEntry*, const char*)>("DigSigHFT", digsig::kWriteBytes)(f, &at, sum.data());
    S<void (*)(CosObj, AVPageView, std::int32_t)>("DigSigHFT", digsig::kRefresh)(field, nullptr, 1);
    S<void (*)(PDDoc)>("DigSigHFT", digsig::kDocChanged)(doc);
    testplugin::Event("FinishSign");
    return 1;
}
std::int32_t Validate(PDDoc doc, CosObj field, AVPageView, std::int32_t, std::int32_t, std::int16_t fromHost) {
    FileHandle f = FileOf(doc);
    std::int64_t H = Header(f);
    CosObj r = Get(Get(field, "V"), "ByteRange");
    std::vector<std::int64_t> ranges;
    for (std::int32_t i = 0; i < ArrayLength(r); ++i)
        ranges.push_back(IntValue(S<CosObj (*)(CosObj, std::int32_t)>("Cos", 25)(r, i)));
    bool valid = false;
    if (ranges.size() == 4) {
        std::string stored = ReadAt(f, H + ranges[1] + 1, 16);
        valid = stored == Checksum(f, H, ranges);
    }
    gStates[ObjNum(field)] = valid ? 3 : 2;
    testplugin::Event(std::string("Validate fromHost ") + std::to_string(fromHost) + (valid ? " valid" : " invalid"));
    return 0;
}
std::int32_t GetValidState(PDDoc, CosObj field) {
    auto it = gStates.find(ObjNum(field));
    return it == gStates.end() ? 1 : it->second;
}
void OpenDoc(PDDoc) { testplugin::Event("handler OpenDoc"); }
void CloseDoc(PDDoc) { testplugin::Event("handler CloseDoc"); }
void MarkActive() { testplugin::Event("handler MarkActiveDoc"); }
void InitMark(PDDoc, CosObj field, CosObj) { testplugin::Event("handler InitMark " + std::to_string(ObjNum(field))); }
void Forget(PDDoc, CosObj field) { testplugin::Event("handler Forget " + std::to_string(ObjNum(field))); }

unsigned char gRecord[kSigHandlerRecordSize];
const char* const kUiName = "Test signatures";
void SetSlot(std::uint32_t slot, void* proc) {
    std::memcpy(gRecord + kSigHandlerSlotBase + 8 * slot, &proc, sizeof proc);
}
void RegisterHandler() {
    std::uint64_t size = kSigHandlerRecordSize;
    std::memcpy(gRecord, &size, sizeof size);
    std::memcpy(gRecord + kSigHandlerOffsetName, &kUiName, sizeof kUiName);
    auto filter = static_cast<std::uint16_t>(A("Test.Sig"));
    std::memcpy(gRecord + kSigHandlerOffsetFilter, &filter, sizeof filter);
    std::uint16_t one = 1;
    std::memcpy(gRecord + 18, &one, 2);
    std::memcpy(gRecord + 20, &one, 2);
    SetSlot(sighandler::kOpenDoc, reinterpret_cast<void*>(&OpenDoc));
    SetSlot(sighandler::kCloseDoc, reinterpret_cast<void*>(&CloseDoc));
    SetSlot(sighandler::kMarkActiveDoc, reinterpret_cast<void*>(&MarkActive));
    SetSlot(sighandler::kGetValidState, reinterpret_cast<void*>(&GetValidState));
    SetSlot(sighandler::kInitMark, reinterpret_cast<void*>(&InitMark));
    SetSlot(sighandler::kForgetSignature, reinterpret_cast<void*>(&Forget));
    SetSlot(sighandler::kBeginSign, reinterpret_cast<void*>(&BeginSign));
    SetSlot(sighandler::kValidate, reinterpret_cast<void*>(&Validate));
    SetSlot(sighandler::kPrepareSign, reinterpret_cast<void*>(&PrepareSign));
    SetSlot(sighandler::kFinishSign, reinterpret_cast<void*>(&FinishSign));
    S<void (*)(Atom, void*)>("DigSigHFT", digsig::kRegisterHandler)(A(testplugin::kName), gRecord);
}

// ---- the buttons ----
PDDoc ActivePDDoc() {
    AVDoc av = S<AVDoc (*)()>("AcroView", 12)();
    return av == nullptr ? nullptr : S<PDDoc (*)(AVDoc)>("AcroView", 48)(av);
}
void SignCommand(void*) {
    PDDoc doc = ActivePDDoc();
    if (doc == nullptr) return;
    bool ok = false;
    HOST_DURING
    CosDoc cd = DocCos(doc);
    PDPage page = S<PDPage (*)(PDDoc, std::int32_t)>("PDModel", 84)(doc, 0);
    FixedRect rect{100 * kFixedOne, 150 * kFixedOne, 300 * kFixedOne, 100 * kFixedOne};
    if (!gOptions.visible) rect = FixedRect{0, 0, 0, 0};
    PDAnnot w =
        S<PDAnnot (*)(PDPage, std::int32_t, Atom, const FixedRect*)>("PDModel", 153)(page, -2, A("Widget"), &rect);
    CosObj widget = S<CosObj (*)(PDAnnot)>("PDModel", 26)(w);
    Put(widget, "FT", Name(cd, "Sig"));
    const char* name = "Sig1";
    Put(widget, "T", S<CosObj (*)(CosDoc, bool, const char*, std::int32_t)>("Cos", 11)(cd, false, name, 4));
    CosObj root = S<CosObj (*)(CosDoc)>("Cos", 34)(cd);
    CosObj form = Get(root, "AcroForm");
    if (S<CosType (*)(CosObj)>("Cos", 2)(form) != kCosDict) {
        form = S<CosObj (*)(CosDoc, bool, std::int32_t)>("Cos", 13)(cd, true, 2);
        Put(root, "AcroForm", form);
    }
    CosObj fields = Get(form, "Fields");
    if (S<CosType (*)(CosObj)>("Cos", 2)(fields) != kCosArray) {
        fields = NewArray(cd);
        Put(form, "Fields", fields);
    }
    ArrayPut(fields, ArrayLength(fields), widget);
    S<void (*)(PDPage)>("PDModel", 138)(page);
    S<void (*)(PDDoc)>("DigSigHFT", digsig::kBeforeSign)(doc);
    ok = S<bool (*)(PDDoc, CosObj, Atom)>("DigSigHFT", digsig::kSignField)(doc, widget, A("Test.Sig"));
    HOST_HANDLER
    testplugin::Event("sign failed " + std::to_string(HOST_ERRORCODE));
    HOST_END_HANDLER
    testplugin::Event(ok ? "sign done" : "sign not done");
}
bool Collect(PDDoc doc, CosObj field, void* data) {
    if (S<bool (*)(PDDoc, CosObj)>("DigSigHFT", digsig::kIsSigned)(doc, field))
        static_cast<std::vector<CosObj>*>(data)->push_back(field);
    return true;
}
void VerifyCommand(void*) {
    AVDoc av = S<AVDoc (*)()>("AcroView", 12)();
    PDDoc doc = ActivePDDoc();
    if (doc == nullptr) return;
    std::vector<CosObj> fields;
    S<void (*)(PDDoc, bool (*)(PDDoc, CosObj, void*), void*)>("DigSigHFT", digsig::kEnumFields)(doc, &Collect, &fields);
    AVPageView pv = S<AVPageView (*)(AVDoc)>("AcroView", 49)(av);
    for (CosObj f : fields) {
        auto validate = S<std::int32_t (*)(CosObj, AVPageView, std::int32_t, std::int32_t, std::int32_t, std::int32_t)>(
            "DigSigHFT", digsig::kValidate);
        testplugin::Event("state " + std::to_string(validate(f, pv, 0, 0, 4, 1)));
    }
}
void AddButton(const char* name, ExecuteProc proc) {
    auto toolbar = S<AVToolBar (*)()>("AcroView", 17)();
    auto button = S<AVToolButton (*)(Atom, bool, void*, void*)>("AcroView", 169)(A(name), false, nullptr, nullptr);
    S<void (*)(AVToolButton, ExecuteProc, void*)>("AcroView", 175)(button, proc, nullptr);
    S<void (*)(AVToolBar, AVToolButton, bool, AVToolButton)>("AcroView", 165)(toolbar, button, false, nullptr);
}
} // namespace

bool testplugin::ExportHFTs() {
    Event("export");
    Slot<host::HFTServer (*)(const char*, host::HFTProvideProc, void*, void*)>(
        "AcroSupport", host::support::kNewHFTServer)("TestSigHFT", &Provide, nullptr, nullptr);
    return true;
}
bool testplugin::ImportReplaceAndRegister() {
    Event("import");
    if (GetHFT("TestStampHFT") == nullptr) {
        Event("missing TestStampHFT");
        return false;
    }
    if (GetHFT("DigSigHFT") != nullptr) RegisterHandler();
    return true;
}
bool testplugin::Init() {
    Event("init");
    AddButton("test:Sign", &SignCommand);
    AddButton("test:Verify", &VerifyCommand);
    return true;
}
bool testplugin::Unload() {
    Event("unload");
    return true;
}
