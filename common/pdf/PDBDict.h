// A dictionary: keys (the bytes of the names, without "/"; see PDBName) in byte order, a shorter key
// before a longer one it begins, each with an owned value (references shared). The
// written-in-the-clear flag marks the Encrypt dictionary, whose strings are written without
// encryption.
#ifndef COMMON_PDF_PDBDICT_H
#define COMMON_PDF_PDBDICT_H

#include "PDBaseObj.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class PDBArray;
class PDBStream;

// A dictionary's entries in key order. A dictionary holds a handful of keys: one sorted block
// costs less memory and time than a tree node per entry, and a long chain reads many thousands.
class PDBDictEntries {
public:
    using value_type = std::pair<std::string, PDBaseObjCore*>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = std::vector<value_type>::iterator;

    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const_iterator find(std::string_view key) const;
    iterator find(std::string_view key);
    // Where key stands or would stand.
    iterator lower_bound(std::string_view key);
    iterator insert(iterator at, std::string key, PDBaseObjCore* value) {
        return m_items.emplace(at, std::move(key), value);
    }
    iterator erase(iterator at) { return m_items.erase(at); }
    void push_back(std::string&& key, PDBaseObjCore* value) { m_items.emplace_back(std::move(key), value); }
    void reserve(std::size_t count) { m_items.reserve(count); }

private:
    std::vector<value_type> m_items;
};

class PDBDict : public PDBaseObjCore {
public:
    using Entries = PDBDictEntries;

    explicit PDBDict(PDDocExBase* document) : PDBaseObjCore(document) {}
    ~PDBDict() override;

    PDBDict* Clone() const override;
    PDBObjectType GetType() const override { return PDBTypeDict; }
    void WriteBody(CArchive& archive, bool leadingSpace) override;

    // Replaces the entry (the old value is released) and stores value by the ownership rules of
    // PDBaseObj.h; a free-standing stream is given an object number and stored as its reference.
    void SetValue(const std::string& key, PDBaseObj* value);
    void SetStreamValue(const std::string& key, PDBStream* stream);
    // A value a reader built, under a key after every key held: stored as SetValue would store it,
    // without looking for the key.
    void AppendRead(std::string&& key, PDBaseObjCore* value);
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
    // Room for count entries in all (a reader knows how many it read).
    void ReserveEntries(std::size_t count) { m_entries.reserve(count); }
    const Entries& GetEntries() const { return m_entries; }
    void SetWrittenInClear(bool inClear) { m_writtenInClear = inClear; }
    bool IsWrittenInClear() const { return m_writtenInClear; }

private:
    Entries m_entries;
    bool m_writtenInClear = false;
};

#endif
