// The scripted user: script lines turned into host operations, with the UI broker answering the
// prompts they cause.
#include "Acrohost.h"
#include "HostSave.h"
#include "HostState.h"

#include "UiBroker.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace acrohost {

// Turns text lines into host operations and judges whether they went as scripted. Session::Run
// trims a line, RunWords picks the command by its first word, and the messages posted by the step
// are pumped before Run returns. Commands either act at once or queue an answer for a later
// prompt, popup or drag, so an answer has to come before the line that needs it. Failures and
// queues live in the shared Host and the UI broker, not in Session. Finish closes the documents
// and turns unexpected prompts and unused answers into failures.
int AnnotCountOf(host::PDPage page);
host::PDAnnot AnnotAtIndex(host::PDPage page, int index);

namespace {
using namespace host;

// Splits on whitespace and loses the width of the blanks, which is why commands taking a path or a
// field name go back to the raw line.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}
bool Number(const std::string& s, double* out) {
    char* end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    // The whole word has to be a finite number: "12px" stops at 'p' and fails, as do "inf" and
    // "nan". *out is overwritten even when the result is false.
    return !s.empty() && end != nullptr && *end == '\0' && std::isfinite(*out);
}
std::int32_t KeyCode(const std::string& s) {
    if (s == "ENTER") return 13;
    if (s == "ESCAPE") return 27;
    if (s == "TAB") return 9;
    if (s == "DELETE") return 127;
    // Any other key is given as its number, so "9" is code 9, the same as TAB, and not the digit
    // key. A fraction is cut off, and a word that is no number gives -1, which the key command
    // rejects.
    double d = 0;
    return Number(s, &d) ? static_cast<std::int32_t>(d) : -1;
}
// The host's own kinds of transcript lines; any other line not answered by the script is a
// prompt nobody expected. A dialog's own line shows it; whether the script answered it is in
// its "Action" lines (an action taken by default is recorded as not scripted).
bool HostKind(const std::string& kind) {
    for (const char* k : {"Notification", "Saved", "Plugin", "Open", "Press", "Menu", "Popup", "Failure", "Script",
                          "Close", "Error", "DigSig", "Draw", "Snapshot", "Dialog"})
        if (kind == k) return true;
    return false;
}

// Reports the failure itself when it returns null, so callers just return false.
HostAVDocRec* RequireActive(const std::string& what) {
    HostAVDocRec* a = Host::Get().active;
    if (a == nullptr) Fail(what + ": no document is open");
    return a;
}

// The rest of a script line after its command word, as written (blanks inside kept).
std::string RestOfLine(const std::string& line, const std::string& command) {
    // Relies on the line beginning with the command, which Run ensures by trimming. "save  /t/a
    // b.pdf" gives "/t/a b.pdf".
    const std::size_t at = line.find_first_not_of(" \t", line.find(command) + command.size());
    return at == std::string::npos ? std::string() : line.substr(at);
}

// "open PATH [PASSWORD]": a path may hold blanks. The rest of the line is the path when such a file
// exists; otherwise its last word is the password.
bool Open(const std::vector<std::string>& w, const std::string& line) {
    std::string path = RestOfLine(line, "open");
    std::error_code ec;
    if (w.size() > 2 && !std::filesystem::exists(path, ec)) {
        // Cuts the last word and the blanks before it. For "/a b.pdf pw" the length is 11, the
        // search starts at 11 - 2 - 1 = 8, the blank, and stops at 7, so the first 8 characters
        // "/a b.pdf" remain.
        path = path.substr(0, path.find_last_not_of(" \t", path.size() - w.back().size() - 1) + 1);
        // The password is not handed to OpenDoc directly but queued as the answer to the
        // "Password" dialog, so the first attempt still runs without it.
        LVUIScriptAction(("TEXT 1 " + w.back()).c_str(), "Password");
    }
    std::string password;
    for (int attempt = 0;; ++attempt) {
        try {
            PDDoc doc = OpenDoc(path, password);
            Record("Open", path);
            OpenView(doc);
            SigHandlersDocOpened(doc);
            SigHandlersActivated();
            return true;
        } catch (const std::exception& e) {
            std::string what = e.what();
            // Asks again after attempts 0, 1 and 2, so OpenDoc runs at most four times. Any other
            // error, or a prompt that yields no password, ends the command as a failure.
            if (IsPasswordError(what) && attempt < 3 && AskPassword(path, &password)) continue;
            Record("Error", "cannot open " + path + ": " + what);
            Fail("cannot open " + path);
            return false;
        } catch (const HostRaise& e) {
            Fail("cannot open " + path + ": host error " + std::to_string(e.code));
            return false;
        }
    }
}

// clickNo 0 is a right click.
bool Click(const std::vector<std::string>& w, int clickNo) {
    double x = 0, y = 0;
    if (w.size() != 3 || !Number(w[1], &x) || !Number(w[2], &y)) {
        Fail("usage: " + w[0] + " X Y");
        return false;
    }
    HostAVDocRec* a = RequireActive(w[0]);
    if (a == nullptr) return false;
    std::int32_t dx = 0, dy = 0;
    // Script coordinates are page coordinates; the dispatchers take device ones, which depend on
    // the active view.
    PageToDevice(&a->view, x, y, &dx, &dy);
    if (clickNo == 0)
        DispatchRightClick(&a->view, dx, dy);
    else
        DispatchClick(&a->view, dx, dy, clickNo);
    return true;
}

// Needs at least one word in w, which Run guarantees by skipping blank lines. False means that the
// command was not carried out; exceptions not handled here are turned into failures by Run.
bool RunWords(const std::vector<std::string>& w, const std::string& line) {
    Host& h = Host::Get();
    // Counted before the command is checked, so a misspelt line counts too.
    ++h.userActions;
    const std::string& c = w[0];
    // n includes the command word: need(2, ...) asks for one argument. Extra words are not
    // rejected here.
    auto need = [&](std::size_t n, const char* usage) {
        if (w.size() >= n) return true;
        Fail(std::string("usage: ") + usage);
        return false;
    };
    if (c == "open") return need(2, "open PATH [PASSWORD]") && Open(w, line);
    if (c == "password") {
        if (!need(2, "password PASSWORD")) return false;
        // "password" has 8 letters, and the ninth position skips a single blank. The rest is kept
        // as written, so "password a b" queues "a b".
        std::string pw = line.substr(line.find("password") + 9);
        return LVUIScriptAction(("TEXT 1 " + pw).c_str(), "Password") != 0;
    }
    if (c == "answer") {
        if (!need(2, "answer ANSWER [|TEXT]")) return false;
        std::string rest = line.substr(line.find("answer") + 7);
        std::string match;
        std::size_t bar = rest.find('|');
        // The part after the bar is the match text, the part before it the answer: "answer OK
        // |Save changes" gives "OK" and "Save changes". The trimming below removes the blank left
        // in front of the bar.
        if (bar != std::string::npos) match = rest.substr(bar + 1), rest = rest.substr(0, bar);
        while (!rest.empty() && rest.back() == ' ')
            rest.pop_back();
        if (LVUIScriptAction(rest.c_str(), match.c_str()) == 0) {
            Fail("not an answer: " + rest);
            return false;
        }
        return true;
    }
    if (c == "press") return need(2, "press BUTTON") && PressButton(w[1]);
    if (c == "menu") return need(2, "menu ITEM") && ExecuteMenuItem(w[1]);
    if (c == "toolbar") return need(2, "toolbar NAME") && ShowToolBar(w[1]);
    if (c == "tool") {
        if (!need(2, "tool NAME")) return false;
        for (AVTool t : h.tools) {
            if (t->getType && AtomText(t->getType(t)) == w[1]) {
                // The function is fetched from the host's own table and cast by hand, so this
                // signature must stay in step with the function in that slot.
                auto set = reinterpret_cast<void (*)(AVTool, bool)>(FindTable("AcroView", 1)->slots[21]);
                set(t, true);
                return true;
            }
        }
        Fail("no tool named " + w[1]);
        return false;
    }
    if (c == "click") return Click(w, 1);
    if (c == "dblclick") return Click(w, 2);
    if (c == "rightclick") return Click(w, 0);
    if (c == "pref") {
        // pref SECTION KEY VALUE: a host preference (AcroView 362 and 363 read it).
        if (w.size() != 4) {
            Fail("usage: pref SECTION KEY VALUE");
            return false;
        }
        // Section and key are joined with a slash: "pref View Mode 2" stores "2" under
        // "View/Mode". Setting the same pair again replaces the value.
        h.preferences[w[1] + "/" + w[2]] = w[3];
        return true;
    }
    if (c == "key") {
        std::int32_t k = w.size() == 2 ? KeyCode(w[1]) : -1;
        if (k < 0) {
            Fail("usage: key CODE");
            return false;
        }
        DispatchKey(k);
        return true;
    }
    if (c == "popup") {
        if (!need(2, "popup ITEM")) return false;
        // Only queued here; a choice still in the list at the end makes Finish fail.
        h.popupAnswers.push_back(w[1]);
        return true;
    }
    if (c == "drag") {
        double v[4];
        if (w.size() != 5 || !Number(w[1], &v[0]) || !Number(w[2], &v[1]) || !Number(w[3], &v[2]) ||
            !Number(w[4], &v[3])) {
            Fail("usage: drag X1 Y1 X2 Y2");
            return false;
        }
        HostAVDocRec* a = RequireActive("drag");
        if (a == nullptr) return false;
        std::int32_t x1, y1, x2, y2;
        // Converted right away, so the rectangle keeps the zoom, rotation and page in force at
        // this line even if the view changes before the drag is used.
        PageToDevice(&a->view, v[0], v[1], &x1, &y1);
        PageToDevice(&a->view, v[2], v[3], &x2, &y2);
        // The corners may come in any order, and the view may swap or flip axes, so they are
        // sorted after conversion: (300, 50) and (100, 200) become {100, 50, 300, 200}.
        h.dragAnswers.push_back(DevRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
        return true;
    }
    if (c == "page" || c == "zoom" || c == "rotate") {
        double v = 0;
        if (w.size() != 2 || !Number(w[1], &v)) {
            Fail("usage: " + c + " VALUE");
            return false;
        }
        HostAVDocRec* a = RequireActive(c);
        if (a == nullptr) return false;
        if (c == "page") {
            // Pages count from 0: a document of 3 pages takes 0 to 2. A fraction is cut off below,
            // so 1.5 shows page 1.
            if (v < 0 || v >= PageCount(a->doc)) {
                Fail("no page " + w[1]);
                return false;
            }
            a->view.page = static_cast<int>(v);
        } else if (c == "zoom") {
            if (v <= 0 || v > 64) {
                Fail("zoom out of range: " + w[1]);
                return false;
            }
            // Zoom is stored as 16.16 fixed point: 1.5 becomes 98304. The upper limit of 64 gives
            // 4194304, well within 32 bits.
            a->view.zoom = static_cast<Fixed>(std::lround(v * 65536.0));
        } else {
            int r = static_cast<int>(v);
            if (r % 90 != 0) {
                Fail("rotation must be a multiple of 90");
                return false;
            }
            // % keeps the sign of its left operand, so 360 is added before the second one: -90
            // gives 270, and 450 gives 90.
            a->view.rotation = ((r % 360) + 360) % 360;
        }
        return true;
    }
    if (c == "save") {
        HostAVDocRec* a = RequireActive("save");
        if (a == nullptr) return false;
        // Only host errors are reworded here; other exceptions go on to Run.
        try {
            // The path is the rest of the line: it may hold blanks.
            SaveDoc(a->doc, w.size() > 1 ? RestOfLine(line, "save") : std::string());
        } catch (const HostRaise& e) {
            Fail("save failed: " + GetErrorString(e.code));
            return false;
        }
        return true;
    }
    if (c == "close") {
        HostAVDocRec* a = RequireActive("close");
        if (a == nullptr) return false;
        // The path is read before CloseView, after which the view and its document may be gone.
        Record("Close", a->doc->path);
        CloseView(a);
        return true;
    }
    if (c == "reset") {
        HostAVDocRec* a = RequireActive("reset");
        if (a == nullptr) return false;
        try {
            // The file is read into a separate QPDF and moved in only once that worked, so a
            // missing file or a wrong password leaves the open document as it was.
            auto fresh = std::make_unique<QPDF>();
            fresh->setSuppressWarnings(true);
            fresh->processFile(a->doc->path.c_str(), a->doc->password.empty() ? nullptr : a->doc->password.c_str());
            a->doc->qpdf = std::move(fresh);
            // The page entries were made for the previous QPDF and must not outlive it.
            a->doc->pages.clear();
            a->doc->flags = 0;
            SnapshotDoc(a->doc);
        } catch (const std::exception& e) {
            Fail(std::string("reset failed: ") + e.what());
            return false;
        }
        // Sent last, so listeners already see the document as re-read.
        Emit(notify::kDocDidReset, a);
        return true;
    }
    if (c == "snapshot") {
        double page = 0;
        if (w.size() < 3 || !Number(w[1], &page) || page < 0) {
            Fail("usage: snapshot PAGE FILE.png");
            return false;
        }
        HostAVDocRec* a = RequireActive("snapshot");
        if (a == nullptr) return false;
        // The file is the rest of the line: a path may hold blanks.
        std::size_t at = line.find(w[1], line.find("snapshot") + 8) + w[1].size();
        // The page number was searched for after the command word, and the name begins behind it:
        // "snapshot 2 /t/p 2.png" gives "/t/p 2.png", with the second 2 untouched.
        std::string file = line.substr(line.find_first_not_of(" \t", at));
        return Snapshot(&a->view, static_cast<int>(page), file);
    }
    if (c == "unsign") {
        HostAVDocRec* a = RequireActive("unsign");
        // need() makes sure that a word follows, so the search below finds a position; substr
        // would throw on npos.
        if (a == nullptr || !need(2, "unsign FIELD")) return false;
        // The name is the rest of the line: a field name may hold blanks.
        const std::string name = line.substr(line.find_first_not_of(" \t", line.find("unsign") + 6));
        if (!ClearSignature(a->doc, name)) {
            Fail("no signed field named " + name);
            return false;
        }
        return true;
    }
    if (c == "properties") {
        HostAVDocRec* a = RequireActive("properties");
        if (a == nullptr || !need(2, "properties FIELD")) return false;
        // The name is the rest of the line: a field name may hold blanks.
        const std::string name = line.substr(line.find_first_not_of(" \t", line.find("properties") + 10));
        if (!ShowSignatureProperties(a->doc, name)) {
            Fail("no signed field named " + name);
            return false;
        }
        return true;
    }
    if (c == "notify") {
        double v = -1;
        // A selector must be a whole number from 0 up, since the cast below would silently cut a
        // fraction.
        if (w.size() < 2 || w.size() > 3 || !Number(w[1], &v) || v < 0 || v != std::floor(v)) {
            Fail("usage: notify SELECTOR [KEY]");
            return false;
        }
        const auto selector = static_cast<std::int32_t>(v);
        HostAVDocRec* a = h.active;
        // These selectors carry a view, document, page or annotation and so need an open document.
        // Any other selector is sent without one.
        switch (selector) {
        case notify::kViewWillClose:
        case notify::kDocDidReset:
        case notify::kResumeTracking:
        case notify::kDocWillSave:
        case notify::kDocDidSave:
        case notify::kSuspendTracking:
        case notify::kPagesWillChange:
        case notify::kDocWillClose:
        case notify::kPageDidChange:
        case notify::kAnnotDidChange:
            if ((a = RequireActive("notify")) == nullptr) return false;
            break;
        default:
            break;
        }
        // The argument type has to fit the selector, as listeners read it accordingly: the view
        // here, then the document, the page shown, or its first annotation. A selector added to
        // the switch above needs a branch here too, or it goes out bare.
        if (selector == notify::kViewWillClose || selector == notify::kDocDidReset ||
            selector == notify::kResumeTracking) {
            Emit(selector, a);
        } else if (selector == notify::kDocWillSave || selector == notify::kDocDidSave ||
                   selector == notify::kSuspendTracking || selector == notify::kPagesWillChange ||
                   selector == notify::kDocWillClose) {
            Emit(selector, a->doc);
        } else if (selector == notify::kPageDidChange) {
            PDPage page = AcquirePage(a->doc, a->view.page);
            ReleasePage(page); // the view holds the page it shows
            Emit(selector, page);
        } else if (selector == notify::kAnnotDidChange) {
            PDPage page = AcquirePage(a->doc, a->view.page);
            const bool none = AnnotCountOf(page) == 0;
            // Fetched while the page is still held, and only if there is one, because index 0 does
            // not exist on a page without annotations.
            PDAnnot annot = none ? PDAnnot{} : AnnotAtIndex(page, 0);
            ReleasePage(page);
            if (none) {
                Fail("notify 41: the page shown has no annotation");
                return false;
            }
            // The optional third word names the changed key; without it "AP" is reported.
            EmitAnnot(annot, AtomOf(w.size() > 2 ? w[2].c_str() : "AP"));
        } else {
            Emit(selector);
        }
        return true;
    }
    if (c == "wait") {
        double ms = 0;
        if (w.size() != 2 || !Number(w[1], &ms) || ms < 0) {
            Fail("usage: wait MS");
            return false;
        }
        // Whole milliseconds only: 1.5 advances the clock by 1.
        LVUIAdvanceClock(static_cast<unsigned long long>(ms));
        return true;
    }
    Fail("unknown script line: " + line);
    return false;
}

std::string CopyField(long (*get)(std::size_t, char*, std::size_t), std::size_t i) { return lvui::CopyText(get, i); }

} // namespace

Session::Session() {
    InstallHostTables();
    Host& h = Host::Get();
    // The Host outlives a Session, so what an earlier one left in these three lists would count
    // against this one. Preferences are not reset here.
    h.failures.clear();
    h.popupAnswers.clear();
    h.dragAnswers.clear();
}
Session::~Session() = default;

const std::vector<std::string>& Session::Failures() const { return Host::Get().failures; }
host::AVDoc Session::Active() const { return Host::Get().active; }

bool Session::Run(const std::string& line) {
    std::size_t start = line.find_first_not_of(" \t\r");
    // Blank lines and comments succeed without counting as a user action and without pumping
    // messages.
    if (start == std::string::npos || line[start] == '#') return true;
    std::string text = line.substr(start);
    // Removes the carriage return of a CRLF script, which would otherwise end up in a path or name
    // taken from the raw line.
    while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    std::vector<std::string> w = Words(text);
    // Remembered because a callback may report a failure while the command itself returns true;
    // the step passes only if the list has not grown.
    std::size_t before = Host::Get().failures.size();
    bool ok = false;
    try {
        ok = RunWords(w, text);
    } catch (const HostRaise& e) {
        Fail(text + ": host error " + std::to_string(e.code));
    } catch (const std::exception& e) {
        Fail(text + ": " + e.what());
    }
    // What the step posted runs before the next step, as in a message loop; a host error raised
    // there fails the step instead of ending the program.
    try {
        // Runs even when the command failed, so its messages do not spill into the next step.
        LVUIPumpMessages();
    } catch (const HostRaise& e) {
        Fail(text + ": host error " + std::to_string(e.code) + " in a posted message");
    } catch (const std::exception& e) {
        Fail(text + ": " + e.what() + " in a posted message");
    }
    return ok && Host::Get().failures.size() == before;
}

bool Session::RunFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        Fail("cannot read script " + path.string());
        return false;
    }
    // Stops at the first failing line, since later ones build on the state it should have
    // produced.
    for (std::string line; std::getline(in, line);)
        if (!Run(line)) return false;
    return true;
}

bool Session::Finish() {
    Host& h = Host::Get();
    // Closing can raise prompts and use up answers, so it comes before the checks. The loop ends
    // only because CloseView takes the view out of avdocs.
    while (!h.avdocs.empty())
        CloseView(h.avdocs.back().get());
    for (std::size_t i = 0, n = LVUITranscriptSize(); i < n; ++i) {
        std::string kind = CopyField(&LVUITranscriptKind, i);
        unsigned type = 0;
        int answer = 0, scripted = 0;
        LVUITranscriptInfo(i, &type, &answer, &scripted);
        // An entry passes if the script answered it or if its kind is one the host writes itself.
        if (!scripted && !HostKind(kind))
            h.failures.push_back("unexpected " + kind + ": " + CopyField(&LVUITranscriptText, i));
    }
    // An unused answer means that a prompt the script counted on never came.
    if (LVUIPendingAnswers() > 0) Fail(std::to_string(LVUIPendingAnswers()) + " script answer(s) left unused");
    if (!h.popupAnswers.empty()) Fail("a popup choice was left unused");
    if (!h.dragAnswers.empty()) Fail("a drag was left unused");
    // Covers the whole session, including failures of earlier Run calls.
    return h.failures.empty();
}

std::vector<std::string> TranscriptLines() {
    std::vector<std::string> out;
    // An empty caption is left out with its colon: "Dialog: Password: text", but "Open: /t/a.pdf".
    for (const lvui::Entry& e : lvui::Transcript())
        out.push_back(e.kind + ": " + (e.caption.empty() ? "" : e.caption + ": ") + e.text);
    return out;
}

} // namespace acrohost
