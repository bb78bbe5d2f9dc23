/*
 * Builds the explanation of option values that the help prints, as one string. LvpdfValues joins
 * fixed text with three generated tables: the zone keys and the date and time formats. ZoneKeys
 * and Formats ask the library for their entries, lay them out four to a row with Padded, and let
 * Trimmed strip the spaces at the line ends. Each table ends in a line break, so the fixed text
 * after it starts on a new line.
 */
#include "HelpText.h"

#include "LVDateAndTimeFormat.h"
#include "LVTimeZoneInfo.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace {

// 1 May 2024, 12:30:45 UTC: a day and an hour that show every field of a format apart.
constexpr std::int64_t kSampleTime = 1714566645;

// Text that already fills the column still gets one space, so neighbouring entries never run
// together. With width 16, "1 12:30:45" has 10 characters and gets 6 spaces.
std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Lines end without the padding of their last column.
std::string Trimmed(std::string text) {
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        // Each round handles one line. The last line may lack a line break; its end is then the
        // end of the text, and no break is added.
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::size_t last = end;
        // The bound at start keeps the search inside the line, so a line of spaces alone becomes
        // empty. Leading spaces are kept unless the line holds nothing else, because they form the
        // indent.
        while (last > start && text[last - 1] == ' ')
            --last;
        out.append(text, start, last - start);
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

// The first line, for key 1, is written by hand because its offset comes from the user. The other
// lines come from the library's table, in the table's order.
std::string ZoneKeys() {
    std::string out = "                    1 UTC with MINUTES east of it (-720 to 840; default 1:0)";
    std::size_t count = 0;
    const LVBuiltInTimeZone* zones = LVTimeZoneInfo::BuiltInZones(&count);
    for (std::size_t i = 0; i < count; ++i) {
        char entry[48];
        const int minutes = zones[i].minutes;
        // The sign is printed apart and the division works on the absolute value, so that both
        // parts come out positive: -210 gives '-', 210 / 60 = 3 and 210 % 60 = 30, thus "-03:30".
        // snprintf cuts an entry that would not fit the buffer.
        std::snprintf(entry, sizeof entry, "%d %s %c%02d:%02d", zones[i].id, zones[i].abbreviation,
                      minutes < 0 ? '-' : '+', (minutes < 0 ? -minutes : minutes) / 60,
                      (minutes < 0 ? -minutes : minutes) % 60);
        // Entries 0, 4, 8 and so on open a new row. The break before entry 0 also ends the line
        // for key 1.
        out += i % 4 == 0 ? "\n                    " : "  ";
        out += Padded(entry, 16);
    }
    return Trimmed(out + "\n");
}

// The format numbers shown are the very values passed to the library, so the samples match what
// --date-format and --time-format select. The zone offset passed is 0, which keeps the sample at
// 12:30:45.
std::string Formats(bool date) {
    std::string out;
    const int count = date ? LVDateAndTimeFormat::kDateFormatCount : LVDateAndTimeFormat::kTimeFormatCount;
    for (int n = 1; n <= count; ++n) {
        std::string sample;
        if (date)
            LVDateAndTimeFormat::FormatDate(kSampleTime, 0, n, sample);
        else
            LVDateAndTimeFormat::FormatTime(kSampleTime, 0, n, sample);
        // Numbers start at 1, so n - 1 puts 1, 5 and 9 at the start of a row. The break before the
        // first one ends the heading line in LvpdfValues.
        out += (n - 1) % 4 == 0 ? "\n                    " : "  ";
        out += Padded(std::to_string(n) + " " + sample, 16);
    }
    return Trimmed(out + "\n");
}

} // namespace

// The literals between two plus signs are joined by the compiler; each plus then has a std::string
// on one side, first the one from ZoneKeys. Two literals with a plus between them would not
// compile.
std::string LvpdfValues() {
    return "values:\n"
           "  --check 1|2|3|4   how stamp and extend check the new token before they keep it:\n"
           "                    1 issuer chain and its revocation lists, fetched from the URLs the\n"
           "                    certificates name (default); 2 the token's own signature; 3 no check;\n"
           "                    4 issuer chain without revocation lists\n"
           "  --mode 0|1|2      stamp, extend: 0 a dry run (checks the call, asks no authority,\n"
           "                    writes nothing); 1 create (default); 2 create, then verify OUT\n"
           "  --mode 0|1|2      verify --ltv: which later updates are judged: 0 those after stamps\n"
           "                    the validation data covers (default); 1 none (any later byte is a\n"
           "                    change: 2511 for a stamp the validation data covers, else 2509);\n"
           "                    2 those after every stamp, counting other makers' document\n"
           "                    time stamps as stamps. Without --ltv any later update gives 2509\n"
           "  --target 0|1      verify, list: 1 only this system's stamps (default); 0 also document\n"
           "                    time stamps of the standard filter\n"
           "  --zone KEY[:MIN]  the zone of the seal's and the signature's time, by the library's\n"
           "                    built-in keys (not the IDs of the plug-ins' zone file LVTZ.dat);\n"
           "                    an invisible stamp shows no time: the zone goes only into the\n"
           "                    signature's /M and /TimeZoneInfo; :MIN only with key 1:\n" +
           ZoneKeys() +
           "  --seal 2|3        a visible seal: 2 a 70 x 70 pt square, 3 a 205 x 26 pt band; without\n"
           "                    --seal the stamp is invisible\n"
           "  --page N          the seal's page, counted from 0; a negative N counts from the end\n"
           "                    (-1 the last page)\n"
           "  --x X --y Y       the seal's lower left corner (its upper left with --origin top),\n"
           "                    whole numbers in --unit from the page's edge as it is shown\n"
           "  --unit mm|in|pt   the unit of X and Y (default pt, 1/72 in)\n"
           "  --origin top|bottom  which edge Y counts from (default bottom)\n"
           "  --background 1|2|3   the seal's background: 1 opaque (default), 2 transparent,\n"
           "                    3 semi-transparent\n"
           "  --date-format N   the seal's date, shown here for 1 May 2024 (default 1):" +
           Formats(true) +
           "  --time-format N   the seal's time, shown here for 12:30:45 (default 1):" + Formats(false) +
           "  --user PW, --owner PW  the password of an encrypted document (user or owner)\n"
           "  --rev K           object: the object as revision K left it (0 the newest)\n"
           "lvpdf --version prints the version.\n";
}
