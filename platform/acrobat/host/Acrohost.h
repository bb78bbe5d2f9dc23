// The host program as a library: what `acrohost` does, for tests to drive directly.
//
// Use: InstallHostTables() once, then a PluginSet loads plug-ins from a folder (or files) and
// starts them (Start), a Session runs script lines against the host (open, press, click, save,
// ...), and Finish() checks that the run was clean. Every message box, dialog, notification and
// saved file is a line of the UI broker's transcript.
//
// Start order: every plug-in's export step, then every import/replace/register step (the
// signature plug-in first), then every init step, then notification 0, then the virtual clock
// advances one second. A plug-in that fails its handshake, import or init is reported (Reports)
// and unloaded; the others go on. Unload() calls each started plug-in's unload step and closes
// the shared objects, in reverse order.
//
// Documents are only written by a scripted save; a failed save leaves the file as it was.
#ifndef ACROHOST_ACROHOST_H
#define ACROHOST_ACROHOST_H

#include "HostAbi.h"

#include <filesystem>
#include <string>
#include <vector>

namespace acrohost {

void InstallHostTables();
// The version AcroView 7 answers (major in the high 16 bits, minor << 8 | update); kHostVersion
// unless set.
void SetHostVersion(std::uint32_t word);
// Core 10 answers null for this table from now on, as a host without that component would.
void WithholdTable(const std::string& name);

struct PluginReport {
    std::string path;
    std::string name; // the extension name, once known
    bool loaded = false;
    std::string error; // why it is not loaded
};

class PluginSet {
public:
    PluginSet() = default;
    ~PluginSet();
    PluginSet(const PluginSet&) = delete;
    PluginSet& operator=(const PluginSet&) = delete;

    // Every "*.so" of the folder, in name order (the signature plug-in is still imported first).
    void LoadFolder(const std::filesystem::path& dir);
    void LoadFile(const std::filesystem::path& file);
    void Start();
    void Unload();
    const std::vector<PluginReport>& Reports() const { return reports_; }

private:
    struct Plugin;
    std::vector<Plugin*> plugins_;
    std::vector<PluginReport> reports_;
    // `fault` false: a library that is no plug-in, reported as skipped rather than failed.
    void Drop(Plugin* p, const std::string& why, bool fault = true);
};

// The scripted user. Script lines (blank lines and '#' comments skipped):
//   open PATH [PASSWORD]   open a document in a new view (PASSWORD answers the password prompt)
//   password PASSWORD      answer the next password prompt
//   answer ANSWER [|TEXT]  answer a message box or dialog (the UI broker's script line)
//   press BUTTON           press a toolbar button by name
//   menu ITEM              execute a menu item by name
//   toolbar NAME           record the toolbar's title, buttons in order and each button's state
//   tool NAME              make a registered tool (by its type) the active one
//   click X Y / dblclick X Y   click at a page point (PDF units) of the page shown
//   rightclick X Y         right click there (the annotation handler's popup)
//   pref SECTION KEY VALUE a host preference (AcroView 362/363), e.g. pref Originals PixelsPerInch 144
//   key CODE               a key pressed (a number, or ENTER, ESCAPE, TAB, DELETE)
//   popup ITEM             the item to choose in the next popup menu
//   drag X1 Y1 X2 Y2       the rectangle (page points) of the next drag
//   page N / zoom Z / rotate R   show page N (from 0), zoom factor Z, view rotation R
//   save [PATH]            save the active document (over its file, or to PATH)
//   close                  close the active document
//   reset                  revert the active document to its file (notification 7)
//   unsign FIELD           clear a signed field's value (its handler's slot 12)
//   snapshot PAGE FILE     paint page PAGE (from 0) of the view with its annotations into a PNG
//   wait MS                let MS milliseconds pass on the virtual clock
//   notify SELECTOR [KEY]  emit a notification as the host's own operations do, with the active
//                          view's argument: its AVDoc (6, 7, 58), PDDoc (33, 55, 56, 77), the page
//                          shown (34), or the first annotation of that page and the key atom
//                          KEY (41, default "AP"); no argument for the others
class Session {
public:
    Session();
    ~Session();
    // Runs one line; false when it failed (the reason is in Failures and the transcript).
    bool Run(const std::string& line);
    // Runs a script file line by line; stops at the first failure.
    bool RunFile(const std::filesystem::path& path);
    // The end of a run: closes open documents, and fails when an answer or action of the
    // script is left unused or a prompt was answered by default (not by the script).
    bool Finish();
    const std::vector<std::string>& Failures() const;
    host::AVDoc Active() const;
};

// Device <-> page (72 dpi x zoom, y down from the view's top-left corner).
void PageToDevice(host::AVPageView pv, double x, double y, std::int32_t* dx, std::int32_t* dy);
void DeviceToPage(host::AVPageView pv, std::int32_t dx, std::int32_t dy, double* x, double* y);

// The transcript as lines "Kind: caption: text" (caption left out when empty).
std::vector<std::string> TranscriptLines();

} // namespace acrohost

#endif
