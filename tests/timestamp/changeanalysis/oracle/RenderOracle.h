// The render oracle: a later update the judge allows must leave every page as the stamp's signed
// revision shows and prints it (pdftoppm, mutool draw, and qpdf's printed annotations through
// pdftoppm, at 50 dpi), with the same page count and the same actions; the widgets of later stamps
// that verified and the own seals whose result layers changed are masked. And the other side: a
// recipe of honest updates only must read allowed. The judge is asked through the library's face
// and through lvpdf verify; both must say the same.
#ifndef TESTS_CHANGEANALYSIS_RENDERORACLE_H
#define TESTS_CHANGEANALYSIS_RENDERORACLE_H

#include "LaterUpdateGenerator.h"
#include "TempDir.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oracle {

// What one case came to.
struct Outcome {
    enum Kind { Passed, Failed, Dropped } kind = Passed;
    std::string failure;   // Failed: what the oracle saw
    std::string check;     // Failed: which check failed (refused, faces, honest, render, actions)
    std::string note;      // Dropped: why the case says nothing
    std::string verdict;   // "allowed", "not allowed" or the code that kept the judge from judging
    std::string file;      // the generated file (kept for a failure)
    bool rendered = false; // the renders were compared
};

class RenderOracle {
public:
    RenderOracle();
    ~RenderOracle();

    // The outside tools the oracle needs, or the first one missing.
    static std::optional<std::string> MissingTool();

    Outcome Run(lvtest::OracleFixture fixture, const lvtest::Recipe& recipe);
    // How the recipe's file shows, prints or acts otherwise than the signed revision, whatever the
    // judge says ("" when it does not): the oracle sees what the edits change.
    std::string Difference(lvtest::OracleFixture fixture, const lvtest::Recipe& recipe);
    // Drops updates and edits while the case still fails the same check; answers the shortest
    // such recipe.
    lvtest::Recipe Minimise(lvtest::OracleFixture fixture, lvtest::Recipe recipe, const std::string& kind);
    // Copies a failing case's file to $LV_ORACLE_KEEP (to add it to a fuzz corpus) under name.
    static void Keep(const std::string& file, const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// "FIXTURE | RECIPE" and back.
std::string CaseLine(lvtest::OracleFixture fixture, const lvtest::Recipe& recipe);
bool ParseCaseLine(const std::string& line, lvtest::OracleFixture& fixture, lvtest::Recipe& recipe);

} // namespace oracle

#endif
