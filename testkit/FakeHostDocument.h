// A stand-in for the host's "Cos" and "PDModel" tables in tests: a handful of Cos objects, the
// saved file of each fake document and the rectangles of fake annotations.
//
// The tables are installed once per process and serve whichever FakeHostDocument is alive (one at
// a time). CosObj{0, 0} is the null object; a dictionary marked broken raises on every look-up,
// as a host does for an object it lost.
#ifndef TESTKIT_FAKEHOSTDOCUMENT_H
#define TESTKIT_FAKEHOSTDOCUMENT_H

#include "HostCos.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

class FakeHostDocument {
public:
    FakeHostDocument();
    ~FakeHostDocument();
    FakeHostDocument(const FakeHostDocument&) = delete;
    FakeHostDocument& operator=(const FakeHostDocument&) = delete;

    host::PDDoc Doc() const { return m_doc; }
    // The document's saved file (opened through the host's file operations).
    void SetFile(const std::filesystem::path& path);

    host::CosObj NewDict(bool broken = false);
    host::CosObj NewInt();
    void Put(host::CosObj dict, const std::string& key, host::CosObj value);
    void Remove(host::CosObj dict, const std::string& key);

    host::PDAnnot NewAnnot(const host::FixedRect& rect);

private:
    struct Obj {
        host::CosType type = host::kCosNull;
        bool broken = false;
        std::map<std::string, host::CosObj> entries;
    };
    friend struct FakeTables;

    host::PDDoc m_doc;
    host::FileHandle m_file = nullptr;
    std::vector<Obj> m_objs;
    std::vector<host::FixedRect> m_rects;
};

#endif
