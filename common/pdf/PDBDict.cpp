/*
 * Keeps a dictionary as one sorted vector of keys and owned values, searched by halving. Setting a
 * string, a name, a stream or a new array ends in SetValue, which takes ownership, drops what
 * stood there and marks the change; readers with keys already in order use AppendRead instead.
 * Lookups hand out pointers the dictionary still owns, so they last only until the entry is
 * replaced or removed.
 */
#include "PDBDict.h"

#include "CArchive.h"
#include "PDBArray.h"
#include "PDBIndirect.h"
#include "PDBName.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"

#include <algorithm>

// The object returned is the one to store, and may differ from value.
PDBaseObjCore* AdoptPDBValue(PDBaseObjCore* container, PDBaseObj* value);

namespace {
bool KeyBefore(const PDBDictEntries::value_type& entry, std::string_view key) { return entry.first < key; }
} // namespace

// The search gives the first key not below the one sought, so equality is still tested: with "A"
// and "C" held, "B" lands on "C" and counts as missing.
PDBDictEntries::const_iterator PDBDictEntries::find(std::string_view key) const {
    auto it = std::lower_bound(m_items.begin(), m_items.end(), key, KeyBefore);
    return it != m_items.end() && it->first == key ? it : m_items.end();
}

PDBDictEntries::iterator PDBDictEntries::find(std::string_view key) {
    auto it = lower_bound(key);
    return it != m_items.end() && it->first == key ? it : m_items.end();
}

PDBDictEntries::iterator PDBDictEntries::lower_bound(std::string_view key) {
    return std::lower_bound(m_items.begin(), m_items.end(), key, KeyBefore);
}

PDBDict::~PDBDict() {
    for (auto& entry : m_entries)
        PDDocExBase::Release(m_document, entry.second);
}

PDBDict* PDBDict::Clone() const {
    auto* copy = new PDBDict(m_document);
    try {
        for (const auto& entry : m_entries)
            copy->SetValue(entry.first, entry.second->Clone());
    } catch (...) {
        // Deleting the copy releases the entries it has already taken.
        delete copy;
        throw;
    }
    return copy;
}

void PDBDict::SetValue(const std::string& key, PDBaseObj* value) {
    if (value == nullptr) {
        RemoveKey(key);
        return;
    }
    // Where the key stands or would stand: replaced there, or inserted there.
    const auto it = m_entries.lower_bound(key);
    const bool present = it != m_entries.end() && it->first == key;
    // Going on would release the very object just stored.
    if (present && it->second == value) return;
    if (!value->IsIndirect() && value->GetType() == PDBTypeStream) {
        SetStreamValue(key, static_cast<PDBStream*>(value));
        return;
    }
    // The new value is taken (or copied) before the old one goes, so that a value lying inside the
    // old one survives.
    PDBaseObjCore* stored = AdoptPDBValue(this, value);
    stored->SetHolder(this);
    if (present) {
        PDBaseObjCore* old = it->second;
        // The slot is overwritten before the release, so the entry does not point at a released
        // object.
        it->second = stored;
        PDDocExBase::Release(m_document, old);
    } else {
        try {
            m_entries.insert(it, key, stored);
        } catch (...) {
            // Only an object that adoption made in place of value is released here; value itself
            // is not.
            if (stored != value) PDDocExBase::Release(m_document, stored);
            throw;
        }
    }
    MarkModified();
}

// The key's place is not checked on the fast path: a key out of order would break the binary
// searches.
void PDBDict::AppendRead(std::string&& key, PDBaseObjCore* value) {
    // What a reader builds has no holder and no number; a stream standing as a value (a hostile
    // file's) is given one by the rules of SetValue.
    if (value->GetType() == PDBTypeStream || value->IsIndirect() || value->GetHolder() != nullptr) {
        SetValue(key, value);
        return;
    }
    // The holder is set only after the entry is in, so if growing the vector throws, the value is
    // still unheld and the caller frees it.
    m_entries.push_back(std::move(key), value);
    value->SetHolder(this);
    MarkModified();
}

void PDBDict::SetStreamValue(const std::string& key, PDBStream* stream) {
    if (stream->GetObjNum() != kPDBNoObjNum) {
        SetValue(key, static_cast<PDBaseObj*>(stream)); // stores the reference to its object
        return;
    }
    PDDocExBase* document = m_document ? m_document : stream->GetDocument();
    if (document == nullptr) pdfengine::ThrowKeldor("value has no document.", lv::kErrInternal);
    // A stream that already has a holder belongs to it, so a copy gets the new object number.
    PDBStream* owned = stream->GetHolder() ? stream->Clone() : stream;
    PDBIndirect* definition = document->AddObject(owned);
    SetValue(key, definition);
}

void PDBDict::SetString(const std::string& key, const void* bytes, std::size_t length, bool isHex) {
    auto* text = new PDBString(m_document);
    try {
        text->SetData(bytes, length, isHex);
    } catch (...) {
        delete text;
        throw;
    }
    SetValue(key, text);
}

void PDBDict::SetName(const std::string& key, const std::string& name) { SetValue(key, new PDBName(m_document, name)); }

void PDBDict::RemoveKey(const std::string& key) {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return;
    PDBaseObjCore* old = it->second;
    // Erased first, so that no entry refers to the value while it is released.
    m_entries.erase(it);
    PDDocExBase::Release(m_document, old);
}

PDBaseObj* PDBDict::GetValue(const std::string& key, bool raw, int revision) const {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return nullptr;
    if (raw) return it->second;
    return ResolvePDBValue(it->second, revision);
}

void PDBDict::AppendToArray(const std::string& key, PDBaseObj* value) {
    const PDFEngineRules& rules = PDDocExBase::RulesOf(m_document);
    PDBaseObj* current = GetValue(key);
    bool replaceNull = rules.appendReplacesNull && current != nullptr && current->GetType() == PDBTypeNull;
    // HasKey tells a missing key from a reference that resolves to nothing: the first gets a new
    // array, the second is refused below.
    if (!HasKey(key) || replaceNull) {
        SetValue(key, new PDBArray(m_document));
        // Read back, since SetValue may have stored another object than the one passed.
        current = GetValue(key);
    }
    if (current == nullptr || current->GetType() != PDBTypeArray) {
        if (rules.appendRefusalIsSyntax) pdfengine::ThrowPdf("bad dict (array does not exist)");
        pdfengine::ThrowKeldor("bad dict (array does not exist)", lv::kErrInternal);
    }
    static_cast<PDBArray*>(current)->Append(value);
}

void PDBDict::WriteBody(CArchive& archive, bool) {
    pdfengine::WriteText(archive, "<<");
    for (auto& entry : m_entries) {
        PDBName::WriteName(archive, entry.first);
        // A value must be set apart from its key: without a space, the key Count and the value 3
        // would read as the single name /Count3.
        entry.second->Write(archive, true);
    }
    pdfengine::WriteText(archive, ">>");
}
