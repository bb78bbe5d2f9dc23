// What every value of lvpdf's options means, for --help: the check and creation modes, the
// verification target and mode, the seal's page, unit, origin and background, the date and time
// formats (each shown on a sample time) and the zone keys (from the library's built-in table, so
// the text cannot drift from what a stamp writes).
#ifndef TOOLS_LVPDF_HELPTEXT_H
#define TOOLS_LVPDF_HELPTEXT_H

#include <string>

std::string LvpdfValues();

#endif
