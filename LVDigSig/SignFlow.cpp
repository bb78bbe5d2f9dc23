/*
 * Carries one signing through the three calls the host makes. The begin step allocates a parameter
 * record, the prepare step builds the signature dictionary with fixed-width placeholders, and the
 * finish step finds those placeholders in the saved file, hashes the bytes around them, requests a
 * token and writes it in. The parameter record and the tracked document info carry state between
 * the calls, and the stamp created while preparing is fetched again from the data manager when
 * finishing. Errors caught in the last two steps become a failure code in the document info, so
 * that code tells the outcome.
 */
#include "SignFlow.h"

#include "AcrobatDocumentInfo.h"
#include "BinaryTextConverter.h"
#include "ByteRangeHasher.h"
#include "DigSigState.h"
#include "DocumentQueries.h"
#include "DocumentRegistry.h"
#include "DssGenerator.h"
#include "HostCalls.h"
#include "LVDataManager.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "LVPDFTools.h"
#include "LVDateAndTimeFormat.h"
#include "LVTimeZoneInfo.h"
#include "LogDirector.h"
#include "PDFLibraryClient.h"
#include "PDFStampDocumentCreator.h"
#include "PDFStampFigure.h"
#include "PluginTables.h"
#include "SealAppearance.h"
#include "PDFStampDocumentCreatorDTS.h"
#include "SealLayerAccess.h"
#include "TimeStampSignatureFormat.h"
#include "SignDocArray.h"
#include "SignatureFields.h"
#include "StamperEnv.h"
#include "TokenVerifier.h"
#include "VESKO3161TimeStamp.h"
#include "keldorutil.h"
#include "DigSigStrings.h"
#include "FoundationStrings.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

namespace {

using host::CosObj;
using host::PDDoc;

// A replacement takes over the whole visible branch of the prepare step. It must put the
// /ByteRange array in entries[0] and the /Contents string in entries[1], because the finish step
// addresses them by index.
VisibleSealPreparer gVisiblePreparer = nullptr; // null: PrepareVisibleSeal

// The word is copied rather than read through a cast pointer, so the offset need not be aligned.
// Nothing checks the bounds: the caller keeps at + 4 within the record.
std::uint32_t Word(const std::uint8_t* record, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, record + at, sizeof v);
    return v;
}
void PutWord(std::uint8_t* record, std::size_t at, std::uint32_t v) { std::memcpy(record + at, &v, sizeof v); }

// A record of the host that carries Standard security (a zero record means none was set).
bool CarriesSecurity(const std::uint8_t* record) {
    // Null counts as no security, so callers can pass on what a failed host call left them.
    return record != nullptr && Word(record, host::kSecurityOffsetR) != 0;
}

// The file key's length in bytes a snapshot gives: an encrypted file's record carries it in its
// key word, a record installed for the save in its word 532.
int KeyLengthOfSnapshot(const std::uint8_t* record) {
    if (AcrobatDocumentInfo::CryptMethodOfRecord(record) != -1)
        return static_cast<int>(Word(record, host::kSecurityOffsetKeyBytes));
    return static_cast<int>(Word(record, host::kSecurityOffsetKeyLength));
}

// The snapshot the crypt method is read from: the current one with flag 1024, else the new one.
const std::uint8_t* SigningSnapshot(AcrobatDocumentInfo* info) {
    // Null when the chosen snapshot is not held; CryptFlagOf then answers 0.
    if (info->TestFlags(AcrobatDocumentInfo::kWillBeEncrypted))
        return info->HasCurrentSecurityData() ? info->GetCurrentSecurityData() : nullptr;
    return info->HasNewSecurityData() ? info->GetNewSecurityData() : nullptr;
}
int CryptFlagOf(const std::uint8_t* record) {
    // The flag takes the low 16 bits of its word; the upper half is masked off.
    return record == nullptr ? 0 : static_cast<int>(Word(record, host::kSecurityOffsetFlag16) & 0xFFFF);
}

// Asks the stamper through its function table. A missing table, one too short to have the slot and
// an empty slot all give 0, the mode in which the begin step refuses to sign. Mode 3 is the one
// that demands validation material.
std::int32_t StamperMode() {
    const host::Table* t = digsigplugin::State().stamperTable;
    // The slot count is tested before the slot is read, since a shorter table has no such element.
    if (t == nullptr || t->slotCount <= lvstamperhft::kGetMode || t->slots[lvstamperhft::kGetMode] == nullptr) return 0;
    return static_cast<std::int32_t>(
        reinterpret_cast<host::ProcType<lvstamperhft::kGetMode>>(t->slots[lvstamperhft::kGetMode])());
}

bool CoversAnyStamp(const TimeStampArrayEx& stamps) {
    for (int i = 0; i < stamps.GetCount(); ++i)
        if (IsLongTermStamp(stamps.Get(i))) return true;
    return false;
}

// An extension covers some RFC 3161 or document time stamp, and every one holds its validation
// material: an extension over nothing would only be a stamp without the data it promises.
bool CoversOnlyStampsWithMaterial(const TimeStampArrayEx& stamps) {
    // Stamps of other kinds are passed over, so they neither satisfy nor spoil the condition. An
    // empty selection gets through the loop and is then refused by CoversAnyStamp.
    for (int i = 0; i < stamps.GetCount(); ++i) {
        const TimeStamp* stamp = stamps.Get(i);
        if (IsLongTermStamp(stamp) && !HasValidationMaterial(stamp)) return false;
    }
    return CoversAnyStamp(stamps);
}

HWND OwnerOf(PDDoc doc) { return static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc)); }

void Warn(PDDoc doc, UINT id) { digsigplugin::ShowMessage(OwnerOf(doc), id, MB_OK | MB_ICONEXCLAMATION); }

// Writes to the system log if there is one and does nothing else. Callers record the failure code
// in the document info themselves.
void LogFailure(int code) {
    if (SystemLogDirector* log = GetSystemLog())
        log->WriteError(digsigplugin::FormatResourceText(IDS_GENERATE_ERROR).GetString(), code);
}

CosObj Name(host::CosDoc cd, const char* n) { return lvhost::NewName(cd, n); }

// An earlier value is taken out before the new one is put, so a field that already had a /V ends
// with just the new dictionary.
void SetFieldValue(CosObj field, CosObj value) {
    if (lvhost::DictKnown(field, "V")) lvhost::DictRemove(field, "V");
    lvhost::DictPut(field, "V", value);
}

// The moment this source was compiled, not the moment of signing, so signatures made by one build
// carry the same text. The +09:00 is fixed text and does not follow the zone of the build machine.
std::string BuildDate() {
    char text[64];
    std::snprintf(text, sizeof text, "%s %s+09:00", __DATE__, __TIME__);
    return text;
}

// The /PubSec entry of a signature's /Prop_Build: the host's signing component as the writer.
CosObj PubSecBuild(host::CosDoc cd, const std::string& date, std::int32_t revision) {
    CosObj pubSec = lvhost::NewDict(cd);
    lvhost::DictPut(pubSec, "TrustedMode", lvhost::NewBoolean(cd, false));
    lvhost::DictPut(pubSec, "Name", Name(cd, "lumi_VESKO.KAVELMOR.for_Acrobat"));
    lvhost::DictPut(pubSec, "NonEFontNoWarn", lvhost::NewBoolean(cd, true));
    lvhost::DictPut(pubSec, "Date", lvhost::NewString(cd, date.data(), static_cast<std::int32_t>(date.size())));
    lvhost::DictPut(pubSec, "R", lvhost::NewInteger(cd, revision));
    return pubSec;
}

// The /Contents placeholder: 4096 zero bytes written as hexadecimal, filled when the file is saved.
CosObj ZeroedContents(host::CosDoc cd) {
    static char zeros[4096];
    std::memset(zeros, 0, sizeof zeros);
    // The size is settled before the token exists. 4096 bytes become 8192 hex digits, 8194
    // characters with the two delimiters, and the token, with a seal's header before it, has to
    // fit in that. WriteSealImprintInfo relies on this size as well.
    CosObj contents = lvhost::NewString(cd, zeros, sizeof zeros);
    lvhost::MarkHex(contents, true);
    return contents;
}

// The stamp's zone as the settings give it: the zone id, and the minutes and label that zone has
// (a built-in zone its own, the explicit one the manual offset).
LVTimeZoneInfo StoreStampZone(SettingTimeFormat& tf, VESKO3161TimeStamp* stamp) {
    // Zone 1 is used unless the settings choose a zone by its short name. The manual offset is
    // divided by 60 to give minutes, so 32400 becomes 540. Id, minutes and label come from one
    // zone object and therefore agree with one another.
    const int zoneId = tf.GetSetTimeZoneByShortName() ? tf.GetZoneId() : 1;
    const LVTimeZoneInfo zone(zoneId, tf.GetManualOffset() / 60);
    stamp->m_zoneId = zoneId;
    stamp->m_zoneOffsetMinutes = zone.offsetMinutes;
    stamp->m_zoneText = zone.abbreviation;
    return zone;
}

// Builds the dictionary of an invisible document time stamp. It has no /M and no seal data, so its
// single hole is /Contents and two byte ranges are enough. The array and the contents string are
// noted in the parameter record for the finish step.
CosObj WriteDocTimeStampDictionary(PDDoc doc, SignParamsRecord* params, AcrobatDocumentInfo* info,
                                   VESKO3161TimeStamp* stamp) {
    host::CosDoc cd = lvhost::DocCosDoc(doc);
    CosObj dict = lvhost::NewDict(cd, true);
    lvhost::DictPut(dict, "Type", Name(cd, "DocTimeStamp"));
    lvhost::DictPut(dict, "SubFilter", Name(cd, "ETSI.RFC3161"));
    lvhost::DictPut(dict, "Filter", Name(cd, "lumi_VESKO.KAVELMOR"));
    lvhost::DictPut(dict, "V", lvhost::NewInteger(cd, 0));
    StoreStampZone(info->GetEnvironment().GetTimeFormat(), stamp);
    const std::string date = BuildDate();
    CosObj build = lvhost::NewDict(cd);
    lvhost::DictPut(build, "PubSec", PubSecBuild(cd, date, 131104));
    CosObj filter = lvhost::NewDict(cd);
    lvhost::DictPut(filter, "Name", Name(cd, "lumi_VESKO.KAVELMOR"));
    lvhost::DictPut(filter, "R", lvhost::NewInteger(cd, 301));
    lvhost::DictPut(filter, "Date", lvhost::NewString(cd, date.data(), static_cast<std::int32_t>(date.size())));
    lvhost::DictPut(build, "Filter", filter);
    lvhost::DictPut(dict, "Prop_Build", build);
    CosObj contents = ZeroedContents(cd);
    lvhost::DictPut(dict, "Contents", contents);
    CosObj ranges = lvhost::NewArray(cd);
    // Placeholder for two ranges of offset and length. The real numbers are written over this text
    // in the saved file, so the ten digits of 2147483647 reserve the room for them.
    // PlaceSignedRanges refuses an array whose count is not twice the number of ranges, here 4 for
    // 2.
    const std::int64_t values[4] = {0, 2147483647, 2147483647, 2147483647};
    for (int i = 0; i < 4; ++i)
        lvhost::ArrayPut(ranges, i, lvhost::NewInteger64(cd, values[i]));
    lvhost::DictPut(dict, "ByteRange", ranges);
    // The order is fixed: index 0 is /ByteRange and index 1 is /Contents. The finish step reads
    // the offsets and lengths of these entries by index.
    params->entries[0].obj = ranges;
    params->entries[1].obj = contents;
    return dict;
}

// The /M placeholder's form: 1 literal, 2 hexadecimal, 0 not written.
int DatePlaceholderForm(PDDoc doc, AcrobatDocumentInfo* info) {
    // Decides before the save how /M will look in the file. The host's current security record is
    // asked first, then the new one, and the first that carries security decides. In a document
    // that will not be encrypted the date is a plain literal string.
    if (!info->WillBeEncrypted()) return 1;
    std::uint8_t record[host::kSecurityRecordSize] = {};
    bool found = false;
    // A getter that raises counts as having no record. A record that was returned is freed here
    // whether or not it carries security, so the loop keeps just its own copy.
    for (auto read :
         {&host::Slot<host::pdmodel::kDocGetSecurityData>, &host::Slot<host::pdmodel::kDocNewSecurityData>}) {
        void* rec = nullptr;
        HOST_DURING
        rec = read()(doc);
        HOST_HANDLER
        rec = nullptr;
        HOST_END_HANDLER
        if (rec == nullptr) continue;
        const bool carries = CarriesSecurity(static_cast<const std::uint8_t*>(rec));
        if (carries) std::memcpy(record, rec, sizeof record);
        host::Call<host::support::kFree>(rec);
        if (carries) {
            found = true;
            break;
        }
    }
    // The protection for the read-only setting is installed after the dictionary has been written,
    // so neither record shows it yet. The setting therefore stands in for it and selects the
    // hexadecimal form; without the setting no /M is written.
    if (!found) return info->GetEnvironment().GetReadOnly() ? 2 : 0;
    const int method = AcrobatDocumentInfo::CryptMethodOfSnapshot(record);
    const int flag = CryptFlagOf(record);
    // CollectSealByteRanges repeats this test to know in which form to look for the date in the
    // saved file. The two must be changed together, or the value will not be found.
    return (method == 0 || method == 2 || ((method == 6 || method == 7) && flag == 0)) ? 2 : 1;
}

// The seal's corner on the page: the placed figure's, else the widget's own.
void SealCorner(AcrobatDocumentInfo* info, CosObj widget, host::Fixed& x, host::Fixed& y) {
    if (PDFStampFigure* figure = info->GetStampFigure()) {
        std::int32_t corner[2] = {};
        figure->GetAnnotCorner(corner);
        x = corner[0], y = corner[1];
        return;
    }
    host::FixedRect rect{};
    host::PDAnnotGetRect(lvhost::AnnotFromCos(widget), &rect);
    x = rect.left, y = rect.top;
}

// Builds the dictionary of a visible seal: fixed texts, a dummy date, /ImprintInfo describing the
// seal, the zone, and placeholders for four byte ranges and the contents. What is known before the
// save goes into the stamp's m_imprintInfo now; WriteSealImprintInfo fills in the rest.
CosObj WriteSignatureDictionary(PDDoc doc, SignParamsRecord* params, CosObj widget, AcrobatDocumentInfo* info,
                                VESKO3161TimeStamp* stamp) {
    host::CosDoc cd = lvhost::DocCosDoc(doc);
    StamperEnvWindows& env = info->GetEnvironment();
    SettingTimeFormat& tf = env.GetTimeFormat();
    SettingSealFace& face = env.GetSealFace();
    CosObj dict = lvhost::NewDict(cd, true);
    lvhost::DictPut(dict, "Type", Name(cd, "Sig"));
    // The lengths here and on /Reason are counted by hand, 22 and 24 characters, and have to
    // follow a change of the text.
    lvhost::DictPut(dict, "Name", lvhost::NewString(cd, "lumivane KAVELMOR 3161", 22));
    lvhost::DictPut(dict, "Reason", lvhost::NewString(cd, "VESKO Time Stamp Service", 24));
    // The date is a dummy; its length is what counts. With an offset the text has 23 characters,
    // with Z it has 17, and CollectSealByteRanges looks for exactly these lengths.
    const std::string m = tf.GetZoneOffset() != 0 ? "D:19990101010000+09'00'" : "D:19990101010000Z";
    const int form = DatePlaceholderForm(doc, info);
    if (form != 0) {
        CosObj date = lvhost::NewString(cd, m.data(), static_cast<std::int32_t>(m.size()));
        if (form == 2) lvhost::MarkHex(date, true);
        lvhost::DictPut(dict, "M", date);
    }
    lvhost::DictPut(dict, "Filter", Name(cd, "lumi_VESKO.KAVELMOR"));

    const LVTimeZoneInfo zone = StoreStampZone(tf, stamp);
    std::int32_t* v = stamp->m_imprintInfo;
    std::fill(v, v + lvsig::kImprintInfoCount, 0);
    // Seal kind 0 gives 3 and other kinds give 2. Both differ from 1, so StampSignedRanges hashes
    // the seal layer along with the ranges.
    v[0] = face.GetFaceType() == 0 ? 3 : 2;
    // 1 is an opaque seal, 2 a transparent one and 3 a semi-transparent one. The semi-transparent
    // setting has no effect unless the seal is transparent.
    v[1] = !face.GetTransparent() ? 1 : face.GetSemiTransparent() ? 3 : 2;
    host::Fixed X = 0, Y = 0;
    SealCorner(info, widget, X, Y);
    host::FixedRect crop{};
    int rotation = 0;
    // The rotation and crop box come from the page shown in the document's view. Without a view or
    // page both stay zero, and the corner is converted with those values.
    if (host::AVDoc view = host::Call<host::view::kDocFromPDDoc>(doc)) {
        host::AVPageView pageView = host::Call<host::view::kDocGetPageView>(view);
        host::PDPage page = pageView != nullptr ? host::Call<host::view::kPageViewGetPage>(pageView) : nullptr;
        if (page != nullptr) {
            rotation = lvhost::PageRotation(page);
            host::Call<host::pdmodel::kPageGetBox>(page, host::AtomFromString("CropBox"), &crop);
        }
    }
    std::int32_t x = 0, y = 0;
    ComputeSealPagePosition(X, Y, rotation, crop, static_cast<int>(face.GetFaceType()), x, y);
    // A seal reaching past the left or top edge of the crop box is recorded at 0, so the array
    // holds no negative position.
    v[2] = x < 0 ? 0 : x;
    v[3] = y < 0 ? 0 : y;
    v[4] = 3;
    v[5] = 1;
    // These are known once the file is saved: the layer's object number (7) and generation (8),
    // the date slot (10), the time slot (13) and the end slot (15). The largest 32-bit value keeps
    // ten digits free for each, as the array is later overwritten in place.
    v[7] = v[8] = v[10] = v[13] = v[15] = 2147483647;
    // The current time is formatted for the length of the text alone. The lengths in 11 and 14
    // belong to the slots in 10 and 13, and both pairs go to the hash of the seal layer.
    const std::int64_t now = LVTimeUtil::GetAdjustedNow();
    std::string text;
    v[9] = tf.GetDateFormatNo();
    LVDateAndTimeFormat::FormatDate(now, 0, tf.GetDateFormatNo(), text);
    v[11] = static_cast<std::int32_t>(text.size());
    v[12] = tf.GetTimeFormatNo();
    LVDateAndTimeFormat::FormatTime(now, 0, tf.GetTimeFormatNo(), text);
    v[14] = static_cast<std::int32_t>(text.size());
    const char* label = tf.GetZoneLabel();
    v[16] = label != nullptr ? static_cast<std::int32_t>(std::strlen(label)) : 0;

    CosObj imprint = lvhost::NewArray(cd);
    for (std::size_t i = 0; i < lvsig::kImprintInfoCount; ++i)
        lvhost::ArrayPut(imprint, static_cast<std::int32_t>(i), lvhost::NewInteger(cd, v[i]));
    lvhost::DictPut(dict, "ImprintInfo", imprint);
    lvhost::DictPut(dict, "TimeStampFlags", lvhost::NewInteger(cd, 0));
    CosObj zoneInfo = lvhost::NewArray(cd);
    lvhost::ArrayPut(zoneInfo, 0, lvhost::NewInteger(cd, stamp->m_zoneId));
    lvhost::ArrayPut(zoneInfo, 1, lvhost::NewInteger(cd, zone.offsetMinutes));
    lvhost::ArrayPut(
        zoneInfo, 2,
        lvhost::NewString(cd, zone.abbreviation, static_cast<std::int32_t>(std::strlen(zone.abbreviation))));
    lvhost::DictPut(dict, "TimeZoneInfo", zoneInfo);

    const std::string date = BuildDate();
    CosObj build = lvhost::NewDict(cd);
    lvhost::DictPut(build, "PubSec", PubSecBuild(cd, date, 301));
    lvhost::DictPut(build, "Filter", Name(cd, "lumi_VESKO.KAVELMOR"));
    lvhost::DictPut(dict, "Prop_Build", build);
    CosObj contents = ZeroedContents(cd);
    lvhost::DictPut(dict, "Contents", contents);
    CosObj ranges = lvhost::NewArray(cd);
    // Eight numbers for four ranges: a seal has three holes, namely /Contents, /M and the layer's
    // data. The first number is 0 and the others reserve ten digits each.
    for (int i = 0; i < 8; ++i)
        lvhost::ArrayPut(ranges, i, lvhost::NewInteger64(cd, i == 0 ? 0 : 2147483647));
    lvhost::DictPut(dict, "ByteRange", ranges);
    params->entries[0].obj = ranges;
    params->entries[1].obj = contents;
    return dict;
}

// The visible seal: the /Sig dictionary, the field's value, the seal size and the appearance.
void PrepareVisibleSeal(PDDoc doc, SignParamsRecord* params, CosObj field, CosObj widget, AcrobatDocumentInfo* info) {
    LVDataManager* data = LVDataManager::GetInstance();
    auto* stamp = data != nullptr ? dynamic_cast<VESKO3161TimeStamp*>(data->GetLastTimeStamp()) : nullptr;
    if (stamp == nullptr) host::Raise(0);
    CosObj dict = WriteSignatureDictionary(doc, params, widget, info, stamp);
    if (lvhost::IsNull(dict)) host::Raise(0);
    SetFieldValue(field, dict);
    host::PDAnnot annot = lvhost::AnnotFromCos(widget);
    if (host::Call<host::pdmodel::kAnnotIsValid>(annot)) {
        const UINT type = info->GetEnvironment().GetSealFace().GetFaceType();
        if (type > 1) throw LVException(-1, 0, "seal kind", __FILE__, __LINE__);
        // Width and height in points: 205 by 26 for kind 0, 70 by 70 for kind 1. On a page turned
        // by 90 or 270 degrees they change places, so a kind 0 seal becomes 26 by 205.
        // ComputeSealPagePosition holds the same sizes and must follow a change here.
        double w = type == 0 ? 205 : 70, h = type == 0 ? 26 : 70;
        if (host::AVDoc view = host::Call<host::view::kDocFromPDDoc>(doc)) {
            host::AVPageView pageView = host::Call<host::view::kDocGetPageView>(view);
            host::PDPage page = pageView != nullptr ? host::Call<host::view::kPageViewGetPage>(pageView) : nullptr;
            const int rotation = page != nullptr ? lvhost::PageRotation(page) : 0;
            if (rotation == 90 || rotation == 270) std::swap(w, h);
        }
        auto toFixed = host::Slot<host::support::kDoubleToFixed>();
        params->sealWidth = toFixed(w);
        params->sealHeight = toFixed(h);
    }
    // The parameter record passed here already holds the seal size; it stays zero if the
    // annotation was not valid.
    InstallSealAppearance(doc, dict, widget, params);
    host::CosDoc cd = lvhost::DocCosDoc(doc);
    if (lvhost::DictKnown(field, "F")) lvhost::DictRemove(field, "F");
    // In the PDF annotation flags 4 is Print, so the seal also appears on paper.
    lvhost::DictPut(field, "F", lvhost::NewInteger(cd, 4));
    if (lvhost::DictKnown(field, "DA")) lvhost::DictRemove(field, "DA");
    if (lvhost::DictKnown(field, "MK")) lvhost::DictRemove(field, "MK");
}

// The owner password nobody knows: Standard security, RC4-128 (R3, P 2901) or, for old readers,
// 40-bit (R2, P -236); the document then opens without a password but cannot be changed.
void ApplyReadOnlyProtection(PDDoc doc, const std::uint8_t* newSecurity, AcrobatDocumentInfo* info) {
    void* record = nullptr;
    bool installed = false;
    HOST_DURING
    host::Call<host::pdmodel::kDocPermRequest>(doc, CosObj{}, 9, nullptr);
    if (CarriesSecurity(newSecurity)) {
        info->SetKeyLength(KeyLengthOfSnapshot(newSecurity));
        lvhost::DocSetFlags(doc, 2);
    } else {
        host::Call<host::pdmodel::kDocSetStandardSecurity>(doc, host::AtomFromString("Standard"));
        // The host supplies the record to fill once the Standard handler is set. The fields are
        // completed first and the record is then handed back through kDocSetNewSecurityData;
        // changes made after that call would not be part of what was handed over.
        record = host::Call<host::pdmodel::kDocNewSecurityDataToSave>(doc);
        auto* r = static_cast<std::uint8_t*>(record);
        std::uint8_t owner[32];
        // Without random bytes nothing is installed: the raise leaves through the handler below
        // before the record is handed back to the host.
        if (!FillRandomNonZero(owner, sizeof owner)) host::Raise(host::kErrGeneral);
        std::memcpy(r + host::kSecurityOffsetOwnerPassword, owner, sizeof owner);
        const bool old =
            digsigplugin::State().settings != nullptr && digsigplugin::State().settings->GetAction().GetAcro4Compati();
        // In the PDF permission bits 8 is modify, 32 annotate and 1024 assemble. 2901 is 2048 +
        // 512 + 256 + 64 + 16 + 4 + 1, so those three are clear while printing (4) and copying
        // (16) are granted. The low byte of -236 is 20, which is 16 + 4, so modify and annotate
        // are clear there too.
        PutWord(r, host::kSecurityOffsetP, old ? static_cast<std::uint32_t>(-236) : 2901u);
        // Key length in bytes: 5 is 40 bits and 16 is 128 bits. It has to agree with the revision
        // written below, 2 or 3.
        const int keyLength = old ? 5 : 16;
        PutWord(r, host::kSecurityOffsetKeyLength, static_cast<std::uint32_t>(keyLength));
        PutWord(r, host::kSecurityOffsetR, old ? 2u : 3u);
        PutWord(r, host::kSecurityOffsetCryptMethod, 1u); // RC4
        info->SetKeyLength(keyLength);
        host::Call<host::pdmodel::kDocSetNewSecurityData>(doc, record);
        // The document is not yet encrypted with this password, so StorePassword could not check
        // it: it is cached as the owner password of the security just installed.
        info->CacheInstalledOwnerPassword(owner, sizeof owner);
        info->SetNewSecurityData(record);
        std::memset(owner, 0, sizeof owner);
        installed = true;
        lvhost::DocSetFlags(doc, 2);
    }
    HOST_HANDLER
    const std::string text = host::GetErrorString(HOST_ERRORCODE);
    // Showing the alert may raise as well, so it has a handler of its own; without it the error
    // would skip the clean-up below.
    HOST_DURING
    host::Call<host::view::kAlert>(text.c_str());
    HOST_HANDLER
    HOST_END_HANDLER
    HOST_END_HANDLER(void) installed;
    // Reached after success and after a host error alike. The 32 bytes of the owner password are
    // cleared before the host's memory is given back.
    if (record != nullptr) {
        std::memset(static_cast<std::uint8_t*>(record) + host::kSecurityOffsetOwnerPassword, 0, 32);
        HOST_DURING
        host::Call<host::support::kFree>(record);
        HOST_HANDLER
        HOST_END_HANDLER
    }
}

// The request function that StampSignedRanges gives to RequestTokenWithRetries. Over HTTP it sets
// the user and sends an RFC 3161 request with the whole connection; otherwise just the address is
// used, so the time limit and parent window in the target have no effect. The caller takes a
// result of 1 as success.
int DefaultTokenRequest(bool http, const KELDORConnection& target, const DigestRecord& digest,
                        TimeStampTokenBuffer& buffer) {
    if (http) {
        TimeStampRequest request{};
        request.digest = digest;
        request.option1 = 1;
        request.option2 = 1;
        KELDORUser user{};
        user.kind = 1;
        KELDORSetUser(&user);
        return KELDORHTTP3161CreateTimeStampToken(&target, &request, &buffer);
    }
    return KELDORUCreateTimeStampToken(nullptr, target.url, &digest, &buffer);
}

// Asks until a password is accepted or the user cancels; the number of tries is not limited. The
// buffer is cleared before each try, so a shorter entry cannot keep the tail of a longer one. On
// success `out` holds the accepted password as a terminated text, and the caller wipes it.
bool AskDocumentOpenPassword(PDDoc doc, char* out, std::size_t size) {
    Warn(doc, IDS_SECURITY_MUST_BE_OFF_TO_GENERATE_IN_DOC);
    for (;;) {
        std::memset(out, 0, size);
        if (!host::Call<host::view::kDocDoPassword>(doc, 1, out)) return false;
        if (lvts::IsPasswordAccepted(doc, out, static_cast<int>(std::strlen(out)))) return true;
        Warn(doc, IDS_PASSWORD_INCORRECT);
    }
}

// What a visible stamp's ranges found of its seal layer.
struct SealLayerSlots {
    CosObj layer{};
    std::string data; // the layer's decoded data in the open document
    // The three positions are those LocateSealTextSlots finds in the layer's data. They are
    // written to /ImprintInfo at 10, 13 and 15.
    int dateSlot = 0;
    int timeSlot = 0;
    int end = 0;
    // Names the layer by the saved file's own number and generation. A layer number of 0 means it
    // was not found and stops the signing.
    SigFieldFileInfo fileInfo{};
};

// Turns a failed condition into the one exception PlaceSignedRanges expects. The line it reports
// is the one in here, so the log does not show which check failed.
void Need(bool condition) {
    if (!condition) throw LVException(kSignErrNotFound, 0, "seal layout", __FILE__, __LINE__);
}

// The four ranges of a visible stamp: everything but the /Contents and /M values and the seal
// layer's data (`seal.fileInfo` already read from the file). Raises LVException 2012 when a value
// or the layer cannot be found.
void CollectSealByteRanges(PDDoc doc, SignParamsRecord* params, AcrobatDocumentInfo* info, host::FileHandle file,
                           std::int64_t header, std::int64_t fileLength, int method, int cryptFlag,
                           LVByteRangeArray& ranges, SealLayerSlots& seal) {
    // Positions of the entries count from the PDF header, not from the start of the file. Reads
    // from the file therefore add `header`, while the stream offset and the file length, which
    // count from the start, have it subtracted.
    const std::int64_t x = params->entries[1].offset, xl = params->entries[1].length;
    lvts::HostFileWindow window(file);
    char after[500] = {};
    // One byte fewer than the buffer holds is read, so the text stays terminated. The /M value
    // must lie within these 499 bytes after /Contents.
    const std::int64_t got = window.ReadAt(header + x + xl, reinterpret_cast<std::uint8_t*>(after), 499);
    Need(got >= 1);
    SettingTimeFormat& tf = info->GetEnvironment().GetTimeFormat();
    // The lengths of the two dummy dates WriteSignatureDictionary writes, with an offset and with
    // Z.
    const int textLength = tf.GetZoneOffset() != 0 ? 23 : 17;
    const bool aes = method == 6 || method == 7;
    const bool hex = info->WillBeEncrypted() && (method == 0 || method == 2 || (aes && cryptFlag == 0));
    std::int64_t at = 0, dateLength = 0;
    Need(LocateDateValueIn(after, static_cast<std::size_t>(got), hex, aes, textLength, at, dateLength));
    // After "/M " the hole starts at the string itself: the writer replaces it whole, and a hole
    // that began at the blank would leave the old closing delimiter behind a new one.
    if (after[at] == ' ') ++at;
    const std::int64_t m = at + x + xl;

    lvsig::GetSealLayerStream(params->widget, seal.layer);
    Need(lvhost::CosType(seal.layer) == host::kCosStream);
    // A full save may number the file's objects otherwise than the host's: the file is asked by
    // the file's number of the layer, the host by its own.
    const std::int32_t number = lvhost::ObjNum(seal.layer);
    Need(seal.fileInfo.layerNumber != 0);
    const int fileNumber = static_cast<int>(seal.fileInfo.layerNumber);
    const int generation = static_cast<int>(seal.fileInfo.layerGeneration);
    CosObj declared = lvhost::DictGet(lvhost::StreamDict(seal.layer), "Length");
    // Without a stored /Length the data's own size is what the file holds.
    std::int64_t layerLength = lvhost::CosType(declared) == host::kCosInteger ? lvhost::IntegerValue(declared)
                                                                              : lvhost::StreamLength(seal.layer);
    info->AddStreamObjectNumber(seal.fileInfo.layerNumber, number);
    const std::uint64_t dataOffset = lvts::GetStreamOffsetInFile(doc, fileNumber, generation);
    Need(dataOffset != 0);
    seal.data = lvhost::StreamDecodedData(seal.layer);
    if (aes && cryptFlag == 0) {
        int n = 0;
        // Encrypted with AES, the data takes more room than its plain length n: a 16-byte initial
        // vector and padding up to the next full block. For n = 100 this is (6 + 2) * 16 = 128,
        // for n = 96 also 128, since a full block is then added. The larger of this and the length
        // found above is used, so the hole does not end too early.
        if (lvts::GetStreamLength(doc, info->QueryPasswords(), fileNumber, generation, n) == 1)
            layerLength = std::max<std::int64_t>(layerLength, (n / 16 + 2) * 16);
    }
    char area[801] = {};
    // The buffer is one byte longer than the copy and filled with zeros, so the text is
    // terminated. The date and time slots have to lie within the first 800 bytes of the layer.
    std::memcpy(area, seal.data.data(), std::min<std::size_t>(800, seal.data.size()));
    lvsig::LocateSealTextSlots(area, info->GetEnvironment().GetSealFace().GetFaceType() == 0 ? 0 : 1,
                               tf.GetZoneOffset(), tf.GetDateFormatNo(), tf.GetTimeFormatNo(), seal.dateSlot,
                               seal.timeSlot, seal.end);

    const std::int64_t ls = static_cast<std::int64_t>(dataOffset) - header, le = ls + layerLength;
    const std::int64_t me = m + dateLength, xe = x + xl, e = fileLength - header;
    // The layer has to lie wholly before or wholly behind both other holes, and the date and
    // contents must end within the file. A layer between /M and /Contents is refused, which leaves
    // the four arrangements below.
    Need(layerLength > 0 && (le <= std::min(m, x) || ls >= std::max(me, xe)) && xe <= e && me <= e);
    const bool layerFirst = ls < x, dateFirst = m < x;
    // The rows are ordered by what follows the range, not by place in the file: row 0 ends at the
    // date, row 1 at /Contents, row 2 at the end of the file and row 3 at the layer. With the
    // layer at 1000 to 1500, /Contents at 5000 to 13194, the date at 13300 to 13323 and the end at
    // 20000, they are 13194-13300, 1500-5000, 13323-20000 and 0-1000. This order also goes into
    // /ByteRange.
    std::int64_t r[4][2];
    if (layerFirst && dateFirst) {
        std::int64_t v[4][2] = {{le, m}, {me, x}, {xe, e}, {0, ls}};
        std::memcpy(r, v, sizeof r);
    } else if (layerFirst) {
        std::int64_t v[4][2] = {{xe, m}, {le, x}, {me, e}, {0, ls}};
        std::memcpy(r, v, sizeof r);
    } else if (dateFirst) {
        std::int64_t v[4][2] = {{0, m}, {me, x}, {le, e}, {xe, ls}};
        std::memcpy(r, v, sizeof r);
    } else {
        std::int64_t v[4][2] = {{xe, m}, {0, x}, {le, e}, {me, ls}};
        std::memcpy(r, v, sizeof r);
    }
    ranges.RemoveAll();
    for (auto& range : r) {
        // Two holes that touch leave an empty range, which is accepted; holes that overlap give a
        // negative length and are refused. The start and end pairs become offset and length here.
        Need(range[1] >= range[0]);
        ranges.Add(HashByteRange(range[0], range[1] - range[0]));
    }
}

// After /ByteRange: the seal values of /ImprintInfo (layer object, date, time and end slots),
// written over the array's placeholder in the saved file. Raises LVException 2012 when the array
// is not where the dictionary puts it.
void WriteSealImprintInfo(PDDoc doc, SignParamsRecord* params, host::FileHandle file, std::int64_t header,
                          VESKO3161TimeStamp* stamp, const SealLayerSlots& seal) {
    // The search starts beyond the /Contents text, whose placeholder alone takes 8194 characters,
    // since the 999 bytes read could not reach across it. A change to the placeholder's size must
    // be carried into this distance.
    const std::int64_t from = params->entries[0].offset + params->entries[0].length + 8230;
    char buffer[1000] = {};
    lvts::HostFileWindow window(file);
    const std::int64_t got = window.ReadAt(header + from, reinterpret_cast<std::uint8_t*>(buffer), 999);
    std::int64_t start = 0, length = 0;
    Need(got > 0 && LocateImprintInfoArray(buffer, static_cast<std::size_t>(got), start, length));
    // Entry 0 is reused and from here on points at /ImprintInfo. The /ByteRange array must
    // therefore have been written before this function is called, as PlaceSignedRanges does.
    params->entries[0].offset = from + start;
    params->entries[0].length = length;
    // The values are stored in the stamp as well as in the file. StampSignedRanges passes 10 and
    // 13 from there to the hash, so this has to run before it.
    std::int32_t* v = stamp->m_imprintInfo;
    v[7] = static_cast<std::int32_t>(seal.fileInfo.layerNumber);
    v[8] = static_cast<std::int32_t>(seal.fileInfo.layerGeneration);
    v[10] = seal.dateSlot;
    v[13] = seal.timeSlot;
    v[15] = seal.end;
    host::CosDoc cd = lvhost::DocCosDoc(doc);
    CosObj array = lvhost::NewArray(cd);
    for (std::size_t i = 0; i < lvsig::kImprintInfoCount; ++i)
        lvhost::ArrayPut(array, static_cast<std::int32_t>(i), lvhost::NewInteger(cd, v[i]));
    host::Call<host::digsig::kWriteEntry>(file, &params->entries[0], array);
}

// Carries a failure code out of a host error block in PlaceSignedRanges. Code 109 stands for a
// host error and is not logged.
struct Abort {
    int code;
};

} // namespace

// Null brings back PrepareVisibleSeal.
void SetVisibleSealPreparer(VisibleSealPreparer preparer) { gVisiblePreparer = preparer; }

// ---- dates and positions ----
void GetCurrentDateRecord(DateRecord& out, std::uint32_t time) {
    const std::time_t t = time == 0 ? std::time(nullptr) : static_cast<std::time_t>(time);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return;
    // The C library counts years from 1900, so 124 becomes 2024. A value of 1000 or more is taken
    // as a full year already.
    out.year = static_cast<std::int16_t>(local.tm_year < 1000 ? local.tm_year + 1900 : local.tm_year);
    out.month = static_cast<std::int16_t>(local.tm_mon + 1);
    out.day = static_cast<std::int16_t>(local.tm_mday);
    out.hour = static_cast<std::int16_t>(local.tm_hour);
    out.minute = static_cast<std::int16_t>(local.tm_min);
    out.second = static_cast<std::int16_t>(local.tm_sec);
    out.milliseconds = 0;
    out.weekday = static_cast<std::int16_t>(local.tm_wday);
    // Seconds east of UTC become half hours: 32400 / 60 / 30 = 18 for +09:00. The division drops a
    // remainder smaller than half an hour.
    out.offsetHalfHours = static_cast<std::int16_t>(local.tm_gmtoff / 60 / 30);
}

// Format 1 is a readable date with dots and colons; other values give the PDF date form that
// starts with D:. The zone is added to both in the same way.
std::string FormatDateRecord(const DateRecord& r, int format) {
    char text[64];
    if (format == 1) {
        std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d:%02d ", r.year, r.month, r.day, r.hour, r.minute,
                      r.second);
    } else {
        std::snprintf(text, sizeof text, "%s%04d%02d%02d%02d%02d%02d", "D:", r.year, r.month, r.day, r.hour, r.minute,
                      r.second);
    }
    std::string out = text;
    if (r.offsetHalfHours == 0) {
        out += "Z";
    } else if (r.offsetHalfHours > -48) {
        const int minutes = r.offsetHalfHours * 30;
        const int m = minutes < 0 ? -minutes : minutes;
        std::snprintf(text, sizeof text, "%c%02d'%02d'", minutes < 0 ? '-' : '+', m / 60, m % 60);
        out += text;
    }
    return out;
}

// Turns the seal's corner in page coordinates into its distance from the left and top edges of the
// crop box as the page is displayed, in whole points. PDF counts upwards from the bottom, so
// without rotation a top of 842 and a Y of 800 give 42. An unknown rotation leaves the corner
// unconverted.
void ComputeSealPagePosition(host::Fixed X, host::Fixed Y, int rotation, const host::FixedRect& crop, int faceType,
                             std::int32_t& x, std::int32_t& y) {
    // Sizes in 16.16 fixed point, where one point is 65536. The arithmetic is done in 64 bits
    // because differences of 32-bit coordinates could overflow. A kind other than 0 and 1 counts
    // as having no size.
    const std::int64_t w = (faceType == 0 ? 205 : faceType == 1 ? 70 : 0) * std::int64_t{65536};
    const std::int64_t h = (faceType == 0 ? 26 : faceType == 1 ? 70 : 0) * std::int64_t{65536};
    std::int64_t vx = X, vy = Y;
    switch (rotation) {
    case 0:
        vx = X - std::int64_t{crop.left}, vy = std::int64_t{crop.top} - Y;
        break;
    case 90:
        // Turned by 90 degrees, the page's bottom edge is shown at the left. The seal's width then
        // runs along Y, so a Y of 300 above a bottom of 0 gives 300 - 205 = 95 for a kind 0 seal.
        vx = Y - std::int64_t{crop.bottom} - w, vy = X - std::int64_t{crop.left};
        break;
    case 180:
        vx = crop.right - w - X, vy = Y - std::int64_t{crop.bottom} - h;
        break;
    case 270:
        vx = std::int64_t{crop.top} - Y, vy = crop.right - h - X;
        break;
    default:
        break;
    }
    // Adding half a point before the shift rounds to the nearest point: 10.5 is 688128, plus 32768
    // is 720896, and shifted by 16 that is 11.
    x = static_cast<std::int32_t>((vx + 32768) >> 16);
    y = static_cast<std::int32_t>((vy + 32768) >> 16);
}

// Reads the /M text of the field's value, at most 32 characters, and gives its atom as a key for
// the signing list. Without a value dictionary or a date string, or when the host raises, it is
// the atom of an empty text.
host::Atom GetFieldDateAtom(CosObj field) {
    std::string text;
    HOST_DURING
    CosObj v = lvhost::DictGet(field, "V");
    if (lvhost::CosType(v) == host::kCosDict) {
        CosObj m = lvhost::DictGet(v, "M");
        if (lvhost::CosType(m) == host::kCosString) text = lvhost::StringValue(m).substr(0, 32);
    }
    HOST_HANDLER
    text.clear();
    HOST_END_HANDLER
    return host::AtomFromString(text.c_str());
}

// The atom is cut to 16 bits just as in the record's keyAtom, so the same text gives the same key.
// A key that is not in the list yields null, which free() accepts.
void ForgetSignParams(PDDoc doc, host::Atom key) {
    SignDocArray* list = SignDocArrayOf(doc);
    if (list == nullptr) return;
    // The list's values are plain memory (see SignDocArray).
    std::free(list->RemoveByKey(static_cast<std::uint16_t>(key)));
}

// Fills the buffer from its end, drawing a byte again while it is zero, so the values 1 to 255
// stay equally likely. When the generator fails it answers false and the buffer is partly filled;
// the contents must then not be used.
bool FillRandomNonZero(std::uint8_t* buffer, std::size_t length) {
    for (std::size_t i = length; i-- > 0;) {
        do {
            if (RAND_bytes(buffer + i, 1) != 1) return false;
        } while (buffer[i] == 0);
    }
    return true;
}

// ---- the three procedures ----
std::int32_t SigHandlerBeginSign(PDDoc doc, const std::int32_t* size, void** out, void*, CosObj) {
    std::int32_t result = 0;
    digsigplugin::RunGuarded([&] {
        if (doc == nullptr || out == nullptr) return;
        host::AVDoc view = host::Call<host::view::kDocFromPDDoc>(doc);
        if (view == nullptr || host::Call<host::view::kDocIsExternal>(view)) {
            Warn(doc, IDS_EXTERNAL_APPLICATION);
            return;
        }
        AcrobatDocumentInfo* info = GetTrackedDocumentInfo(doc, true);
        // A width or height other than zero asks for a visible seal. No size, or one of zero by
        // zero, means an invisible document time stamp.
        const bool visible = size != nullptr && (size[0] != 0 || size[1] != 0);
        info->GetEnvironment().GetSealFace().SetVisible(visible);
        // Clears the code of an earlier signing, so that a code found later belongs to this one.
        info->SetFailureCode(0);
        if (StamperMode() == 0) {
            Warn(doc, IDS_FIRST_RUN_HOW_TO_GENERATE);
            return;
        }
        if (LVDataManager::GetInstance() == nullptr) return;
        auto* record = static_cast<SignParamsRecord*>(host::Call<host::support::kAllocate>(sizeof(SignParamsRecord)));
        if (record == nullptr) return;
        // The later steps rely on a zeroed record: fields they do not set, such as the seal size
        // of an invisible stamp, read as 0.
        std::memset(static_cast<void*>(record), 0, sizeof *record);
        DateRecord now{};
        GetCurrentDateRecord(now, 0);
        // The key is the atom of the current local time as a PDF date, shortened to 16 bits.
        record->keyAtom = static_cast<std::uint16_t>(host::AtomFromString(FormatDateRecord(now, 0).c_str()));
        *out = record;
        result = info->GetEnvironment().GetSaveOverWrite() ? 1 : 2;
    });
    return result;
}

namespace {

// The document's current security record and the one its save will install, read from the host
// into the record; answers whether the new one carries security, copied into `newSecurity`.
bool RecordSecurityData(PDDoc doc, AcrobatDocumentInfo* info, std::uint8_t (&newSecurity)[host::kSecurityRecordSize]) {
    // If the host raises, the record stays null and is stored as such, which replaces a snapshot
    // from an earlier signing.
    void* current = nullptr;
    HOST_DURING
    current = host::Call<host::pdmodel::kDocGetSecurityData>(doc);
    HOST_HANDLER
    HOST_END_HANDLER
    info->SetCurrentSecurityData(current);
    // The contents writer keys its strings with the document's own key length.
    if (AcrobatDocumentInfo::CryptMethodOfRecord(static_cast<const std::uint8_t*>(current)) != -1)
        info->SetKeyLength(KeyLengthOfSnapshot(static_cast<const std::uint8_t*>(current)));
    if (current != nullptr) host::Call<host::support::kFree>(current);

    void* next = nullptr;
    HOST_DURING
    next = host::Call<host::pdmodel::kDocNewSecurityData>(doc);
    HOST_HANDLER
    HOST_END_HANDLER
    const auto* bytes = static_cast<const std::uint8_t*>(next);
    // A record without security is noted as none rather than as a record of zeros. `newSecurity`
    // is then left as the caller initialised it, and the answer tells whether it may be used.
    const bool carries = CarriesSecurity(bytes);
    if (carries) std::memcpy(newSecurity, bytes, sizeof newSecurity);
    info->SetNewSecurityData(carries ? next : nullptr);
    if (next != nullptr) host::Call<host::support::kFree>(next);
    return carries;
}

// A document time stamp's field: the validation material an extension needs first (without all
// of it the extension cannot be made, and failing here keeps the host from saving), then its
// dictionary as the field's value, hidden and without appearance characteristics of its own.
void PrepareDocTimeStampField(PDDoc doc, SignParamsRecord* params, CosObj field, AcrobatDocumentInfo* info,
                              VESKO3161TimeStamp* stamp) {
    // A selection without a long-term stamp passes this check, as there is nothing to collect
    // material for. The finish step refuses it in PlaceSignedRanges.
    if (StamperMode() == 3 && CoversAnyStamp(info->GetSelectedTimeStamps()) &&
        !GenerateDSSForExtension(doc, info->GetSelectedTimeStamps()))
        throw LVException(kSignErrNoMaterial, 0, "no validation material", __FILE__, __LINE__);
    host::Call<host::pdmodel::kDocWillTimeStamp>(doc, 7);
    CosObj dict = WriteDocTimeStampDictionary(doc, params, info, stamp);
    SetFieldValue(field, dict);
    host::CosDoc cd = lvhost::DocCosDoc(doc);
    if (lvhost::DictKnown(field, "F")) lvhost::DictRemove(field, "F");
    // 132 is 128 + 4, in the PDF annotation flags Locked and Print.
    lvhost::DictPut(field, "F", lvhost::NewInteger(cd, 132));
    if (lvhost::DictKnown(field, "DA")) lvhost::DictRemove(field, "DA");
    if (lvhost::DictKnown(field, "MK")) lvhost::DictRemove(field, "MK");
    lvhost::DictPut(field, "MK", lvhost::NewDict(cd));
}

} // namespace

// Second step, before the host saves. It fills the parameter record and hands the host a pointer
// to the two entries inside it, so the record has to outlive the save. True is returned when the
// field, the protection and the layer updates were all set up without an error reaching this
// function.
bool SigHandlerPrepareSign(PDDoc doc, void* recordPtr, CosObj field, CosObj widget, host::SignEntry** entries,
                           std::int32_t* count) {
    bool result = false;
    digsigplugin::RunGuarded([&] {
        auto* params = static_cast<SignParamsRecord*>(recordPtr);
        if (params == nullptr || entries == nullptr || count == nullptr) return;
        AcrobatDocumentInfo* info = GetTrackedDocumentInfo(doc, true);
        info->SetFlags(AcrobatDocumentInfo::kSignaturePrepared);
        std::uint8_t newSecurity[host::kSecurityRecordSize] = {};
        // The security records are read before the protection is applied, because
        // ApplyReadOnlyProtection has to know whether the document already brings security for the
        // save.
        const bool hasNew = RecordSecurityData(doc, info, newSecurity);
        *entries = params->entries;
        *count = 2;
        params->doc = doc;
        params->widget = widget;
        params->field = field;
        params->minusOne = -1;
        params->one = 1;
        int code = 0;
        bool hostError = false;
        // Two kinds of error meet here: host errors, caught by the inner block, and the handler's
        // own exceptions, caught outside it. They are just noted, and dealt with after both blocks
        // have been left.
        try {
            HOST_DURING
            params->nullObject = host::CosNewNull();
            auto* stamp = new VESKO3161TimeStamp;
            stamp->SetWidget(lvhost::AnnotFromCos(widget));
            // The stamp is handed to the data manager at once, since PrepareVisibleSeal and the
            // finish step fetch it from there.
            LVDataManager::GetInstance()->SetLastTimeStamp(stamp);
            // A seal needs both the visible setting and a widget with a visible rectangle;
            // otherwise the field becomes a document time stamp.
            if (info->GetEnvironment().GetSealFace().GetVisible() && HasVisibleRect(widget, nullptr, nullptr)) {
                (gVisiblePreparer != nullptr ? gVisiblePreparer : &PrepareVisibleSeal)(doc, params, field, widget,
                                                                                       info);
            } else {
                PrepareDocTimeStampField(doc, params, field, info, stamp);
            }
            if (info->WillBeEncrypted()) ApplyReadOnlyProtection(doc, hasNew ? newSecurity : nullptr, info);
            // First half of the layer updates; the finish step writes their streams once the file
            // is saved.
            for (SealLayerUpdate& u : info->GetFieldEntries())
                u.SetLayerObject();
            result = true;
            HOST_HANDLER
            hostError = true;
            HOST_END_HANDLER
        } catch (const LVException& e) {
            code = e.GetCode();
        }
        if (hostError) {
            info->SetFailureCode(109);
            // A record kept for this field's date would outlive a signing that never happened.
            ForgetSignParams(doc, GetFieldDateAtom(field));
        } else if (code != 0) {
            LogFailure(code);
            info->SetFailureCode(code);
        }
    });
    return result;
}

namespace {

// The saved file must be readable with the passwords the record knows, or with one the user
// types; false when the user gives none.
bool ReadableWithKnownPasswords(PDDoc doc, AcrobatDocumentInfo* info) {
    std::uint8_t password[32] = {};
    int length = sizeof password;
    bool known = info->GetUserPassword(password, length);
    // An owner password is kept when no user password can be (AES-256), whatever the snapshot says.
    if (!known || length == 0) {
        length = sizeof password;
        known = info->GetOwnerPassword(password, length);
    }
    if (!known) length = 0;
    // The password is tested even when it came from the record, because the saved file may be
    // protected differently from the document that was opened.
    if (!lvts::IsPasswordAccepted(doc, password, length)) {
        char typed[128] = {};
        if (!AskDocumentOpenPassword(doc, typed, sizeof typed)) {
            std::memset(password, 0, sizeof password);
            return false;
        }
        // The password the user typed was accepted, so it is kept in the record, and the typed
        // copy is wiped.
        info->StorePassword(typed, static_cast<int>(std::strlen(typed)));
        std::memset(typed, 0, sizeof typed);
    }
    std::memset(password, 0, sizeof password);
    return true;
}

// Where a signing's bytes lie in the saved file.
struct SignPlace {
    host::FileHandle file = nullptr;
    // Where the PDF header starts in the file, negative when it is not found. Ranges and entry
    // offsets count from here.
    std::int64_t header = 0;
    LVByteRangeArray ranges;
    SealLayerSlots seal;
};

// The signed ranges found in the saved file and written into its /ByteRange (and, for a seal,
// its /ImprintInfo); false, with the failure in the record, when they cannot be.
bool PlaceSignedRanges(PDDoc doc, CosObj field, SignParamsRecord* params, const host::SignEntry* entries,
                       AcrobatDocumentInfo* info, VESKO3161TimeStamp* stamp, bool visible, int method, int cryptFlag,
                       SignPlace& place) {
    host::FileHandle& file = place.file;
    std::int64_t& header = place.header;
    LVByteRangeArray& ranges = place.ranges;
    SealLayerSlots& seal = place.seal;
    try {
        if (stamp == nullptr) throw LVException(109, 0, "no time stamp", __FILE__, __LINE__);
        stamp->SetSignatureField(field);
        // Unlike the check in the prepare step, this one also fails when no long-term stamp is
        // selected, and it looks at the material the stamps hold now.
        if (!visible && StamperMode() == 3 && !CoversOnlyStampsWithMaterial(info->GetSelectedTimeStamps()))
            throw LVException(kSignErrNoMaterial, 0, "no validation material", __FILE__, __LINE__);
        bool ok = false;
        HOST_DURING
        file = host::PDDocGetFile(doc);
        header = lvts::GetPDFHeaderOffset(doc);
        const std::int64_t fileLength = lvhost::DigSigFileLength(file);
        // Also notes the file's number of the field, which the check after signing asks by.
        lvts::GetLatestSignatureFieldInfo(doc, field, seal.fileInfo);
        // For a seal the ranges leave out three holes, for a document time stamp just /Contents. A
        // host error in this block leaves `ok` false and is reported as a byte range failure,
        // while a missing seal part keeps its own code.
        if (header >= 0 && visible) {
            CollectSealByteRanges(doc, params, info, file, header, fileLength, method, cryptFlag, ranges, seal);
            ok = true;
        } else {
            ok = header >= 0 &&
                 CollectDocTimeStampByteRanges(entries[1].offset, entries[1].length, fileLength, header, ranges);
        }
        HOST_HANDLER
        HOST_END_HANDLER
        if (!ok) throw LVException(kSignErrByteRange, 0, "byte ranges", __FILE__, __LINE__);
        bool written = false;
        HOST_DURING
        CosObj v = lvhost::DictGet(field, "V");
        if (lvhost::CosType(v) != host::kCosDict) host::Raise(0);
        CosObj array = lvhost::DictGet(v, "ByteRange");
        // The placeholder must have room for exactly these ranges: 4 numbers for 2 ranges, 8 for
        // 4. Range i goes to positions 2i and 2i + 1, so range 3 fills 6 and 7.
        if (lvhost::CosType(array) == host::kCosArray &&
            lvhost::ArrayLength(array) == 2 * static_cast<std::int32_t>(ranges.size())) {
            host::CosDoc cd = lvhost::DocCosDoc(doc);
            for (std::size_t i = 0; i < ranges.size(); ++i) {
                lvhost::ArrayPut(array, static_cast<std::int32_t>(2 * i),
                                 lvhost::NewInteger64(cd, ranges[i].GetOffset()));
                lvhost::ArrayPut(array, static_cast<std::int32_t>(2 * i + 1),
                                 lvhost::NewInteger64(cd, ranges[i].GetLength()));
            }
            host::Call<host::digsig::kWriteEntry>(file, &params->entries[0], array);
            // Follows the write of /ByteRange, because it points entry 0 at another array.
            if (visible) WriteSealImprintInfo(doc, params, file, header, stamp, seal);
            written = true;
        } else {
            throw Abort{kSignErrByteRange};
        }
        HOST_HANDLER
        throw Abort{109};
        HOST_END_HANDLER(void) written;
    } catch (const LVException& e) {
        LogFailure(e.GetCode());
        info->SetFailureCode(e.GetCode());
        return false;
    } catch (const Abort& a) {
        if (a.code != 109) LogFailure(a.code);
        info->SetFailureCode(a.code);
        return false;
    }
    return true;
}

// Whether the saved file reads and its field's /Contents (hex text; a seal's puts a header before
// the token) holds the token just written. A write that went astray must not count as a made
// stamp: the rollback then puts the user's file back.
bool SavedFieldHoldsToken(PDDoc doc, AcrobatDocumentInfo* info, CosObj field, const VESKO3161TimeStamp& stamp) {
    if (stamp.GetToken() == nullptr || stamp.GetTokenLength() <= 0) return false;
    std::string contents;
    try {
        // The field is asked for by its number in the saved file, which a full save may have
        // changed; GetLatestSignatureFieldInfo noted it while the ranges were placed.
        const int read = lvts::GetSignatureContents(
            doc, info->QueryPasswords(), info->MapFieldObjectNumber(static_cast<std::uint32_t>(lvhost::ObjNum(field))),
            lvhost::ObjGen(field), contents);
        if (read != lv::kOk) return false;
    } catch (...) {
        return false; // the file no longer reads
    }
    // Hex digits in the file may be of either case, so they are raised before the comparison. The
    // token is searched for rather than compared whole, because a header may precede it and the
    // rest of the placeholder follows it.
    std::transform(contents.begin(), contents.end(), contents.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return contents.find(lvhex::Encode(stamp.GetToken(), static_cast<std::size_t>(stamp.GetTokenLength()))) !=
           std::string::npos;
}

// A token written: the stamp is the newest, the record is read anew, the widget redrawn and the
// record marked as stamped.
void MarkStampMade(PDDoc doc, SignParamsRecord* params, AcrobatDocumentInfo* info, LVDataManager* data,
                   VESKO3161TimeStamp* stamp) {
    data->SetLastTimeStamp(stamp);
    info->SetLoaded(false);
    info->SetWasDirty(false);
    host::AVPageView pageView = nullptr;
    if (host::AVDoc view = host::Call<host::view::kDocFromPDDoc>(doc))
        pageView = host::Call<host::view::kDocGetPageView>(view);
    host::Call<host::digsig::kRefresh>(params->widget, pageView, 1);
    // Set last, after SavedFieldHoldsToken has read the token back from the file.
    info->SetFlags(AcrobatDocumentInfo::kStampMade);
}

// The digest of the placed ranges, the token for it, checked, and the token written into the
// saved file; a failure is left in the record.
void StampSignedRanges(PDDoc doc, SignParamsRecord* params, AcrobatDocumentInfo* info, VESKO3161TimeStamp* stamp,
                       LVDataManager* data, CosObj field, bool visible, int method, int cryptFlag, SignPlace& place) {
    const std::int64_t header = place.header;
    LVByteRangeArray& ranges = place.ranges;
    SealLayerSlots& seal = place.seal;
    int failure = 0;
    bool hostError = false;
    try {
        HOST_DURING
        DigestRecord digest{};
        // A digest of bytes that could not all be read must never be stamped.
        const std::int32_t* imprint = stamp->m_imprintInfo;
        // For a seal the digest also covers the layer's data from the open document, together with
        // the position and length of the date text (10, 11) and of the time text (13, 14). A first
        // value of 1 would take the plain way; WriteSignatureDictionary sets 2 or 3.
        const bool hashed =
            visible && imprint[0] != 1
                ? lvts::HashDocumentRangesAndSealLayer(
                      doc, header, ranges, KELDOR_HASH_SHA512, seal.data, static_cast<std::uint32_t>(imprint[10]),
                      static_cast<std::uint32_t>(imprint[11]), static_cast<std::uint32_t>(imprint[13]),
                      static_cast<std::uint32_t>(imprint[14]), digest)
                : lvts::HashDocumentRanges(doc, header, ranges, KELDOR_HASH_SHA512, digest);
        if (!hashed) throw LVException(kSignErrHashFailed, 0, "the signed bytes cannot be hashed", __FILE__, __LINE__);
        TimeStampTokenBuffer& buffer = GetTokenBuffer();
        KELDORConnection target{};
        std::snprintf(target.url, sizeof target.url, "%s", info->GetEnvironment().GetAction().GetTSServer());
        target.timeoutMs = 0;
        target.parent = OwnerOf(doc);
        const int result = RequestTokenWithRetries(
            &DefaultTokenRequest, info->GetEnvironment().GetAction().GetProtocol(), target, digest, buffer);
        if (result == 1900) KELDORFreeMemory(&buffer);
        // Just 1 is success. Other results are translated into the handler's own failure codes.
        if (result != 1) throw LVException(TokenFailureCode(result), 0, "token request", __FILE__, __LINE__);
        const TimeStampToken token{buffer.data, buffer.length};
        ProxySettings proxy = InteractiveProxy(doc);
        // The token is checked against the digest before a byte of it reaches the file, so one
        // that does not match leaves the placeholder as it is.
        const int status = KELDORUPRVVerifyTimeStampTokenByPolicy(&token, &digest, &digest, GetVerificationCRLCache(),
                                                                  15000, &proxy, 2);
        // Adding 30000 sets check failures apart from the other codes: a status of 5 is recorded
        // as 30005.
        if (status != lv::kStatusValid) throw LVException(status + 30000, 0, "token check", __FILE__, __LINE__);
        stamp->SetToken(buffer.data, buffer.length);
        // The token, and for a seal /M and the seal's texts, each in its hole of the saved file.
        const lvhost::FileWriteRecord contents{params->entries[1].obj, params->entries[1].offset,
                                               params->entries[1].length};
        std::unique_ptr<PDFStampDocumentCreator> creator;
        if (visible) {
            creator =
                std::make_unique<PDFStampDocumentCreator>(doc, info, stamp, field, &contents, &ranges, &seal.fileInfo);
        } else {
            creator = std::make_unique<PDFStampDocumentCreatorDTS>(doc, info, stamp, field, &contents, &ranges, method,
                                                                   cryptFlag);
        }
        // A written signature does not count yet. The file is read back first, and the stamp is
        // marked as made when the token is found there.
        if (!creator->WriteSignature()) {
            // The creator has logged and shown its failure; the rollback puts the file back.
            info->SetFailureCode(creator->GetFailureCode());
        } else if (!SavedFieldHoldsToken(doc, info, field, *stamp)) {
            LogFailure(kSignErrNotFound);
            info->SetFailureCode(kSignErrNotFound);
        } else {
            MarkStampMade(doc, params, info, data, stamp);
        }
        // The host is told of the change after a failed write too, since the file may have been
        // altered by then.
        host::Call<host::digsig::kDocChanged>(doc);
        HOST_HANDLER
        hostError = true;
        HOST_END_HANDLER
    } catch (const LVException& e) {
        failure = e.GetCode();
    }
    if (hostError) {
        info->SetFailureCode(109);
    } else if (failure != 0) {
        LogFailure(failure);
        info->SetFailureCode(failure);
    }
}

} // namespace

// Third step, after the host has saved. The answer is 1 whatever happens; success shows in the
// flag kStampMade and a recorded failure in the failure code of the document info.
std::int32_t SigHandlerFinishSign(PDDoc doc, void* recordPtr, CosObj field, void*, host::SignEntry* entries) {
    digsigplugin::RunGuarded([&] {
        auto* params = static_cast<SignParamsRecord*>(recordPtr);
        if (params == nullptr || entries == nullptr) return;
        AcrobatDocumentInfo* info = GetTrackedDocumentInfo(doc, true);
        info->SetFlags(AcrobatDocumentInfo::kSigning);
        info->SaveSecurityDataSnapshot();
        for (SealLayerUpdate& u : info->GetFieldEntries())
            u.WriteLayerStream(lvhost::DocCosDoc(doc));
        // The following steps read the saved file, so a password that opens it must be known
        // first. If the user gives none, nothing is placed or stamped.
        if (!ReadableWithKnownPasswords(doc, info)) return;

        LVDataManager* data = LVDataManager::GetInstance();
        auto* stamp = data == nullptr ? nullptr : dynamic_cast<VESKO3161TimeStamp*>(data->GetLastTimeStamp());
        const std::uint8_t* snapshot = SigningSnapshot(info);
        // Method and flag are taken from one snapshot, so they describe the same encryption. They
        // decide how the date is looked for and how large an encrypted layer is.
        const int method = AcrobatDocumentInfo::CryptMethodOfSnapshot(snapshot);
        const int cryptFlag = CryptFlagOf(snapshot);
        const bool visible = info->GetEnvironment().GetSealFace().GetVisible();
        SignPlace place;
        // On failure the code is already in the record. Without placed ranges there is nothing to
        // hash, so no token is requested.
        if (!PlaceSignedRanges(doc, field, params, entries, info, stamp, visible, method, cryptFlag, place)) return;
        StampSignedRanges(doc, params, info, stamp, data, field, visible, method, cryptFlag, place);
    });
    return 1;
}
