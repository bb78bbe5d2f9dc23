// Test plug-in 1: serves "TestSigHFT" (slot 1 answers 42, slot 2 sets the signing options) and
// needs the Stamper's table at import. It registers a signature handler for the filter
// "Test.Sig" whose signature is a checksum of the signed byte ranges, and two buttons:
// "test:Sign" makes a signature field on page 0 and signs it through DigSigHFT 12; "test:Verify"
// validates every signed field through DigSigHFT 16.
#include "TestPlugin.h"
#include "HostSlots.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

// The host tests look for event lines that begin with this text, and the signature handler is
// registered under it as well. Changing it breaks both expectations.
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
    // A null table tells the host that this version is not served. The host test relies on it by
    // asking for version 2.
    if (version != 1) return nullptr;
    // The table is built at the first accepted request and kept, so later callers get the same
    // one.
    if (gTable == nullptr) {
        // Three entries make room for slots 0 to 2, of which 1 and 2 are filled.
        gTable = host::Call<support::kNewHFT>(server, 3);
        auto put = host::Slot<support::kReplaceEntry>();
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
CosDoc DocCos(PDDoc doc) { return host::Call<pdmodel::kDocGetCosDoc>(doc); }
// A missing key comes back as an object of type null, so callers test the type and not a pointer.
CosObj Get(CosObj d, const char* key) { return host::Call<cos::kDictGet>(d, A(key)); }
void Put(CosObj d, const char* key, CosObj v) { host::Call<cos::kDictPut>(d, A(key), v); }
CosObj Name(CosDoc cd, const char* n) { return host::Call<cos::kNewName>(cd, false, A(n)); }
CosObj Int64(CosDoc cd, std::int64_t v) { return host::Call<cos::kNewInteger64>(cd, false, v); }
CosObj NewArray(CosDoc cd) { return host::Call<cos::kNewArray>(cd, false, 4); }
void ArrayPut(CosObj a, std::int32_t i, CosObj v) { host::Call<cos::kArrayPut>(a, i, v); }
std::int32_t ArrayLength(CosObj a) { return host::Call<cos::kArrayLength>(a); }
std::int64_t IntValue(CosObj o) { return host::Call<cos::kInteger64Value>(o); }
std::int32_t ObjNum(CosObj o) { return host::Call<cos::kObjGetNum>(o); }

FileHandle FileOf(PDDoc doc) { return host::Call<pdmodel::kDocGetFile>(doc); }
std::string ReadAt(FileHandle f, std::int64_t pos, std::int64_t count) {
    host::Call<digsig::kFileSetPos>(f, pos);
    std::string out(static_cast<std::size_t>(count), '\0');
    // A short read cuts the result to the bytes that arrived, and a negative count gives an empty
    // string. Callers see a shorter string, not an error.
    std::int64_t n = host::Call<digsig::kFileRead>(f, out.data(), count);
    out.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    return out;
}
// Finds where the PDF really begins, as other bytes may stand before "%PDF-" within the first
// 1024. Range offsets count from there: with H = 10, offset 500 is read at file position 510.
// Without a marker the result is 0.
std::int64_t Header(FileHandle f) {
    std::string head = ReadAt(f, 0, 1024);
    std::size_t at = head.find("%PDF-");
    return at == std::string::npos ? 0 : static_cast<std::int64_t>(at);
}
std::string Checksum(FileHandle f, std::int64_t H, const std::vector<std::int64_t>& ranges) {
    std::uint64_t h = 1469598103934665603ull;
    // The list holds pairs of start and length. The condition i + 1 < size leaves out a last
    // number that has no partner.
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
        for (unsigned char c : ReadAt(f, H + ranges[i], ranges[i + 1]))
            h = (h ^ c) * 1099511628211ull;
    // 16 hexadecimal digits and the terminator. The zero-padded fixed width matters because
    // Validate reads back exactly 16 characters.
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
    // Returns before allocating, so with the answer 0 the record pointer is left as it was.
    if (gOptions.beginAnswer == 0) return 0;
    *record = host::Call<support::kAllocate>(sizeof(SignRecord));
    return gOptions.beginAnswer;
}
bool PrepareSign(PDDoc doc, void* record, CosObj field, CosObj, SignEntry** entries, std::int32_t* count) {
    auto* rec = static_cast<SignRecord*>(record);
    CosDoc cd = DocCos(doc);
    CosObj v = host::Call<cos::kNewDict>(cd, true, 5);
    Put(v, "Type", Name(cd, "Sig"));
    Put(v, "Filter", Name(cd, "Test.Sig"));
    CosObj ranges = NewArray(cd);
    // The placeholder is [0 9999999999 9999999999 9999999999]. Ten digits per number reserve
    // enough room for the real values, which FinishSign later writes over it in place.
    for (std::int32_t i = 0; i < 4; ++i)
        ArrayPut(ranges, i, Int64(cd, i == 0 ? 0 : 9999999999ll));
    Put(v, "ByteRange", ranges);
    // 32 zero bytes become 64 hexadecimal digits in the file. The checksum later replaces the
    // first 16 of them and the rest stay zero.
    std::string zeros(32, '\0');
    CosObj contents = host::Call<cos::kNewString>(cd, false, zeros.data(), 32);
    host::Call<cos::kStringSetHex>(contents, true);
    Put(v, "Contents", contents);
    Put(field, "V", v);
    if (gOptions.protect) {
        // Read-only protection: no user password, an owner password nobody knows.
        host::Call<pdmodel::kDocSetStandardSecurity>(doc, A("Standard"));
        auto* sec = static_cast<unsigned char*>(host::Call<pdmodel::kDocNewSecurityDataToSave>(doc));
        for (int i = 0; i < 32; ++i)
            sec[kSecurityOffsetOwnerPassword + i] = static_cast<unsigned char>('a' + i % 26);
        // Copies the bytes because the offsets point into a plain byte block, where a direct
        // 32-bit store would depend on alignment.
        auto word = [&](std::size_t at, std::uint32_t v) { std::memcpy(sec + at, &v, 4); };
        word(kSecurityOffsetP, 2901);
        word(kSecurityOffsetKeyLength, 16);
        word(kSecurityOffsetR, 3);
        word(kSecurityOffsetCryptMethod, 2);
        host::Call<pdmodel::kDocSetNewSecurityData>(doc, sec);
        host::Call<support::kFree>(sec);
    }
    // The order is fixed: FinishSign takes entry 0 as the /ByteRange and entry 1 as the /Contents.
    // Offsets and lengths are 0 here, since the places in the file are known only once it has been
    // written. The entries live in the record from BeginSign, so they outlast this call.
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
    std::int64_t F = host::Call<digsig::kFileLength>(f);
    testplugin::Event("entries " + std::to_string(entries[0].offset) + " " + std::to_string(entries[0].length) + " " +
                      std::to_string(entries[1].offset) + " " + std::to_string(entries[1].length) + " header " +
                      std::to_string(H));
    std::int64_t X = entries[1].offset, Xl = entries[1].length;
    // Covers the file except the /Contents value. With H = 0, X = 1000, Xl = 66 and F = 5000 the
    // result is {0, 1000, 1066, 3934}: bytes 0 to 999 and 1066 to the end. H is subtracted because
    // F counts from the start of the file and the offsets from the header.
    std::vector<std::int64_t> ranges{0, X, X + Xl, F - H - (X + Xl)};
    CosDoc cd = DocCos(doc);
    CosObj array = NewArray(cd);
    for (std::int32_t i = 0; i < 4; ++i)
        ArrayPut(array, i, Int64(cd, ranges[static_cast<std::size_t>(i)]));
    // Three more numbers of 15 digits make the array longer than the space reserved in
    // PrepareSign, so that writing it can be refused.
    if (gOptions.overlong)
        for (std::int32_t i = 4; i < 7; ++i)
            ArrayPut(array, i, Int64(cd, 123456789012345ll));
    Put(Get(field, "V"), "ByteRange", array);
    // Set in the handler and tested after the block. When the write is refused, no checksum is
    // written and no "FinishSign" event appears, only the one with the error code.
    bool refused = false;
    HOST_DURING
    host::Call<digsig::kWriteEntry>(f, &entries[0], array);
    HOST_HANDLER
    refused = true;
    testplugin::Event("56 refused " + std::to_string(HOST_ERRORCODE));
    HOST_END_HANDLER
    if (refused) return 1;
    // Must follow the writing of the /ByteRange, because that array lies inside the summed bytes.
    // Writing the checksum afterwards does not change the sum, as /Contents is left out of it.
    std::string sum = Checksum(f, H, ranges);
    // The 1 steps over the opening angle bracket of the hexadecimal string, so the 16 characters
    // land on its first digits.
    SignEntry at{entries[1].obj, H + X + 1, static_cast<std::int64_t>(sum.size())};
    host::Call<digsig::kWriteBytes>(f, &at, sum.data());
    host::Call<digsig::kRefresh>(field, nullptr, 1);
    host::Call<digsig::kDocChanged>(doc);
    testplugin::Event("FinishSign");
    return 1;
}
std::int32_t Validate(PDDoc doc, CosObj field, AVPageView, std::int32_t, std::int32_t, std::int16_t fromHost) {
    FileHandle f = FileOf(doc);
    std::int64_t H = Header(f);
    CosObj r = Get(Get(field, "V"), "ByteRange");
    std::vector<std::int64_t> ranges;
    for (std::int32_t i = 0; i < ArrayLength(r); ++i)
        ranges.push_back(IntValue(host::Call<cos::kArrayGet>(r, i)));
    bool valid = false;
    // A range list with other than four numbers is invalid without any reading; this also keeps
    // ranges[1] within bounds.
    if (ranges.size() == 4) {
        // ranges[1] is the length of the first range and so also the offset where the /Contents
        // value begins. The 1 skips its bracket, matching the position used in FinishSign.
        std::string stored = ReadAt(f, H + ranges[1] + 1, 16);
        valid = stored == Checksum(f, H, ranges);
    }
    // The outcome is kept here under the field's object number, as the return value is 0 either
    // way. GetValidState hands it out later: 3 valid, 2 invalid, and 1 for a field not validated
    // yet.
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

// Static storage starts as zeros, so slots that RegisterHandler does not fill hold null.
unsigned char gRecord[kSigHandlerRecordSize];
const char* const kUiName = "Test signatures";
void SetSlot(std::uint32_t slot, void* proc) {
    // Each slot takes 8 bytes, so the layout assumes 64-bit pointers: slot 3 begins 24 bytes after
    // the base.
    std::memcpy(gRecord + kSigHandlerSlotBase + 8 * slot, &proc, sizeof proc);
}
void RegisterHandler() {
    std::uint64_t size = kSigHandlerRecordSize;
    std::memcpy(gRecord, &size, sizeof size);
    // Stores the pointer to the name, not its characters; that is why the address and size of
    // kUiName itself are passed.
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
    // Comes last so that the host is given a record with its size, name, filter and slots already
    // filled.
    host::Call<digsig::kRegisterHandler>(A(testplugin::kName), gRecord);
}

// ---- the buttons ----
PDDoc ActivePDDoc() {
    AVDoc av = host::Call<view::kGetActiveDoc>();
    return av == nullptr ? nullptr : host::Call<view::kDocGetPDDoc>(av);
}
void SignCommand(void*) {
    PDDoc doc = ActivePDDoc();
    if (doc == nullptr) return;
    // Stays false when an error is raised before the signing returns. A failure then records both
    // "sign failed" with its code and "sign not done".
    bool ok = false;
    HOST_DURING
    CosDoc cd = DocCos(doc);
    PDPage page = host::Call<pdmodel::kDocAcquirePage>(doc, 0);
    FixedRect rect{100 * kFixedOne, 150 * kFixedOne, 300 * kFixedOne, 100 * kFixedOne};
    if (!gOptions.visible) rect = FixedRect{0, 0, 0, 0};
    PDAnnot w = host::Call<pdmodel::kPageAddNewAnnot>(page, -2, A("Widget"), &rect);
    CosObj widget = host::Call<pdmodel::kAnnotGetCos>(w);
    Put(widget, "FT", Name(cd, "Sig"));
    const char* name = "Sig1";
    Put(widget, "T", host::Call<cos::kNewString>(cd, false, name, 4));
    CosObj root = host::Call<cos::kDocGetRoot>(cd);
    CosObj form = Get(root, "AcroForm");
    // A missing form reads as a null object, so one type check covers both an absent entry and one
    // of the wrong kind. /Fields is treated the same way below.
    if (host::Call<cos::kObjGetType>(form) != kCosDict) {
        form = host::Call<cos::kNewDict>(cd, true, 2);
        Put(root, "AcroForm", form);
    }
    CosObj fields = Get(form, "Fields");
    if (host::Call<cos::kObjGetType>(fields) != kCosArray) {
        fields = NewArray(cd);
        Put(form, "Fields", fields);
    }
    // Putting at the current length appends, which keeps the fields already in the form.
    ArrayPut(fields, ArrayLength(fields), widget);
    host::Call<pdmodel::kPageRelease>(page);
    host::Call<digsig::kBeforeSign>(doc);
    ok = host::Call<digsig::kSignField>(doc, widget, A("Test.Sig"));
    HOST_HANDLER
    testplugin::Event("sign failed " + std::to_string(HOST_ERRORCODE));
    HOST_END_HANDLER
    testplugin::Event(ok ? "sign done" : "sign not done");
}
bool Collect(PDDoc doc, CosObj field, void* data) {
    if (host::Call<digsig::kIsSigned>(doc, field)) static_cast<std::vector<CosObj>*>(data)->push_back(field);
    // True lets the enumeration go on, so all fields are visited and not just those up to the
    // first signed one.
    return true;
}
void VerifyCommand(void*) {
    AVDoc av = host::Call<view::kGetActiveDoc>();
    PDDoc doc = ActivePDDoc();
    if (doc == nullptr) return;
    std::vector<CosObj> fields;
    // Gathers the fields first and validates them afterwards, so no validation runs while the host
    // is still enumerating.
    host::Call<digsig::kEnumFields>(doc, &Collect, &fields);
    AVPageView pv = host::Call<view::kDocGetPageView>(av);
    for (CosObj f : fields) {
        auto validate = host::Slot<digsig::kValidate>();
        testplugin::Event("state " + std::to_string(validate(f, pv, 0, 0, 4, 1)));
    }
}
void AddButton(const char* name, ExecuteProc proc) {
    auto toolbar = host::Call<view::kGetToolBar>();
    auto button = host::Call<view::kToolButtonNew>(A(name), nullptr, false, false);
    host::Call<view::kToolButtonSetExecute>(button, proc, nullptr);
    host::Call<view::kToolBarAddButton>(toolbar, button, false, nullptr);
}
} // namespace

bool testplugin::ExportHFTs() {
    Event("export");
    host::Call<support::kNewHFTServer>("TestSigHFT", &Provide, nullptr, nullptr);
    return true;
}
bool testplugin::ImportReplaceAndRegister() {
    Event("import");
    // Works only because the tables are offered in the export step, which the host runs for all
    // plug-ins before the first import. Returning false makes the host report this plug-in's
    // import as failed.
    if (GetHFT("TestStampHFT") == nullptr) {
        Event("missing TestStampHFT");
        return false;
    }
    // A missing DigSigHFT is not an error: the plug-in still loads, just without its signature
    // handler.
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
