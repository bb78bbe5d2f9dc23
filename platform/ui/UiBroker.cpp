/*
 * Answers message boxes and other shown windows from one queue of scripted answers and actions,
 * and appends what was shown to a transcript in memory and, if set, in a file. The exported
 * functions lock the single broker's mutex and then call the helpers, which must not lock it again
 * because it is not recursive. Functions that use the script or record an entry first read the
 * environment, so a script file named there is queued ahead of anything added by calls. Entries
 * leave the queue from the front, the first that fits being taken.
 */
#include "UiBroker.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// An empty action is what marks a plain answer; answer == 0 is no test for it, since
// LVUIScriptAnswer queues whatever number it is given.
struct Scripted {
    int answer; // 0 for an action
    std::string match;
    std::string action; // empty for a plain answer
};

// The mutex guards all other fields. Transcript entries are only appended or cleared together, so
// an index stays valid until LVUIClearTranscript.
struct Broker {
    std::mutex lock;
    std::deque<Scripted> script;
    std::vector<lvui::Entry> transcript;
    std::string transcriptFile;
    bool environmentRead = false;
};

// The local static is built on the first call, once even with several threads, so the broker is
// also usable from another file's static initializers.
Broker& TheBroker() {
    static Broker b;
    return b;
}

// Turns a button name or number into its id, ignoring case and outer blanks: " yes " and "6" both
// give 6. 0 means "not an answer", so the text "0" is refused as well. The casts to unsigned char
// are needed because the character functions are undefined for negative char values, which
// non-ASCII bytes can have.
int ParseAnswer(std::string word) {
    while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back())))
        word.pop_back();
    std::size_t start = 0;
    while (start < word.size() && std::isspace(static_cast<unsigned char>(word[start])))
        ++start;
    word = word.substr(start);
    if (word.empty()) return 0;
    if (std::isdigit(static_cast<unsigned char>(word[0]))) return std::atoi(word.c_str());
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    static const struct {
        const char* name;
        int id;
    } kNames[] = {{"OK", 1},  {"CANCEL", 2}, {"ABORT", 3},     {"RETRY", 4},    {"IGNORE", 5},
                  {"YES", 6}, {"NO", 7},     {"TRYAGAIN", 10}, {"CONTINUE", 11}};
    for (const auto& n : kNames)
        if (word == n.name) return n.id;
    return 0;
}

// A user action in its normal form (keyword upper-case, the rest as given); empty when the text is
// not one.
std::string NormalAction(const std::string& text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    // For "  click  12 " the keyword spans positions 2 to 6 and the rest starts at 9, which gives
    // "CLICK 12" once the last blank is trimmed.
    std::size_t end = text.find_first_of(" \t", start);
    std::string keyword = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::transform(keyword.begin(), keyword.end(), keyword.begin(), [](unsigned char c) { return std::toupper(c); });
    static const char* const kKeywords[] = {"CLICK", "CHECK", "UNCHECK", "KEY",  "FOCUS", "TEXT",    "SELECT",
                                            "TAB",   "SPIN",  "TIMER",   "FILE", "CLOSE", "SNAPSHOT"};
    bool known = false;
    for (const char* k : kKeywords)
        if (keyword == k) known = true;
    // Only the keyword is checked. Ids and other arguments are queued as given, and a bare "CLICK"
    // passes too, so whoever takes the action has to parse them.
    if (!known) return std::string();
    std::string rest;
    if (end != std::string::npos) {
        std::size_t r = text.find_first_not_of(" \t", end);
        if (r != std::string::npos) rest = text.substr(r);
    }
    // Only the text of TEXT and FILE may end in blanks that matter.
    if (keyword != "TEXT" && keyword != "FILE")
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())))
            rest.pop_back();
    return rest.empty() ? keyword : keyword + " " + rest;
}

// Queues an answer or an action; false when the text is neither. The caller holds the lock.
bool QueueLocked(Broker& b, const std::string& word, const std::string& match) {
    // No button name is also an action keyword, so trying the answer first cannot hide an action.
    if (int answer = ParseAnswer(word); answer > 0) {
        b.script.push_back({answer, match, std::string()});
        return true;
    }
    std::string action = NormalAction(word);
    if (action.empty()) return false;
    b.script.push_back({0, match, action});
    return true;
}

// Reads a script file into the queue; the caller holds the lock.
int LoadScriptLocked(Broker& b, const char* path) {
    if (path == nullptr) return -1;
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    int count = 0;
    std::string line;
    while (std::getline(in, line)) {
        // The file is read in binary, so a CRLF line still ends in '\r'. Left in place it would
        // become part of the match text, and "OK|Save" would then fit only texts with a '\r' after
        // "Save".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::string word = line, match;
        // The first bar splits the line, also within a TEXT or FILE action; later bars belong to
        // the match text. "YES|a|b" answers 6 for a text containing "a|b". Blanks around the match
        // text are kept and count.
        std::size_t bar = line.find('|');
        if (bar != std::string::npos) {
            word = line.substr(0, bar);
            match = line.substr(bar + 1);
        }
        // Lines that are neither an answer nor an action are skipped and left out of the count.
        if (QueueLocked(b, word, match)) ++count;
    }
    return count;
}

void ReadEnvironmentLocked(Broker& b) {
    if (b.environmentRead) return;
    // Set before loading, so a script file that cannot be read is not tried again.
    b.environmentRead = true;
    if (const char* answers = std::getenv("LV_UI_ANSWERS"); answers != nullptr && *answers != '\0')
        LoadScriptLocked(b, answers);
    if (const char* file = std::getenv("LV_UI_TRANSCRIPT"); file != nullptr && *file != '\0') b.transcriptFile = file;
}

// The comparison is a case-sensitive substring search; an empty match fits everything.
bool Fits(const Scripted& s, const std::string& text, const std::string& caption) {
    return s.match.empty() || text.find(s.match) != std::string::npos || caption.find(s.match) != std::string::npos;
}

// Takes the first scripted answer that fits, passing over dialog actions; the caller holds the lock.
bool TakeScripted(Broker& b, const std::string& text, const std::string& caption, int& answer) {
    // Entries passed over keep their place. With CLICK 5, NO|Save and OK queued, a box saying
    // "Save?" takes NO, the next box takes OK, and CLICK 5 stays for a dialog.
    for (auto it = b.script.begin(); it != b.script.end(); ++it) {
        if (it->action.empty() && Fits(*it, text, caption)) {
            answer = it->answer;
            b.script.erase(it);
            return true;
        }
    }
    return false;
}

// Keeps an entry on one transcript line: a line feed becomes a backslash and an n, and carriage
// returns are dropped.
std::string OneLine(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\r') continue;
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void RecordLocked(Broker& b, lvui::Entry e) {
    if (!b.transcriptFile.empty()) {
        // Opening and closing for each entry puts it in the file at once. If the file cannot be
        // opened, the entry still reaches the transcript in memory.
        if (std::FILE* f = std::fopen(b.transcriptFile.c_str(), "ab")) {
            if (e.kind == "Dialog" || e.kind == "FileDialog" || e.kind == "CertificateViewer") {
                // A window's controls, one per line under its title.
                std::fprintf(f, "[%s] %s\n", e.kind.c_str(), OneLine(e.caption).c_str());
                std::string text = e.text;
                text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
                std::size_t start = 0;
                // A final line feed adds no blank line, but inner empty lines are kept: "A\n\nB\n"
                // writes A, an empty line and B.
                while (start < text.size()) {
                    std::size_t end = text.find('\n', start);
                    if (end == std::string::npos) end = text.size();
                    std::fprintf(f, "    %s\n", text.substr(start, end - start).c_str());
                    start = end + 1;
                }
            } else {
                std::fprintf(f, "[%s] %s: %s -> %d%s\n", e.kind.c_str(), OneLine(e.caption).c_str(),
                             OneLine(e.text).c_str(), e.answer, e.scripted ? " (scripted)" : "");
            }
            std::fclose(f);
        }
    }
    // Moved last, because the file output above still reads the entry.
    b.transcript.push_back(std::move(e));
}

// An entry of a shown window from the C interface's texts (a window without a kind is "Window").
lvui::Entry WindowEntry(const char* kind, const char* caption, const char* text, int answer) {
    lvui::Entry e;
    e.kind = kind ? kind : "Window";
    e.caption = caption ? caption : "";
    e.text = text ? text : "";
    e.answer = answer;
    return e;
}

// Returns the full length even when the copy is cut, so callers can detect it: "Retry" into a
// buffer of 4 stores "Ret" and answers 5. A null buffer only measures.
long CopyOut(const std::string& s, char* buffer, std::size_t size) {
    if (buffer != nullptr && size > 0) {
        std::size_t n = std::min(s.size(), size - 1);
        std::memcpy(buffer, s.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<long>(s.size());
}

// One text of a transcript entry, copied out; -1 for an index past the end.
long CopyField(std::string lvui::Entry::*field, std::size_t index, char* buffer, std::size_t size) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    if (index >= b.transcript.size()) return -1;
    return CopyOut(b.transcript[index].*field, buffer, size);
}

} // namespace

extern "C" {

int LVUIMessageBox(const void* /*owner*/, const char* text, const char* caption, unsigned type) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    ReadEnvironmentLocked(b);
    lvui::Entry e;
    e.kind = "MessageBox";
    e.text = text ? text : "";
    e.caption = caption ? caption : "Error"; // a box without a caption is titled "Error"
    e.type = type;
    e.answer = lvui::DefaultButton(type);
    int scripted = 0;
    if (TakeScripted(b, e.text, e.caption, scripted)) {
        // Only a button the box really has can be pressed.
        std::vector<int> buttons = lvui::Buttons(type);
        // A scripted answer the box lacks is already used up at this point. A Yes/No box (type 4)
        // that draws OK (1) answers its default 6, recorded as not scripted.
        if (std::find(buttons.begin(), buttons.end(), scripted) != buttons.end()) {
            e.answer = scripted;
            e.scripted = true;
        }
    }
    // Copied first because the entry is moved into the transcript.
    int answer = e.answer;
    RecordLocked(b, std::move(e));
    return answer;
}

int LVUIShow(const char* kind, const char* caption, const char* text, int defaultAnswer) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    ReadEnvironmentLocked(b);
    lvui::Entry e = WindowEntry(kind, caption, text, defaultAnswer);
    int scripted = 0;
    // Unlike in LVUIMessageBox, any scripted number is accepted, since the buttons of such a
    // window are not known here.
    if (TakeScripted(b, e.text, e.caption, scripted)) {
        e.answer = scripted;
        e.scripted = true;
    }
    int answer = e.answer;
    RecordLocked(b, std::move(e));
    return answer;
}

void LVUIScriptAnswer(int answer, const char* match) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    ReadEnvironmentLocked(b);
    b.script.push_back({answer, match ? match : "", std::string()});
}

int LVUIScriptAction(const char* action, const char* match) {
    // Checked before the call below, which would build a std::string from the null pointer.
    if (action == nullptr) return 0;
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    ReadEnvironmentLocked(b);
    return QueueLocked(b, action, match ? match : "") ? 1 : 0;
}

long LVUITakeAction(const char* caption, const char* text, char* buffer, std::size_t size) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    ReadEnvironmentLocked(b);
    std::string c = caption ? caption : "", t = text ? text : "";
    // Answers and actions are taken alike in queue order, whereas TakeScripted passes over
    // actions.
    for (auto it = b.script.begin(); it != b.script.end(); ++it) {
        if (!Fits(*it, t, c)) continue;
        std::string out = it->action.empty() ? std::to_string(it->answer) : it->action;
        // Nothing is erased until the text and its NUL fit: "CLICK 12" has 8 characters and needs
        // a size of 9. The lock is released between a measuring call and the repeat, so another
        // thread may take the entry in between.
        if (buffer == nullptr || out.size() >= size) return static_cast<long>(out.size());
        CopyOut(out, buffer, size);
        b.script.erase(it);
        return static_cast<long>(out.size());
    }
    return -1;
}

// Leaves the script alone; the caller says whether its answer was scripted.
void LVUIRecord(const char* kind, const char* caption, const char* text, int answer, int scripted) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    ReadEnvironmentLocked(b);
    lvui::Entry e = WindowEntry(kind, caption, text, answer);
    e.scripted = scripted != 0;
    RecordLocked(b, std::move(e));
}

int LVUILoadScriptFile(const char* path) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    ReadEnvironmentLocked(b);
    return LoadScriptLocked(b, path);
}

void LVUIClearScript(void) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    // Read before clearing; otherwise the next call would load the environment's script into the
    // queue just emptied.
    ReadEnvironmentLocked(b);
    b.script.clear();
}

std::size_t LVUIPendingAnswers(void) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    // Counts actions as well as answers, and does not itself load the environment's script.
    return b.script.size();
}

std::size_t LVUITranscriptSize(void) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    return b.transcript.size();
}

long LVUITranscriptKind(std::size_t index, char* buffer, std::size_t size) {
    return CopyField(&lvui::Entry::kind, index, buffer, size);
}

long LVUITranscriptCaption(std::size_t index, char* buffer, std::size_t size) {
    return CopyField(&lvui::Entry::caption, index, buffer, size);
}

long LVUITranscriptText(std::size_t index, char* buffer, std::size_t size) {
    return CopyField(&lvui::Entry::text, index, buffer, size);
}

int LVUITranscriptInfo(std::size_t index, unsigned* type, int* answer, int* scripted) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    // Past the end the outputs stay untouched. Each output pointer may be null when its value is
    // not wanted.
    if (index >= b.transcript.size()) return 0;
    const lvui::Entry& e = b.transcript[index];
    if (type) *type = e.type;
    if (answer) *answer = e.answer;
    if (scripted) *scripted = e.scripted ? 1 : 0;
    return 1;
}

void LVUIClearTranscript(void) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    // Only the entries in memory go; a transcript file keeps its lines.
    b.transcript.clear();
}

void LVUISetTranscriptFile(const char* path) {
    Broker& b = TheBroker();
    std::lock_guard<std::mutex> g(b.lock);
    // Read first so that a later first read of LV_UI_TRANSCRIPT cannot replace the path set here.
    ReadEnvironmentLocked(b);
    b.transcriptFile = path ? path : "";
}

} // extern "C"
