// The root of the PDF value model.
//
// Every value belongs to one document (PDDocExBase, may be null for a value built without one) and
// knows its holder: the container or definition that owns it. References (PDBIndirectRef) are the
// exception: they are interned by the document's reference factory, never have a holder and are
// never deleted by a container, definition or clone.
//
// Ownership rules callers rely on:
//  - A container owns its items and a definition owns its value (references excepted).
//  - Handing a value to a container (PDBArray::Append, PDBDict::SetValue) transfers it when it is
//    free-standing; a value that already has a holder is cloned, and a value inside a numbered object
//    is replaced by the reference to that object (the caller keeps the original).
//  - Values a caller no longer needs go through PDDocExBase::ReleaseObject.
#ifndef COMMON_PDF_PDBASEOBJ_H
#define COMMON_PDF_PDBASEOBJ_H

#include "PDBObjectType.h"

#include <cstdint>

class CArchive;
class PDBaseObjCore;
class PDDocExBase;

inline constexpr int kPDBNoObjNum = -1;
inline constexpr int kPDBNoGeneration = 0xFFFF;

class PDBaseObj {
public:
    virtual ~PDBaseObj();

    // A deep copy owned by the caller (a reference answers itself).
    virtual PDBaseObj* Clone() const = 0;
    virtual PDBObjectType GetType() const = 0;
    // Object number of the object the value belongs to, -1 for none.
    virtual int GetObjNum() const = 0;
    // Generation of the object the value belongs to, 0xFFFF for none.
    virtual int GetGeneration() const = 0;
    virtual bool IsIndirect() const = 0;
    virtual void SetHolder(PDBaseObj* holder) = 0;
    virtual PDBaseObj* GetHolder() const = 0;
    // -1, 0 or 1 by object number, then generation (the order of the document's trees).
    virtual int Compare(const PDBaseObj* other) const = 0;
    virtual bool IsModified() const = 0;
    virtual void SetOffset(std::uint64_t offset) = 0;
    virtual std::uint64_t GetOffset() const = 0;
    virtual PDDocExBase* GetDocument() const = 0;
    virtual void MarkModified() = 0;
    // Writes the value in PDF syntax and records where it landed. leadingSpace asks for a blank
    // before the text where the syntax needs one to separate it from what precedes.
    virtual void Write(CArchive& archive, bool leadingSpace) = 0;
    // The value class behind the interface, or null for a role that only wraps one (what a
    // dynamic_cast would answer, without its cost on every value a container takes).
    virtual PDBaseObjCore* AsCore() { return nullptr; }
};

// Common state and behaviour of every value class.
class PDBaseObjCore : public PDBaseObj {
public:
    explicit PDBaseObjCore(PDDocExBase* document) : m_document(document) {}
    ~PDBaseObjCore() override;

    PDBaseObjCore* Clone() const override = 0;
    PDBObjectType GetType() const override { return PDBTypeNone; }
    int GetObjNum() const override;
    int GetGeneration() const override;
    bool IsIndirect() const override { return GetObjNum() != kPDBNoObjNum; }
    void SetHolder(PDBaseObj* holder) override { m_holder = holder; }
    PDBaseObj* GetHolder() const override { return m_holder; }
    int Compare(const PDBaseObj* other) const override;
    bool IsModified() const override;
    void SetOffset(std::uint64_t offset) override { m_offset = offset; }
    std::uint64_t GetOffset() const override { return m_offset; }
    PDDocExBase* GetDocument() const override { return m_document; }
    PDBaseObjCore* AsCore() override { return this; }
    // Values never read from a file (and values built inside them) are never marked; otherwise the
    // mark travels up to the definition, which registers itself with the document once.
    void MarkModified() override;
    void Write(CArchive& archive, bool leadingSpace) override;

    virtual void WriteHeader(CArchive& archive);
    virtual void WriteBody(CArchive& archive, bool leadingSpace) = 0;

    // True when some value up the holder chain was read from (or written to) a file.
    bool HasStoredAncestor() const;

protected:
    PDBaseObjCore(const PDBaseObjCore&) = delete;
    PDBaseObjCore& operator=(const PDBaseObjCore&) = delete;

    std::uint64_t m_offset = 0;
    bool m_modified = false;
    PDBaseObj* m_holder = nullptr;
    PDDocExBase* m_document;
};

// Compares two (object number, generation) pairs with the trees' result convention.
int ComparePDBNumbers(int objNum, int generation, int otherObjNum, int otherGeneration);

#endif
