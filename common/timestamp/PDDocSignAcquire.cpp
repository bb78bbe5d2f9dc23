/*
 * Walks the top-level entries of the catalog's AcroForm and collects the field dictionaries whose
 * signature carries the wanted filter, ordered by where their last signed range starts. Process
 * hands over to Acquire, which sifts the fields and passes the accepted ones to Insert. Insert
 * keeps m_fields and m_keys in step, one key per field, and m_greatestKey at the largest key so
 * far, so that a field met in file order is appended without a search.
 */
#include "PDDocSignAcquire.h"

#include "KELDORException.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDDocEx.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Answers null when /V is absent or not a dictionary; Acquire passes over such a field as
// unsigned.
PDBDict* SignatureOf(PDBDict* field) {
    PDBaseObj* v = field->GetValue("V");
    return v != nullptr && v->GetType() == PDBTypeDict ? static_cast<PDBDict*>(v) : nullptr;
}

PDBArray* ByteRangeOf(PDBDict* field) {
    PDBDict* sig = SignatureOf(field);
    if (sig == nullptr) return nullptr;
    PDBaseObj* range = sig->GetValue("ByteRange");
    return range != nullptr && range->GetType() == PDBTypeArray ? static_cast<PDBArray*>(range) : nullptr;
}

// Where the last signed range of a field's signature starts: element 2 of a four-element
// /ByteRange (a document time stamp), element 4 of a longer one; none for shorter arrays or a
// non-integer element.
std::optional<std::int64_t> SortKey(PDBArray* range) {
    if (range == nullptr || range->GetCount() < 4) return std::nullopt;
    // [0 1000 3000 500] gives 3000, and [0 100 200 300 900 50] gives 900. Five elements are enough
    // for index 4, so the count check above covers both cases.
    PDBaseObj* item = range->GetAt(range->GetCount() == 4 ? 2 : 4);
    if (item == nullptr || item->GetType() != PDBTypeInt) return std::nullopt;
    return static_cast<PDBInt*>(item)->GetValue64();
}

bool IsNameValue(PDBaseObj* value, const char* name) {
    return value != nullptr && value->GetType() == PDBTypeName && static_cast<PDBName*>(value)->GetName() == name;
}

bool IsForeignDocTimeStamp(PDBDict* sig, const std::string& filter) {
    // All three entries must match, because ordinary signatures use the same /Filter.
    return filter == "Adobe.PPKLite" && IsNameValue(sig->GetValue("Type"), "DocTimeStamp") &&
           IsNameValue(sig->GetValue("SubFilter"), "ETSI.RFC3161");
}

} // namespace

// Requires no permission bits, since the fields are only read. A null name becomes an empty string
// so that strlen in Acquire gets a valid pointer.
PDDocSignAcquire::PDDocSignAcquire(PDDocEx* document, const char* filterName)
    : PDDocProcesser(document, 0), m_filterName(filterName != nullptr ? filterName : "") {}

PDDocSignAcquire::~PDDocSignAcquire() = default;

void PDDocSignAcquire::Process() { Acquire(); }

void PDDocSignAcquire::Acquire() {
    PDBaseObj* root = m_document->GetTrailerValue("Root");
    if (root == nullptr || root->GetType() != PDBTypeDict) throw KELDORPDFException("root does not exist");
    PDBaseObj* form = static_cast<PDBDict*>(root)->GetValue("AcroForm");
    if (form == nullptr || form->GetType() != PDBTypeDict) return;
    auto* acroForm = static_cast<PDBDict*>(form);
    PDBaseObj* flags = acroForm->GetValue("SigFlags");
    // Only bit 0 counts: a value of 3 goes on, 2 ends here with an empty list.
    if (flags == nullptr || flags->GetType() != PDBTypeInt || (static_cast<PDBInt*>(flags)->GetValue() & 1) == 0)
        return;
    PDBaseObj* fields = acroForm->GetValue("Fields");
    if (fields == nullptr || fields->GetType() != PDBTypeArray)
        throw KELDORPDFException("Missing Field entry in AcroForm dictionary.");
    auto* list = static_cast<PDBArray*>(fields);
    const std::size_t filterLength = std::strlen(m_filterName);
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        // A form of many fields holds few signatures: the others are looked at and given back.
        PDDocExLookScope fieldRead(m_document, list->GetRawAt(i));
        PDBaseObj* item = list->GetAt(i);
        if (item == nullptr || item->GetType() != PDBTypeDict) continue;
        auto* field = static_cast<PDBDict*>(item);
        PDDocExLookScope valueRead(m_document, field->GetValue("V", true));
        PDBDict* sig = SignatureOf(field);
        if (sig == nullptr) continue;
        PDBaseObj* filter = sig->GetValue("Filter");
        if (filter == nullptr || filter->GetType() != PDBTypeName) continue;
        const std::string& name = static_cast<PDBName*>(filter)->GetName();
        // The lengths are compared first, so a name that merely begins with the filter name does
        // not match, and memcmp stays inside both strings.
        const bool own = name.size() == filterLength && std::memcmp(name.data(), m_filterName, filterLength) == 0;
        if (!own && !(m_acceptForeign && IsForeignDocTimeStamp(sig, name))) {
            // Accepted foreign time stamps never get here, so they are not counted as other
            // handlers' signatures.
            ++m_otherFilters;
            continue;
        }
        // The list hands out this dictionary after the loop, so neither the field nor its
        // signature may be given back when the scopes end.
        valueRead.Keep();
        fieldRead.Keep();
        Insert(field);
    }
}

void PDDocSignAcquire::Insert(PDBDict* field) {
    PDBArray* range = ByteRangeOf(field);
    if (range == nullptr) {
        m_fields.push_back(field);
        m_keys.push_back(std::nullopt);
        return;
    }
    // Document time stamps sort by their second range like the others by their third, so that
    // the list follows the file whatever the stamps' kinds.
    const std::optional<std::int64_t> own = SortKey(range);
    // A range without a usable key compares as -1, ahead of all keys from 0 up, but is stored as
    // an empty key and leaves m_greatestKey alone.
    const std::int64_t key = own.value_or(-1);
    if (own) m_greatestKey = std::max(m_greatestKey.value_or(*own), *own);
    // With keys 500 and 900 stored, 950 has just become the greatest and is appended; 700 is below
    // 900 and needs the search.
    if (!m_greatestKey || *m_greatestKey <= key) {
        m_fields.push_back(field);
        m_keys.push_back(own);
        return;
    }
    auto at = m_fields.begin();
    for (auto start = m_keys.begin(); start != m_keys.end(); ++start, ++at) {
        // Inserting before the first larger key puts 700 between 500 and 900. Empty keys are
        // stepped over, and both iterators advance together so that the two lists keep the same
        // positions.
        if (*start && **start > key) {
            m_fields.insert(at, field);
            m_keys.insert(start, own);
            return;
        }
    }
    m_fields.push_back(field);
    m_keys.push_back(own);
}
