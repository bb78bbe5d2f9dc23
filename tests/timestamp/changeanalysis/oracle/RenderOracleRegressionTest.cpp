// The minimised cases the render oracle once failed (data/oracle-regressions.txt), replayed
// through the generator's builder from their recipes alone.
#include "RenderOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Reads recipes from a text file, one case to a line, and runs them one after another through a
// single oracle. A case that fails has its file kept under its running number, then the test goes
// on to the next line.
TEST(RenderOracleRegression, RecipesReplayClean) {
    const auto missing = oracle::RenderOracle::MissingTool();
    if (missing) {
        if (std::getenv("LV_REQUIRE_TOOLS") != nullptr) FAIL() << *missing << " is not installed";
        GTEST_SKIP() << *missing << " is not installed";
    }
    std::ifstream in(std::string(ORACLE_DATA_DIR) + "/oracle-regressions.txt");
    ASSERT_TRUE(in.good());
    oracle::RenderOracle oracle;
    int replayed = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        lvtest::OracleFixture fixture{};
        lvtest::Recipe recipe;
        // An unreadable line or an exception while running ends the whole replay, whereas the
        // EXPECT checks below let later recipes still run.
        ASSERT_TRUE(oracle::ParseCaseLine(line, fixture, recipe)) << line;
        oracle::Outcome o;
        ASSERT_NO_THROW(o = oracle.Run(fixture, recipe)) << line;
        ++replayed;
        if (o.kind == oracle::Outcome::Failed)
            oracle::RenderOracle::Keep(o.file, "oracle_regression_" + std::to_string(replayed) + ".pdf");
        EXPECT_NE(o.kind, oracle::Outcome::Failed) << line << "\n" << o.failure;
        // A dropped case counts against the test here, since a recorded recipe that yields no
        // verdict guards nothing.
        EXPECT_NE(o.kind, oracle::Outcome::Dropped) << line << "\n" << o.note;
    }
    std::cout << "[ oracle   ] " << replayed << " recipes replayed\n";
}

} // namespace
