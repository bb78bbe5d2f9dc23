/*
 * Shows a verification result on a seal by exchanging the "n1" and "n3" entries in the resources
 * of its inner form. UpdateResultMark stores the result in the field's stamp, and the apply
 * function for that kind of stamp finds the resources, remembers the original layers and puts in
 * the chosen picture. The remembered layers live in one map shared by every document, which also
 * lets a save take the marks off and put them back. TakeMarksOff and PutMarksBack therefore belong
 * in pairs around the write, and ForgetSavedLayers at the end of a document's life.
 */
#include "ResultMarks.h"

#include "AcrobatDocumentInfo.h"
#include "DocTimeStamp.h"
#include "DocumentRegistry.h"
#include "HostCalls.h"
#include "LVPDFTools.h"
#include "LVResultCodes.h"
#include "PDFTimeStampInfo.h"
#include "PluginEntry.h"
#include "VESKO3161TimeStamp.h"
#include "VerifyState.h"

#include <map>
#include <tuple>

namespace {

using host::CosObj;
using host::PDDoc;

// "n1" and "n3" are the seal's own objects and stay as first read, while "x" is renewed at each
// mark. The marked objects mean something only while "off" is true.
struct SavedLayers {
    CosObj n1;
    CosObj n3;
    // While a save writes the document: the seal's resources and the marks taken off them.
    CosObj x{};
    CosObj marked1{};
    CosObj marked3{};
    bool off = false;
};
using FieldKey = std::tuple<PDDoc, std::int32_t, std::int32_t>;
// The key holds the document handle, so entries left behind would match any later document given
// the same handle.
std::map<FieldKey, SavedLayers>& Saved() {
    static std::map<FieldKey, SavedLayers> saved;
    return saved;
}

// The "FRM" form's XObject resources of the stamp's seal, or a null object.
CosObj LayerResources(const TimeStamp& stamp) {
    CosObj at = lvhost::AnnotCos(stamp.GetWidget());
    if (lvhost::CosType(at) != host::kCosDict) return host::CosNewNull();
    at = lvhost::DictGet(at, "AP");
    if (lvhost::CosType(at) != host::kCosDict) return host::CosNewNull();
    // Walks from the normal appearance through the outer form to the inner "FRM" form. Forms are
    // streams, so a stream is accepted on the way, but the end must be a dictionary because
    // entries are replaced in it.
    for (const char* key : {"N", "Resources", "XObject", "FRM", "Resources", "XObject"}) {
        at = lvhost::DictGet(at, key);
        const host::CosType type = lvhost::CosType(at);
        if (type != host::kCosDict && type != host::kCosStream) return host::CosNewNull();
    }
    return lvhost::CosType(at) == host::kCosDict ? at : host::CosNewNull();
}

FieldKey KeyOf(PDDoc doc, const TimeStamp& stamp) {
    const CosObj field = stamp.GetSignatureField();
    return {doc, lvhost::ObjNum(field), lvhost::ObjGen(field)};
}

// The seal's own layers, saved at its first mark.
const SavedLayers* SaveLayersOnce(PDDoc doc, const TimeStamp& stamp, CosObj x) {
    // try_emplace adds an entry only for a new key. On later calls the seal may already show a
    // result picture, and reading its layers again would record that picture as the original.
    auto [it, added] = Saved().try_emplace(KeyOf(doc, stamp));
    if (added) it->second = SavedLayers{lvhost::DictGet(x, "n1"), lvhost::DictGet(x, "n3")};
    it->second.x = x;
    return &it->second;
}

// Each picture sets both entries, so a change from valid to invalid also puts the seal's own "n1"
// back and two results never show together. The name is used only for the three result pictures.
void PutPicture(PDDoc doc, CosObj x, const SavedLayers& saved, ResultPicture picture, const std::string& name) {
    switch (picture) {
    case ResultPicture::Restore:
        lvhost::DictPut(x, "n1", saved.n1);
        lvhost::DictPut(x, "n3", saved.n3);
        break;
    case ResultPicture::Valid:
    case ResultPicture::Edited:
        lvhost::DictPut(x, "n1", LVPDFTools::CreateFormFromResourcePdf(lvhost::DocCosDoc(doc), name.c_str()));
        lvhost::DictPut(x, "n3", saved.n3);
        break;
    case ResultPicture::Invalid:
        lvhost::DictPut(x, "n1", saved.n1);
        lvhost::DictPut(x, "n3", LVPDFTools::CreateFormFromResourcePdf(lvhost::DocCosDoc(doc), name.c_str()));
        break;
    case ResultPicture::Unchanged:
        break;
    }
}

bool IsExtended(int s) { return s == lv::kStatusValid || s == lv::kStatusValidExtended; }

} // namespace

bool IsFullyConfirmed(const VerifyResult& r) {
    return r.validity == 1 && r.revocation == lv::kCheckNotRevoked && r.chain == lv::kCheckChainVerified;
}

// An undetermined revocation counts against the certificate only when neither a missing root nor
// an expired certificate explains it. With the root not found it is let through here, and
// ChooseResultPicture then answers Edited.
bool TsaCheckMakesInvalid(const VerifyResult& r) {
    return r.revocation == lv::kStatusRevoked ||
           (r.revocation == lv::kStatusRevocationUnknown && r.chain != lv::kCheckRootNotFound &&
            r.validity != lv::kStatusCertExpired) ||
           r.chain == lv::kStatusCertInvalid || r.chain == lv::kStatusNotTrusted;
}

ResultPicture ChooseResultPicture(const VerifyResult& r) {
    const int s = r.status;
    if (s == lv::kStatusNotVerified) return ResultPicture::Restore;
    if (s == lv::kStatusTokenAltered) return ResultPicture::Invalid;
    // Must come before the next test, which also takes these two statuses but can only answer
    // Invalid or Edited. An edited document thus never gets Valid, however well its certificate
    // was confirmed.
    if (IsExtended(s) && IsFullyConfirmed(r)) return ResultPicture::Valid;
    if (IsExtended(s) || s == lv::kStatusDocumentEdited || s == lv::kStatusEditedExtended ||
        s == lv::kStatusExtensionUnconfirmed || s == kStatusModifiedInMemory)
        return TsaCheckMakesInvalid(r) ? ResultPicture::Invalid : ResultPicture::Edited;
    return ResultPicture::Unchanged;
}

std::string ResultImageName(int sealKind, ResultPicture picture) {
    const std::string prefix = sealKind == 3 ? "TYPE3_" : "TYPE2_";
    switch (picture) {
    case ResultPicture::Valid:
        return prefix + "RESULT_VALID_PDF";
    case ResultPicture::Edited:
        return prefix + "RESULT_EDIT_PDF";
    case ResultPicture::Invalid:
        return prefix + "RESULT_INVALID_PDF";
    default:
        return std::string();
    }
}

void ApplyResultImage(PDDoc doc, TimeStamp* stamp) {
    auto* s = dynamic_cast<VESKO3161TimeStamp*>(stamp);
    if (s == nullptr) return;
    const int kind = s->m_imprintInfo[0];
    // A seal this plug-in does not know cannot have been verified.
    if (kind < 1 || kind > 3) s->m_verifyResult.status = lv::kStatusTokenAltered;
    const CosObj x = LayerResources(*s);
    if (lvhost::CosType(x) != host::kCosDict) return;
    const SavedLayers* saved = SaveLayersOnce(doc, *s, x);
    const ResultPicture picture = ChooseResultPicture(s->m_verifyResult);
    PutPicture(doc, x, *saved, picture, ResultImageName(kind, picture));
}

// Chooses by the status of the document, not by the stamp's own result. Status 3 on face 0 gives
// "ORG_TYPE3_RESULT_VALID_PDF", and status 2 on face 1 gives "ORG_TYPE2_RESULT_INVALID_PDF".
void ApplyLegacyResultImage(PDDoc doc, PDFTimeStampInfo* stamp) {
    if (stamp == nullptr) return;
    const CosObj x = LayerResources(*stamp);
    if (lvhost::CosType(x) != host::kCosDict) return;
    const SavedLayers* saved = SaveLayersOnce(doc, *stamp, x);
    AcrobatDocumentInfo* record = GetTrackedDocumentInfo(doc, true);
    const int face = stamp->GetFaceType();
    const std::string faceName = face == 0 ? "ORG_TYPE3_" : "ORG_TYPE2_";
    switch (GetDocumentStatus(doc)) {
    case 1:
    case 4:
        PutPicture(doc, x, *saved, ResultPicture::Restore, "");
        break;
    case 2:
    case 3: {
        // Only faces 0 and 1 have result pictures; for another face the record is flagged and the
        // seal stays as it is.
        if (face != 0 && face != 1) {
            record->SetFlags(kFlagSealCannotShowResult);
            break;
        }
        const bool valid = GetDocumentStatus(doc) == 3;
        PutPicture(doc, x, *saved, valid ? ResultPicture::Valid : ResultPicture::Invalid,
                   faceName + (valid ? "RESULT_VALID_PDF" : "RESULT_INVALID_PDF"));
        break;
    }
    default:
        break;
    }
}

void UpdateResultMark(PDDoc doc, CosObj field, CosObj annotation, const VerifyResult* result) {
    if (result == nullptr) return;
    AcrobatDocumentInfo* record = GetTrackedDocumentInfo(doc, true);
    // Read before anything changes, so that the marks can be made without altering the document's
    // flags.
    const std::int32_t flags = lvhost::DocFlags(doc);
    TimeStamp* stamp = record->FindTimeStampByField(field);
    if (auto* legacy = dynamic_cast<PDFTimeStampInfo*>(stamp)) {
        // Has to precede ApplyLegacyResultImage, which reads the document status to pick its
        // picture.
        SetDocumentStatus(doc, result->status);
        // An unchanged result skips the new picture and the redraw notice.
        if (legacy->GetVerifyResult() == result->status) return;
        legacy->SetVerifyResult(result->status);
        ApplyLegacyResultImage(doc, legacy);
    } else if (auto* own = dynamic_cast<VESKO3161TimeStamp*>(stamp)) {
        own->m_verifyResult = *result;
        ApplyResultImage(doc, own);
    } else if (auto* dts = dynamic_cast<DocTimeStamp*>(stamp)) {
        // No picture is applied for this kind of stamp; the result is only stored.
        dts->m_verifyResult = *result;
    }
    if (lvhost::CosType(annotation) != host::kCosNull) {
        const host::PDAnnot annot = host::Call<host::pdmodel::kAnnotFromCos>(annotation);
        if (host::Call<host::pdmodel::kAnnotIsValid>(annot))
            host::Call<host::pdmodel::kAnnotNotifyChanged>(annot, host::AtomFromString("AP"), 0);
    }
    lvhost::DocClearOrSetFlags(doc, 1);
    // The flags go back after the last change and after the redraw notice, so that neither leaves
    // a trace in them.
    lvhost::DocSetFlags(doc, flags);
}

void UpdateResultMarkFromStatus(PDDoc doc, CosObj field, CosObj annotation, const std::int32_t status[4]) {
    // The four numbers fill the members of VerifyResult in their declared order, so the caller's
    // array must follow it.
    const VerifyResult result{status[0], status[1], status[2], status[3]};
    UpdateResultMark(doc, field, annotation, &result);
}

void ForgetSavedLayers(PDDoc doc) {
    // erase answers the next entry, so the loop never steps on from an erased one.
    for (auto it = Saved().begin(); it != Saved().end();)
        it = std::get<0>(it->first) == doc ? Saved().erase(it) : std::next(it);
}

void TakeMarksOff(PDDoc doc) {
    const std::int32_t flags = lvhost::DocFlags(doc);
    for (auto& [key, saved] : Saved()) {
        // An entry already off is skipped; a second call would otherwise record the seal's own
        // layers as the marks and lose the real ones.
        if (std::get<0>(key) != doc || saved.off || lvhost::CosType(saved.x) != host::kCosDict) continue;
        const CosObj n1 = lvhost::DictGet(saved.x, "n1"), n3 = lvhost::DictGet(saved.x, "n3");
        // A seal that shows its own layers has no mark to take off, and PutMarksBack will pass
        // over it as well.
        if (lvhost::CosEqual(n1, saved.n1) && lvhost::CosEqual(n3, saved.n3)) continue;
        saved.marked1 = n1;
        saved.marked3 = n3;
        lvhost::DictPut(saved.x, "n1", saved.n1);
        lvhost::DictPut(saved.x, "n3", saved.n3);
        saved.off = true;
    }
    lvhost::DocSetFlags(doc, flags);
}

void PutMarksBack(PDDoc doc) {
    const std::int32_t flags = lvhost::DocFlags(doc);
    for (auto& [key, saved] : Saved()) {
        // Only what TakeMarksOff changed is put back, so a call without it changes no seal.
        if (std::get<0>(key) != doc || !saved.off) continue;
        saved.off = false;
        if (lvhost::CosType(saved.x) != host::kCosDict) continue;
        lvhost::DictPut(saved.x, "n1", saved.marked1);
        lvhost::DictPut(saved.x, "n3", saved.marked3);
    }
    lvhost::DocSetFlags(doc, flags);
}
