// Loading plug-ins by path, the handshake, and the host's start order.
#include "Acrohost.h"
#include "HostState.h"

#include "UiBroker.h"

#include <algorithm>
#include <dlfcn.h>

namespace acrohost {

// Loads shared objects as plug-ins, agrees a handshake with each and drives the callbacks they
// hand back. LoadFile keeps an entry in plugins_ only once PlugInMain and the setup procedure have
// accepted and four callbacks are filled in; Start then runs export, import and init as separate
// passes. A failing plug-in leaves through Drop, a running one through Unload, and both clear host
// pointers into the module before dlclose. plugins_ holds raw owning pointers, while the matching
// report stays in reports_ after the plug-in is gone.
struct PluginSet::Plugin {
    std::string path;
    void* handle = nullptr;
    host::HostData hostData{};
    host::HandshakeRecord record{};
    const void* base = nullptr; // where the shared object is mapped
    bool started = false;       // init ran: unload is owed
    // Index into reports_, not a pointer, because push_back on that vector can move its elements.
    std::size_t report = 0;
};

namespace {

// A plug-in step: host errors and any other exception count as a failed step.
bool Step(host::PluginCallback cb, std::string* why) {
    if (cb == nullptr) {
        *why = "no callback";
        return false;
    }
    try {
        // A plain false leaves *why untouched; only a null callback or an exception fills it.
        // Callers that print it must clear it between steps.
        return cb();
    } catch (const host::HostRaise& e) {
        *why = "host error " + std::to_string(e.code);
    } catch (const std::exception& e) {
        *why = e.what();
    } catch (...) {
        *why = "unknown exception";
    }
    return false;
}

// dladdr gives the load address of the object containing proc, so equal bases mean the pointer
// lies in that module. Null pointers never match, which lets callers pass unset procedures.
bool InModule(const void* proc, const void* base) {
    Dl_info info{};
    return proc != nullptr && base != nullptr && dladdr(proc, &info) != 0 && info.dli_fbase == base;
}

int AddressInModule(const void* address, const void* base) { return InModule(address, base) ? 1 : 0; }

// Nothing of an unloaded plug-in may be called again: its notifications, tools, handlers, table
// servers, the procedures of its buttons and menu items, and the timers and posted messages of
// its (static) windows and its window layer go with it.
void ForgetModule(const void* base) {
    if (base == nullptr) return;
    LVUIForgetIf(&AddressInModule, base);
    Host& h = Host::Get();
    auto& n = h.notifications;
    n.erase(std::remove_if(n.begin(), n.end(), [&](const Registration& r) { return InModule(r.proc, base); }), n.end());
    auto& tools = h.tools;
    // A tool is matched by the address of its own record, not by one of its procedures.
    tools.erase(std::remove_if(tools.begin(), tools.end(), [&](host::AVTool t) { return InModule(t, base); }),
                tools.end());
    // Runs after the erase, so front() is a tool that stays registered; with none left the active
    // tool becomes null.
    if (InModule(h.activeTool, base)) h.activeTool = tools.empty() ? nullptr : tools.front();
    for (auto it = h.annotHandlers.begin(); it != h.annotHandlers.end();)
        it = InModule(it->second, base) ? h.annotHandlers.erase(it) : std::next(it);
    auto& sig = h.sigHandlers;
    sig.erase(std::remove_if(sig.begin(), sig.end(), [&](void* r) { return InModule(r, base); }), sig.end());
    auto& servers = h.servers;
    servers.erase(std::remove_if(servers.begin(), servers.end(),
                                 [&](auto& s) { return InModule(reinterpret_cast<void*>(s->provide), base); }),
                  servers.end());
    for (auto& b : h.buttons) {
        // One procedure inside the module is enough for the button to lose all three.
        if (!InModule(reinterpret_cast<void*>(b->execute), base) &&
            !InModule(reinterpret_cast<void*>(b->enabled), base) && !InModule(reinterpret_cast<void*>(b->marked), base))
            continue;
        b->execute = nullptr, b->enabled = nullptr, b->marked = nullptr;
        for (auto& bar : h.toolbars) // the button leaves its toolbar with its plug-in
            bar->buttons.erase(std::remove(bar->buttons.begin(), bar->buttons.end(), b.get()), bar->buttons.end());
    }
    // Menu items stay in the list and lose just the procedures that lie in the module.
    for (auto& m : h.menuItems) {
        if (InModule(reinterpret_cast<void*>(m->execute), base)) m->execute = nullptr;
        if (InModule(reinterpret_cast<void*>(m->enabled), base)) m->enabled = nullptr;
    }
}

// The signature plug-in registers its handler first: its file name names it.
bool IsSignaturePlugin(const std::string& path) {
    // Only the file name counts: "/x/DigSig.so" matches, "/DigSig/other.so" does not.
    return std::filesystem::path(path).filename().string().find("DigSig") != std::string::npos;
}

} // namespace

PluginSet::~PluginSet() { Unload(); }

// Deletes p, so callers must return or move on without touching it. With fault false only the
// transcript wording changes, to "skipped".
void PluginSet::Drop(Plugin* p, const std::string& why, bool fault) {
    PluginReport& r = reports_[p->report];
    r.loaded = false;
    r.error = why;
    Record("Plugin", r.path + (fault ? ": not loaded: " : ": skipped: ") + why);
    // Must come before dlclose: dladdr can no longer place an address once its module is unmapped.
    ForgetModule(p->base);
    if (p->handle) dlclose(p->handle);
    plugins_.erase(std::find(plugins_.begin(), plugins_.end(), p));
    delete p;
}

void PluginSet::LoadFolder(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // An unreadable folder sets ec and yields an empty range, so the loop is skipped and the error
    // is recorded below. "libx.so.1" is passed over, as its extension is ".1".
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".so") files.push_back(e.path());
    if (ec) {
        Record("Plugin", dir.string() + ": " + ec.message());
        return;
    }
    // Directory order is unspecified; sorting makes load order repeatable, and Start and Unload
    // build on it.
    std::sort(files.begin(), files.end());
    for (auto& f : files)
        LoadFile(f);
}

void PluginSet::LoadFile(const std::filesystem::path& file) {
    InstallHostTables();
    auto* p = new Plugin;
    p->path = file.string();
    // Taken before the push_back, so it is the index of the entry added next. The entry begins as
    // loaded, and Drop turns that off.
    p->report = reports_.size();
    reports_.push_back(PluginReport{p->path, "", true, ""});
    // Listed before dlopen because Drop looks p up in plugins_ on every failure path below.
    plugins_.push_back(p);
    // RTLD_LOCAL: each plug-in keeps its own copies of the in-house objects.
    p->handle = dlopen(p->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (p->handle == nullptr) {
        const char* e = dlerror();
        return Drop(p, e ? e : "cannot be loaded");
    }
    auto main = reinterpret_cast<host::PlugInMainProc>(dlsym(p->handle, "PlugInMain"));
    // A library the plug-ins load from their folder (resources) lies there too: no fault.
    if (main == nullptr) return Drop(p, "not a plug-in (no PlugInMain)", false);
    Dl_info info{};
    // Until base is set, ForgetModule returns at once.
    if (dladdr(reinterpret_cast<void*>(main), &info) != 0) p->base = info.dli_fbase;
    p->hostData = host::HostData{nullptr, p->handle};
    std::uint32_t version = 0;
    host::SetupProc setup = nullptr;
    try {
        if (!main(host::kHandshakeVersion, &version, &setup, &p->hostData) || setup == nullptr)
            return Drop(p, "PlugInMain refused");
        // PlugInMain writes version itself, so its answer is checked before setup is called with
        // it.
        if (version != host::kHandshakeVersion) return Drop(p, "handshake version not supported");
        p->record = host::HandshakeRecord{};
        p->record.size = sizeof(host::HandshakeRecord);
        p->record.core = host::FindTable("Core", 1);
        if (!setup(version, &p->record)) return Drop(p, "handshake refused");
    } catch (const host::HostRaise& e) {
        return Drop(p, "handshake: host error " + std::to_string(e.code));
    } catch (const std::exception& e) {
        return Drop(p, std::string("handshake: ") + e.what());
    }
    // Start and Unload call these four.
    if (p->record.exportHFTs == nullptr || p->record.importReplaceAndRegister == nullptr || p->record.init == nullptr ||
        p->record.unload == nullptr)
        return Drop(p, "handshake left a callback out");
    reports_[p->report].name = p->record.extensionName ? AtomText(p->record.extensionName) : std::string();
}

void PluginSet::Start() {
    std::string why;
    // Iterates over a copy, since Drop erases from plugins_. Every export finishes before the
    // first import, so an import can rely on what the others exported.
    for (Plugin* p : std::vector<Plugin*>(plugins_)) {
        if (!Step(p->record.exportHFTs, &why)) Drop(p, "export failed" + (why.empty() ? "" : ": " + why));
        why.clear();
    }
    std::vector<Plugin*> order(plugins_);
    // The partition keeps load order within both groups: A, DigSig, B becomes DigSig, A, B. The
    // init pass below returns to plain load order.
    std::stable_partition(order.begin(), order.end(), [](Plugin* p) { return IsSignaturePlugin(p->path); });
    for (Plugin* p : order) {
        if (!Step(p->record.importReplaceAndRegister, &why)) Drop(p, "import failed" + (why.empty() ? "" : ": " + why));
        why.clear();
    }
    for (Plugin* p : std::vector<Plugin*>(plugins_)) {
        if (!Step(p->record.init, &why)) {
            Drop(p, "init failed" + (why.empty() ? "" : ": " + why));
        } else {
            // Set only after init succeeded; Unload calls the unload callback for no other
            // plug-in.
            p->started = true;
            Record("Plugin", reports_[p->report].path + ": loaded");
        }
        why.clear();
    }
    Emit(host::notify::kAppInitialized);
    LVUIAdvanceClock(1000);
}

void PluginSet::Unload() {
    std::string why;
    // Last loaded goes first. The result of the unload callback is ignored, so a failure there
    // does not keep the remaining plug-ins from being released.
    while (!plugins_.empty()) {
        Plugin* p = plugins_.back();
        plugins_.pop_back();
        if (p->started) Step(p->record.unload, &why);
        ForgetModule(p->base);
        if (p->handle) dlclose(p->handle);
        delete p;
    }
}

} // namespace acrohost
