// An array. It owns its items (references are shared) and never holds a definition: a value inside a
// numbered object is stored as the reference to that object.
#ifndef COMMON_PDF_PDBARRAY_H
#define COMMON_PDF_PDBARRAY_H

#include "PDBaseObj.h"

#include <cstddef>
#include <string>
#include <vector>

class PDBIndirectRef;

class LVRect;
class PDBDict;

class PDBArray : public PDBaseObjCore {
public:
    explicit PDBArray(PDDocExBase* document) : PDBaseObjCore(document) {}
    ~PDBArray() override;

    PDBArray* Clone() const override;
    PDBObjectType GetType() const override { return PDBTypeArray; }
    void WriteBody(CArchive& archive, bool leadingSpace) override;

    // Stores value at the end (see the ownership rules in PDBaseObj.h) and marks the array.
    void Append(PDBaseObj* value);
    // Appends the document's interned references as Append would, without the checks a value
    // that may already be held needs (a reference is never held).
    void AppendReferences(PDBIndirectRef* const* refs, std::size_t count);
    // Stores a new signed integer at the end; marks nothing.
    void AppendInt(int value);
    // Stores a new name (text without "/") at the end, as Append does.
    void AppendName(const std::string& name);
    // Stores value before index (at the end when index >= count) like Append, but marks nothing.
    void Insert(std::size_t index, PDBaseObj* value);

    std::size_t GetCount() const { return m_items.size(); }
    // The item as stored (references unresolved); std::out_of_range past the end.
    PDBaseObjCore* GetRawAt(std::size_t index) const;
    // The item with references resolved in the current revision (null when unresolvable);
    // std::out_of_range past the end.
    PDBaseObj* GetAt(std::size_t index) const;
    PDBDict* GetDictAt(std::size_t index) const;
    bool AllIntegers() const;
    // Exactly four direct numbers [x1 y1 x2 y2], else KELDORException "bad rect"
    // (kErrPdfSyntax [3400]).
    // Plug-in profile: x = x1, y = y1, width = x2 - x1, height = y2 - y1. Library profile: the
    // corners are normalised (left, bottom, absolute width and height).
    void GetRect(LVRect& rect) const;

private:
    PDBaseObjCore* Adopt(PDBaseObj* value);

    std::vector<PDBaseObjCore*> m_items;
};

// Resolves references (and unwraps definitions) until a plain value remains; bounded, so that a
// reference cycle raises "too long reference chain." instead of looping.
PDBaseObj* ResolvePDBValue(PDBaseObj* value, int revision);

#endif
