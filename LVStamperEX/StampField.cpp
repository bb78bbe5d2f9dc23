/*
 * Builds the signature field of a time stamp straight in the document's Cos objects. Reading and
 * writing are kept apart: the name search and the first test only look at /AcroForm /Fields, and
 * missing containers are made only when the field is about to be appended. The new field and its
 * widget are one dictionary, so the same object hangs on the page and in the field list.
 */
#include "StampField.h"

#include "AcrobatDocumentInfo.h"
#include "HostCalls.h"

#include <cstdio>
#include <vector>

namespace {

// The longest candidate has 32 characters (22 of fixed text and up to 10 digits), so a cut at 49
// bytes cannot make a longer /T equal to one.
constexpr std::size_t kNameCompareLength = 49;

// The catalogue's /AcroForm /Fields: null when there is none (or no /AcroForm dictionary).
host::CosObj ExistingFields(host::PDDoc doc) {
    host::CosObj form = lvhost::DictGet(lvhost::DocRoot(doc), "AcroForm");
    if (lvhost::CosType(form) != host::kCosDict) return host::CosNewNull();
    return lvhost::DictGet(form, "Fields");
}

// /Fields of the catalogue's /AcroForm, made (direct) with the dictionary when missing.
host::CosObj FieldsForAppend(host::PDDoc doc) {
    host::CosDoc cosDoc = lvhost::DocCosDoc(doc);
    host::CosObj root = lvhost::DocRoot(doc);
    host::CosObj form = lvhost::DictGet(root, "AcroForm");
    // An /AcroForm of another type is replaced as well as a missing one, in step with
    // ExistingFields, which reports both as having no fields.
    if (lvhost::CosType(form) != host::kCosDict) {
        form = lvhost::NewDict(cosDoc);
        lvhost::DictPut(root, "AcroForm", form);
    }
    host::CosObj fields = lvhost::DictGet(form, "Fields");
    if (lvhost::IsNull(fields)) {
        fields = lvhost::NewArray(cosDoc);
        lvhost::DictPut(form, "Fields", fields);
    }
    return fields;
}

} // namespace

std::string MakeStampFieldName(host::PDDoc doc) {
    std::vector<std::string> taken;
    host::CosObj fields = ExistingFields(doc);
    if (lvhost::CosType(fields) == host::kCosArray) {
        const std::int32_t n = lvhost::ArrayLength(fields);
        for (std::int32_t i = 0; i < n; ++i) {
            host::CosObj field = lvhost::ArrayGet(fields, i);
            if (lvhost::CosType(field) != host::kCosDict) continue;
            host::CosObj title = lvhost::DictGet(field, "T");
            if (lvhost::CosType(title) != host::kCosString) continue;
            taken.push_back(lvhost::StringValue(title).substr(0, kNameCompareLength));
        }
    }
    // Gaps are filled first: with _1 and _3 taken the answer is _2.
    for (unsigned n = 1;; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "lumivane KAVELMOR3161_%u", n);
        bool used = false;
        for (const std::string& t : taken)
            used = used || t == name;
        if (!used) return name;
    }
}

bool CreateStampField(host::PDDoc doc, host::PDPage page, const host::FixedRect& rect, host::CosObj* widget,
                      host::CosObj* fields, host::PDAnnot* annot) {
    // A /Fields that cannot take the field is refused before anything is added.
    const host::CosObj existing = ExistingFields(doc);
    if (!lvhost::IsNull(existing) && lvhost::CosType(existing) != host::kCosArray) return false;

    host::CosDoc cosDoc = lvhost::DocCosDoc(doc);
    const std::int32_t rotation = lvhost::PageRotation(page);
    *annot = lvhost::AddPageAnnot(page, -2, "Widget", rect);
    *widget = lvhost::AnnotCos(*annot);
    AcrobatDocumentInfo::LoadDocumentTimeStamps(doc);
    // /MK /R turns the widget's appearance against the page, so that it can stand upright on a
    // rotated one.
    if (rotation != 0) {
        host::CosObj mk = lvhost::NewDict(cosDoc);
        lvhost::DictPut(mk, "R", lvhost::NewInteger(cosDoc, rotation));
        lvhost::DictPut(*widget, "MK", mk);
    }
    lvhost::DictPut(*widget, "FT", lvhost::NewName(cosDoc, "Sig"));
    // Flag value 4 is the Print bit: without it the seal would be missing on paper.
    lvhost::DictPut(*widget, "F", lvhost::NewInteger(cosDoc, 4));
    const std::string name = MakeStampFieldName(doc);
    if (AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc)) record->SetNewFieldName(name.c_str());
    lvhost::DictPut(*widget, "T", lvhost::NewString(cosDoc, name.data(), static_cast<std::int32_t>(name.size())));
    *fields = FieldsForAppend(doc);
    lvhost::ArrayPut(*fields, lvhost::ArrayLength(*fields), *widget);
    // A /P that the widget already has from being added to the page is kept.
    if (!lvhost::DictKnown(*widget, "P")) lvhost::DictPut(*widget, "P", lvhost::PageCos(page));
    return true;
}
