// The "repair" and "property" commands of lvpdf: thin drivers over the PDF time-stamp library's face.
#ifndef TOOLS_LVPDF_REPAIRCOMMAND_H
#define TOOLS_LVPDF_REPAIRCOMMAND_H

namespace lvtool {
class Tool;
}

// lvpdf repair IN OUT [--url URL]: diagnoses IN and repairs a broken extension of validity into OUT
// (written only on success). Exit 0 repaired or nothing to repair, 1 a library error, 2 usage.
int RunRepairCommand(const lvtool::Tool& tool, int argc, char** argv);
// lvpdf property IN [--name NAME]: the information entry (Operator by default) as the library reads it;
// lvpdf property IN --set NAME=VALUE OUT writes it (RunPropertySet).
int RunPropertyCommand(const lvtool::Tool& tool, int argc, char** argv);

#endif
