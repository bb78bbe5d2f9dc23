/*
 * Reads dialog templates written as text, one statement per line, into an LVDialogTemplate.
 * LVLoadDialogTemplate finds the resource and hands its bytes to LVParseDialogTemplate, which
 * splits a line into words and acts on the first one. DIALOG has to come before the other
 * statements, and ITEM adds to the control defined last, so the order of lines matters. Keywords
 * and flags are compared in upper case and may be written in either case.
 */
#include "DialogTemplate.h"

#include "Win32Api.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

std::string Upper(std::string s) {
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Splits a statement into words; a double-quoted text is one word, kept with its quote mark first
// so that it can be told from a bare word.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // Commas count as blanks, so they may be left out or doubled without changing the result.
        if (c == ' ' || c == '\t' || c == ',') {
            ++i;
            continue;
        }
        if (c == '"') {
            std::string text = "\"";
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    text += d;
                    continue;
                }
                // A backslash at the very end of the line leaves closed false and is reported as
                // an unterminated text.
                if (i >= line.size()) break;
                char e = line[i++];
                switch (e) {
                case 'n':
                    text += '\n';
                    break;
                case 'r':
                    text += '\r';
                    break;
                case 't':
                    text += '\t';
                    break;
                case '"':
                    text += '"';
                    break;
                case '\\':
                    text += '\\';
                    break;
                default:
                    error = std::string("unknown escape \\") + e;
                    return false;
                }
            }
            if (!closed) {
                error = "unterminated text";
                return false;
            }
            words.push_back(text);
            continue;
        }
        std::size_t start = i;
        // A quote mark ends a bare word too, so a text may follow a keyword without a blank.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' && line[i] != '"')
            ++i;
        words.push_back(line.substr(start, i - start));
    }
    return true;
}

bool ToInt(const std::string& word, int& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    // The whole word must be a number, so "12x" is refused. The limit of 100000 either way also
    // catches strtol's overflow results and leaves ample room for the unit conversions below.
    if (end == nullptr || *end != '\0' || v < -100000 || v > 100000) return false;
    value = static_cast<int>(v);
    return true;
}

// What a statement keyword stands for: the class of its control and the style bits it starts with.
struct KindInfo {
    const char* name;
    LVWindowClass cls;
    DWORD style;
};

// Names are in upper case because the parser compares them with an upper-cased keyword. It adds
// WS_VISIBLE and WS_CHILD to these styles, and flags on the line then adjust them; radio buttons,
// for one, get WS_TABSTOP only through the TABSTOP flag.
const KindInfo kKinds[] = {
    {"PUSHBUTTON", LVWindowClass::Button, BS_PUSHBUTTON | WS_TABSTOP},
    {"DEFPUSHBUTTON", LVWindowClass::Button, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"CHECKBOX", LVWindowClass::Button, BS_CHECKBOX | WS_TABSTOP},
    {"AUTOCHECKBOX", LVWindowClass::Button, BS_AUTOCHECKBOX | WS_TABSTOP},
    {"RADIOBUTTON", LVWindowClass::Button, BS_RADIOBUTTON},
    {"AUTORADIOBUTTON", LVWindowClass::Button, BS_AUTORADIOBUTTON},
    {"GROUPBOX", LVWindowClass::Button, BS_GROUPBOX},
    {"LTEXT", LVWindowClass::Static, SS_LEFT},
    {"CTEXT", LVWindowClass::Static, SS_CENTER},
    {"RTEXT", LVWindowClass::Static, SS_RIGHT},
    {"BITMAP", LVWindowClass::Static, SS_BITMAP},
    {"FRAME", LVWindowClass::Static, 0x0007u /* SS_BLACKFRAME */},
    {"EDITTEXT", LVWindowClass::Edit, ES_LEFT | WS_TABSTOP | WS_BORDER},
    {"COMBOBOX", LVWindowClass::ComboBox, CBS_DROPDOWNLIST | WS_TABSTOP},
    {"LISTBOX", LVWindowClass::ListBox, LBS_NOTIFY | WS_TABSTOP | WS_BORDER},
    {"LISTVIEW", LVWindowClass::ListView, LVS_REPORT | WS_TABSTOP | WS_BORDER},
    {"TABCONTROL", LVWindowClass::TabControl, WS_TABSTOP},
    {"SPIN", LVWindowClass::UpDown, 0},
};

// Applies a flag word to a control's style; false when the word is not a flag.
bool ApplyFlag(const std::string& flag, LVControlTemplate& c) {
    struct Flag {
        const char* name;
        DWORD add;
        DWORD remove;
    };
    static const Flag kFlags[] = {
        {"HIDDEN", 0, WS_VISIBLE},      {"DISABLED", WS_DISABLED, 0},       {"READONLY", ES_READONLY, 0},
        {"MULTILINE", ES_MULTILINE, 0}, {"AUTOHSCROLL", ES_AUTOHSCROLL, 0}, {"VSCROLL", WS_VSCROLL, 0},
        {"GROUP", WS_GROUP, 0},         {"TABSTOP", WS_TABSTOP, 0},         {"NOTABSTOP", 0, WS_TABSTOP},
        {"SORT", CBS_SORT, 0},          {"NOPREFIX", SS_NOPREFIX, 0},       {"NOTIFY", SS_NOTIFY, 0},
        {"PASSWORD", ES_PASSWORD, 0},   {"NUMBER", ES_NUMBER, 0},           {"REPORT", LVS_REPORT, 0},
    };
    std::string f = Upper(flag);
    if (f == "DROPDOWN" || f == "DROPDOWNLIST") {
        // These types are values in the low two bits, not separate flags, so the old value is
        // cleared first. COMBOBOX starts as CBS_DROPDOWNLIST (3), and merely adding CBS_DROPDOWN
        // (2) would leave it at 3.
        c.style = (c.style & ~0x3u) | (f == "DROPDOWN" ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
        return true;
    }
    for (const Flag& k : kFlags) {
        if (f == k.name) {
            // Removal lets a flag undo a default: HIDDEN takes away the WS_VISIBLE that the parser
            // put there. Flags apply from left to right, so of TABSTOP and NOTABSTOP the later one
            // wins.
            c.style = (c.style | k.add) & ~k.remove;
            return true;
        }
    }
    return false;
}

} // namespace

// Starts from an empty template and stops at the first bad line. After a failure out may hold the
// statements read so far, so its content counts only when the result is true.
bool LVParseDialogTemplate(const char* data, std::size_t size, LVDialogTemplate& out, std::string* error) {
    out = LVDialogTemplate();
    std::string text(data != nullptr ? data : "", data != nullptr ? size : 0);
    std::istringstream in(text);
    std::string line, why;
    int lineNo = 0;
    bool sawDialog = false;
    // Reports the line being read, counted from 1, and answers false so that callers can return it
    // directly. The message is dropped when error is null.
    auto fail = [&](const std::string& message) {
        if (error != nullptr) *error = "line " + std::to_string(lineNo) + ": " + message;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // getline removes only the line feed, so the carriage return of a "\r\n" ending is taken
        // off here; otherwise it would stick to the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> words;
        if (!SplitWords(line, words, why)) return fail(why);
        if (words.empty() || words[0][0] == '#') continue;
        std::string keyword = Upper(words[0]);
        if (keyword == "DIALOG") {
            if (words.size() != 3 || !ToInt(words[1], out.cx) || !ToInt(words[2], out.cy))
                return fail("DIALOG needs a width and a height");
            sawDialog = true;
            continue;
        }
        if (!sawDialog) return fail("the template must start with DIALOG");
        if (keyword == "CAPTION") {
            if (words.size() != 2 || words[1][0] != '"') return fail("CAPTION needs a text");
            out.hasCaption = true;
            // Drops the quote mark that SplitWords leaves in front of a text.
            out.caption = words[1].substr(1);
            continue;
        }
        if (keyword == "STYLE") {
            for (std::size_t i = 1; i < words.size(); ++i) {
                std::string w = Upper(words[i]);
                if (w == "CHILD")
                    out.style |= WS_CHILD;
                else if (w == "VISIBLE")
                    out.style |= WS_VISIBLE;
                else if (w == "CONTROL")
                    out.propertyPage = true;
                else
                    return fail("unknown style " + words[i]);
            }
            continue;
        }
        if (keyword == "ITEM") {
            // The test for an empty list comes first, because back() below needs at least one
            // control.
            if (out.controls.empty() || words.size() != 2 || words[1][0] != '"')
                return fail("ITEM needs a text and a control");
            LVWindowClass cls = out.controls.back().cls;
            if (cls != LVWindowClass::ComboBox && cls != LVWindowClass::ListBox)
                return fail("ITEM follows a combo box or list box");
            out.controls.back().items.push_back(words[1].substr(1));
            continue;
        }
        const KindInfo* kind = nullptr;
        for (const KindInfo& k : kKinds)
            if (keyword == k.name) kind = &k;
        if (kind == nullptr) return fail("unknown statement " + words[0]);
        LVControlTemplate c;
        c.cls = kind->cls;
        c.style = kind->style | WS_VISIBLE | WS_CHILD;
        // The word count is tested before the words are indexed. PUSHBUTTON 1, 10, 20, 50, 14,
        // "OK" gives id 1, position 10, 20, size 50 by 14 and the text OK.
        if (words.size() < 6 || !ToInt(words[1], c.id) || !ToInt(words[2], c.x) || !ToInt(words[3], c.y) ||
            !ToInt(words[4], c.cx) || !ToInt(words[5], c.cy))
            return fail(words[0] + " needs an id, a position and a size");
        std::size_t next = 6;
        // The text is optional but has to come straight after the size; a quoted word further on
        // is treated as a flag and refused as unknown.
        if (next < words.size() && words[next][0] == '"') c.text = words[next++].substr(1);
        for (; next < words.size(); ++next)
            if (!ApplyFlag(words[next], c)) return fail("unknown flag " + words[next]);
        out.controls.push_back(std::move(c));
    }
    // Reached without DIALOG when the input is empty or holds nothing but blank and # lines.
    if (!sawDialog) return fail("the template must start with DIALOG");
    // Done after the loop, so the caption bit is set wherever CAPTION stands among the statements.
    if (out.hasCaption) out.style |= WS_CAPTION;
    return true;
}

bool LVLoadDialogTemplate(HMODULE module, LPCSTR name, LVDialogTemplate& out) {
    // The given module is tried first, or the current resource module when none is given, and then
    // the framework's own.
    HMODULE candidates[2] = {module != nullptr ? module : lvwin32::CurrentResourceModule(), lvwin32::OwnModule()};
    for (HMODULE m : candidates) {
        if (m == nullptr) continue;
        HRSRC r = FindResourceA(m, name, RT_DIALOG);
        if (r == nullptr) continue;
        HGLOBAL g = LoadResource(m, r);
        const char* data = static_cast<const char*>(LockResource(g));
        if (data == nullptr) continue;
        // The first module with loadable data decides: if its template doesn't parse, the result
        // is false and the next module isn't tried. The size is passed along because resource data
        // needn't end in a zero.
        return LVParseDialogTemplate(data, SizeofResource(m, r), out);
    }
    return false;
}

// Multiplies before dividing to lose less to integer division: 50 units are 300 / 4 = 75 pixels,
// whereas 50 / 4 * 6 would give 72. A horizontal unit is a quarter of the character width, here 6
// pixels.
int LVDialogUnitsToPixelsX(int x) { return x * 6 / 4; }
// A vertical unit is an eighth of the character height, here 13 pixels; 14 units are 182 / 8 = 22,
// rounded down.
int LVDialogUnitsToPixelsY(int y) { return y * 13 / 8; }
