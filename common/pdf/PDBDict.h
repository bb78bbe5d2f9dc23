// A dictionary: keys (without "/") in byte order, a shorter key before a longer one it begins, each
// with an owned value (references shared). The written-in-the-clear flag marks the Encrypt dictionary,
// whose strings are written without encryption.
#ifndef COMMON_PDF_PDBDICT_H
#define COMMON_PDF_PDBDICT_H

#include "PDBaseObj.h"

#include <cstddef>
#include <map>
#include <string>

class PDBArray;
class PDBStream;

class PDBDict : public PDBaseObjCore {
public:
    using Entries = std::map<std::string, PDBaseObjCore*, std::less<>>;

    explicit PDBDict(PDDocExBase* document) : PDBaseObjCore(document) {}
    ~PDBDict() override;

    PDBDict* Clone() const override;
    PDBObjectType GetType() const override { return PDBTypeDict; }
    void WriteBody(CArchive& archive, bool leadingSpace) override;

    // Replaces the entry (the old value is released) and stores value by the ownership rules of
    // PDBaseObj.h; a free-standing stream is given an object number and stored as its reference.
    void SetValue(const std::string& key, PDBaseObj* value);
    void SetStreamValue(const std::string& key, PDBStream* stream);
    void SetString(const std::string& key, const void* bytes, std::size_t length, bool isHex);
    void SetName(const std::string& key, const std::string& name);
    // The document processers' name for SetName.
    void SetNameValue(const std::string& key, const std::string& name) { SetName(key, name); }
    // Releases the value and erases the entry; marks nothing.
    void RemoveKey(const std::string& key);
    bool HasKey(const std::string& key) const { return m_entries.find(key) != m_entries.end(); }
    // The stored value, or null. Unless raw, references are resolved in revision (-1: current) and
    // definitions unwrapped until a plain value remains.
    PDBaseObj* GetValue(const std::string& key, bool raw = false, int revision = -1) const;
    // Appends value to the array under key, creating the array when the key is missing (library
    // profile: also when it holds null). A non-array raises "bad dict (array does not exist)" with
    // code kErrInternal [1000] (plug-in profile) or kErrPdfSyntax [3400] (library profile).
    void AppendToArray(const std::string& key, PDBaseObj* value);

    std::size_t GetCount() const { return m_entries.size(); }
    const Entries& GetEntries() const { return m_entries; }
    void SetWrittenInClear(bool inClear) { m_writtenInClear = inClear; }
    bool IsWrittenInClear() const { return m_writtenInClear; }

private:
    Entries m_entries;
    bool m_writtenInClear = false;
};

#endif
