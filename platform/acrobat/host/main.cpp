// acrohost: the viewer host program. Loads the plug-ins, runs a script of user actions against
// the documents given, and prints the transcript.
#include "Acrohost.h"

#include "UiBroker.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns the command line into one run of the viewer host. The whole command line is read first, so
// a bad option ends the program with status 2 before any host table is installed. After that the
// order is fixed: host tables, reported version and withheld tables, then the plug-ins, the PDFs,
// the script and the snapshot. PDFs and the snapshot go through the session as script lines of
// their own, so they share its step handling. One flag gathers the outcome of the steps and
// becomes exit status 0 or 1 once the transcript and the failures are printed.
const char kHelp[] =
    "usage: acrohost [--plugins DIR] [--script FILE] [--transcript FILE] [--snapshot PAGE FILE.png]\n"
    "                [--host-version MAJOR[.MINOR[.UPDATE]]] [--without-table NAME] [PDF...]\n"
    "\n"
    "Loads the plug-ins (*.so) of DIR, opens each PDF in a view, runs the script and prints the\n"
    "transcript: every message box, dialog, notification and saved file. The exit status is 0 for\n"
    "a clean run, 1 when a step failed, a prompt came that the script does not answer, or an\n"
    "answer of the script was left unused, 2 for a bad command line. With --snapshot, page PAGE\n"
    "(from 0) of the active document is painted with its annotations into FILE.png after the\n"
    "script. --host-version sets the version the host reports (default 20.0); --without-table\n"
    "NAME (repeatable) makes the host answer that table as absent (DigSigHFT, Forms, ...).\n"
    "--version prints the build's version.\n"
    "\n"
    "Script lines (blank lines and lines starting with # are skipped):\n"
    "  open PATH [PASSWORD]      open a document (PASSWORD answers its password prompt; PATH\n"
    "                            may hold blanks: the rest of the line when that file exists)\n"
    "  password PASSWORD         answer the next password prompt\n"
    "  answer ANSWER[|TEXT]      answer a message box or dialog: OK, CANCEL, YES, NO, ... or a\n"
    "                            dialog action (CLICK id, TEXT id text, CHECK id, KEY ENTER, ...);\n"
    "                            with |TEXT only the box whose text or caption contains TEXT\n"
    "  press BUTTON              press a toolbar button by name\n"
    "  menu ITEM                 execute a menu item by name\n"
    "  toolbar NAME              show the toolbar of that name: its title and its buttons\n"
    "  tool NAME                 make the tool of that type the active one\n"
    "  click X Y, dblclick X Y   click at a point of the page shown (PDF units)\n"
    "  rightclick X Y            right click there (an annotation's popup menu)\n"
    "  pref SECTION KEY VALUE    set a host preference (Originals PixelsPerInch 144, ...)\n"
    "  key CODE                  a key (a number, ENTER, ESCAPE, TAB or DELETE)\n"
    "  popup ITEM                the item to choose in the next popup menu\n"
    "  drag X1 Y1 X2 Y2          the rectangle of the next drag (PDF units)\n"
    "  page N, zoom Z, rotate R  show page N (from 0), at zoom Z, turned by R degrees\n"
    "  save [PATH]               save the active document (over its file, or to PATH, the rest\n"
    "                            of the line)\n"
    "  close                     close the active document\n"
    "  reset                     revert the active document to its saved file\n"
    "  unsign FIELD              clear the signature of the signed field named FIELD\n"
    "  properties FIELD          show the properties of the signed field named FIELD\n"
    "  snapshot PAGE FILE        paint page PAGE of the active document with its annotations (PNG)\n"
    "  wait MS                   let MS milliseconds pass (timers fire)\n"
    "  notify SELECTOR [KEY]     emit a notification for the active document (41: its first\n"
    "                            annotation of the page shown, with key KEY, default AP)\n"
    "\n"
    "Example:\n"
    "  open report.pdf\n"
    "  press lumi:Stamp\n"
    "  answer OK|completed\n"
    "  save stamped.pdf\n"
    "  close\n";

// "MAJOR[.MINOR[.UPDATE]]" as the host's version word; false for anything else.
bool ParseVersion(const std::string& text, std::uint32_t* word) {
    // Parts left out stay 0, so "20" gives the same word as "20.0.0".
    unsigned part[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        // An empty part ends here, which refuses "", ".5" and "20." alike. The limit of five
        // digits keeps stoul from throwing on a long number: 99999 is the most it is given.
        if (end == at || end - at > 5) return false;
        part[i] = static_cast<unsigned>(std::stoul(text.substr(at, end - at)));
        if (end == text.size()) break;
        if (text[end] != '.' || i == 2) return false;
        at = end + 1;
    }
    // Five digits can still exceed a field, as 70000 does. Major gets 16 bits, the other two 8
    // each: "20.1.3" becomes 0x140103. The caller's word is written only past this check, so a
    // refused text leaves it alone.
    if (part[0] > 0xFFFF || part[1] > 0xFF || part[2] > 0xFF) return false;
    *word = (part[0] << 16) | (part[1] << 8) | part[2];
    return true;
}

// Returns the exit status for a bad command line, so that main can report and leave in one
// statement.
int Usage(const char* why) {
    std::fprintf(stderr, "acrohost: %s\n(acrohost --help explains the options)\n", why);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string plugins, script, transcript, snapshotPage, snapshotFile;
    std::vector<std::string> pdfs, withheld;
    std::uint32_t version = host::kHostVersion;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value. It captures i by reference and advances
        // it, so the loop doesn't read the value again as an option or a PDF. A value that starts
        // with '-' is taken as it is.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--version") {
            // The build's version and the host version the plug-ins are told by default.
            std::printf("acrohost %s (host %u.%u.%u)\n", LV_TOOLS_VERSION, host::kHostVersion >> 16,
                        (host::kHostVersion >> 8) & 0xFF, host::kHostVersion & 0xFF);
            return 0;
        } else if (a == "--plugins") {
            if (!value(&plugins)) return Usage("--plugins needs a folder");
        } else if (a == "--script") {
            if (!value(&script)) return Usage("--script needs a file");
        } else if (a == "--transcript") {
            if (!value(&transcript)) return Usage("--transcript needs a file");
        } else if (a == "--snapshot") {
            // The || runs left to right, so the page is read before the file.
            if (!value(&snapshotPage) || !value(&snapshotFile)) return Usage("--snapshot needs a page and a file");
            // The page is later pasted into a script line, so it must be a single word of digits.
            if (snapshotPage.empty() || snapshotPage.find_first_not_of("0123456789") != std::string::npos)
                return Usage("--snapshot needs a page number");
        } else if (a == "--host-version") {
            std::string v;
            if (!value(&v) || !ParseVersion(v, &version)) return Usage("--host-version needs MAJOR[.MINOR[.UPDATE]]");
        } else if (a == "--without-table") {
            std::string t;
            if (!value(&t) || t.empty()) return Usage("--without-table needs a table name");
            withheld.push_back(t);
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else {
            // A lone "-" also lands here and is treated as a path.
            pdfs.push_back(a);
        }
    }
    if (!transcript.empty()) LVUISetTranscriptFile(transcript.c_str());

    // All three settings are made before LoadFolder, so the plug-ins start under the host that the
    // command line describes.
    acrohost::InstallHostTables();
    acrohost::SetHostVersion(version);
    for (const std::string& t : withheld)
        acrohost::WithholdTable(t);
    // Declared outside the block below because its failures are read after the plug-ins are gone.
    acrohost::Session session;
    bool ok = true;
    {
        acrohost::PluginSet set;
        if (!plugins.empty()) set.LoadFolder(plugins);
        set.Start();
        // A PDF that fails to open doesn't stop the others from being tried, but it does keep the
        // script and the snapshot from running.
        for (const std::string& pdf : pdfs)
            if (!session.Run("open " + pdf)) ok = false;
        if (ok && !script.empty()) ok = session.RunFile(script);
        if (ok && !snapshotFile.empty()) ok = session.Run("snapshot " + snapshotPage + " " + snapshotFile);
        // Finish stands left of && so that it runs even when an earlier step failed.
        ok = session.Finish() && ok;
        set.Unload();
    }
    // Printed after the unloading, so lines added up to then are included. The transcript goes to
    // stdout and the failures to stderr, which keeps them apart when redirected.
    for (const std::string& line : acrohost::TranscriptLines())
        std::printf("%s\n", line.c_str());
    for (const std::string& f : session.Failures())
        std::fprintf(stderr, "acrohost: %s\n", f.c_str());
    return ok ? 0 : 1;
}
