/*
 * Answers the host's table calls from plain vectors held by the live document. The constructor
 * installs the tables on first use and makes itself gCurrent; table functions that need a document
 * reach it through Doc(), and their failures leave as host::HostRaise. Handles are indexes: a
 * CosObj into m_objs with b 0, an annotation into m_rects with b 1.
 */
#include "FakeHostDocument.h"

namespace {
FakeHostDocument* gCurrent = nullptr;
// Only the address counts: it makes a non-null PDDoc, the same one for every FakeHostDocument.
int gDocTag = 0;
} // namespace

struct FakeTables {
    static FakeHostDocument& Doc() {
        if (gCurrent == nullptr) throw host::HostRaise{host::kErrGeneral};
        return *gCurrent;
    }
    static FakeHostDocument::Obj& At(host::CosObj o) {
        FakeHostDocument& d = Doc();
        // After one NewDict, m_objs holds two entries: {1, 0} is found and {2, 0} raises. {0, 0}
        // passes too and reaches the null object the constructor stored.
        if (o.b != 0 || o.a >= d.m_objs.size()) throw host::HostRaise{host::kErrBadParameter};
        return d.m_objs[o.a];
    }
    static host::CosType GetType(host::CosObj o) { return At(o).type; }
    static host::CosObj NewNull() { return host::CosObj{}; }
    static host::CosObj DictGet(host::CosObj dict, host::Atom key) {
        FakeHostDocument::Obj& d = At(dict);
        // Looking in a non-dictionary or a broken one raises, while an absent key is no error and
        // yields the null object.
        if (d.type != host::kCosDict || d.broken) throw host::HostRaise{host::kErrGeneral};
        auto it = d.entries.find(host::AtomGetString(key));
        return it == d.entries.end() ? host::CosObj{} : it->second;
    }
    static host::FileHandle GetFile(host::PDDoc doc) {
        FakeHostDocument& d = Doc();
        if (doc != d.m_doc || d.m_file == nullptr) throw host::HostRaise{host::kErrBadParameter};
        return d.m_file;
    }
    static void GetRect(host::PDAnnot annot, host::FixedRect* rect) {
        FakeHostDocument& d = Doc();
        if (annot.b != 1 || annot.a >= d.m_rects.size()) throw host::HostRaise{host::kErrBadParameter};
        *rect = d.m_rects[annot.a];
    }

    static void Install() {
        // Static, so that the addresses given to InstallTable stay valid after this returns; slots
        // not filled below stay null.
        static void* cosSlots[26] = {};
        static void* pdSlots[80] = {};
        static const host::Table cos{"Cos", 1, 26, cosSlots};
        static const host::Table pdmodel{"PDModel", 1, 80, pdSlots};
        static bool done = false;
        if (done) return;
        cosSlots[host::cos::kObjGetType] = reinterpret_cast<void*>(&GetType);
        cosSlots[host::cos::kNewNull] = reinterpret_cast<void*>(&NewNull);
        cosSlots[host::cos::kDictGet] = reinterpret_cast<void*>(&DictGet);
        pdSlots[host::pdmodel::kDocGetFile] = reinterpret_cast<void*>(&GetFile);
        pdSlots[host::pdmodel::kAnnotGetRect] = reinterpret_cast<void*>(&GetRect);
        host::InstallTable(&cos);
        host::InstallTable(&pdmodel);
        done = true;
    }
};

FakeHostDocument::FakeHostDocument() : m_doc(reinterpret_cast<host::PDDoc>(&gDocTag)) {
    FakeTables::Install();
    m_objs.push_back(Obj{}); // the null object
    gCurrent = this;
}

FakeHostDocument::~FakeHostDocument() {
    if (m_file != nullptr) host::FileClose(m_file);
    // Cleared only if this object is still the current one, so a document made later keeps its
    // place.
    if (gCurrent == this) gCurrent = nullptr;
}

void FakeHostDocument::SetFile(const std::filesystem::path& path) {
    if (m_file != nullptr) host::FileClose(m_file);
    // Reset before opening, so that if FileOpen throws, the destructor does not close the old
    // handle a second time.
    m_file = nullptr;
    m_file = host::FileOpen(path.c_str(), "r");
}

host::CosObj FakeHostDocument::NewDict(bool broken) {
    Obj o;
    o.type = host::kCosDict;
    o.broken = broken;
    m_objs.push_back(o);
    // The index is the new last element; the first object made gets 1, as 0 is the null object.
    return host::CosObj{m_objs.size() - 1, 0};
}

host::CosObj FakeHostDocument::NewInt() {
    Obj o;
    o.type = host::kCosInteger;
    m_objs.push_back(o);
    return host::CosObj{m_objs.size() - 1, 0};
}

void FakeHostDocument::Put(host::CosObj dict, const std::string& key, host::CosObj value) {
    // at() throws std::out_of_range for an index that was never handed out; an existing key gets
    // the new value.
    m_objs.at(dict.a).entries[key] = value;
}

void FakeHostDocument::Remove(host::CosObj dict, const std::string& key) { m_objs.at(dict.a).entries.erase(key); }

host::PDAnnot FakeHostDocument::NewAnnot(const host::FixedRect& rect) {
    m_rects.push_back(rect);
    return host::PDAnnot{m_rects.size() - 1, 1};
}
