// Seeds of the later-update generator through the render oracle: seeds 1-300, or those
// LV_ORACLE_SEEDS names ("N": 1 to N; "A-B"). Each fixture's seeds run in a test of their own.
#include "RenderOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

using lvtest::OracleFixture;

// Checks the recipe generator by itself first: repeatable draws, an even spread, and which recipes
// count as honest. The parameterised suite then takes one fixture at a time, first showing that
// the oracle notices single edits and stays quiet on honest updates. After that it walks the seed
// range, skips seeds that belong to another fixture, and runs the rest through the oracle. Failing
// cases are shortened and gathered as text, so one failure does not stop the seeds after it.
std::pair<std::uint64_t, std::uint64_t> SeedRange() {
    const char* text = std::getenv("LV_ORACLE_SEEDS");
    if (text == nullptr || *text == '\0') return {1, 300};
    const std::string s = text;
    // Both ends are inclusive: "5" gives seeds 1 to 5 and "10-20" gives 10 to 20. Text that does
    // not start with a number makes stoull throw.
    const std::size_t dash = s.find('-');
    if (dash == std::string::npos) return {1, std::stoull(s)};
    return {std::stoull(s.substr(0, dash)), std::stoull(s.substr(dash + 1))};
}

void SkipWithoutTools() {
    const auto missing = oracle::RenderOracle::MissingTool();
    if (!missing) return;
    // With LV_REQUIRE_TOOLS set, a missing tool is a failure, so a run that is meant to have the
    // tools cannot pass by skipping.
    if (std::getenv("LV_REQUIRE_TOOLS") != nullptr) FAIL() << *missing << " is not installed";
    GTEST_SKIP() << *missing << " is not installed";
}

TEST(LaterUpdateGenerator, SeedsReplayTheSameDraws) {
    // splitmix64's published first outputs for seed 0: the mapping of seeds never changes.
    lvtest::SplitMix64 rng(0);
    EXPECT_EQ(rng.Next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(rng.Next(), 0x6E789E6AA1B965F4ull);
    // The largest 64-bit value is among the seeds, so the mapping is tried at the top of its range
    // too.
    for (std::uint64_t seed : {1ull, 2ull, 77ull, 0xFFFFFFFFFFFFFFFFull}) {
        const lvtest::Recipe recipe = lvtest::GenerateRecipe(seed);
        EXPECT_EQ(recipe, lvtest::GenerateRecipe(seed));
        // Failures are reported and replayed as recipe text, so a recipe must come back from its
        // text unchanged.
        EXPECT_EQ(lvtest::ParseRecipe(lvtest::RecipeText(recipe)), recipe);
        ASSERT_FALSE(recipe.empty());
        // rfind with position 0 is a prefix test. The first step must open an update, because the
        // edits after it belong to one.
        EXPECT_EQ(recipe.front().rfind("update ", 0), 0u) << lvtest::RecipeText(recipe);
    }
}

TEST(LaterUpdateGenerator, RangesAreCoveredEvenly) {
    lvtest::SplitMix64 rng(42);
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 3000; ++i) {
        // Both bounds can be drawn. The fixed seed 42 gives the same 3000 draws on each run, so
        // the count check below cannot fail by chance.
        const std::int64_t v = rng.Between(1, 3);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 3);
        // The two assertions above keep v - 1 within 0 to 2, the bounds of the array.
        ++counts[v - 1];
    }
    // An even spread puts about 1000 draws on each of the three values; 800 leaves room for
    // ordinary scatter but catches a clear bias.
    for (int c : counts)
        EXPECT_GT(c, 800);
}

TEST(LaterUpdateGenerator, HonestRecipesAreTold) {
    EXPECT_TRUE(lvtest::RecipeIsAllowed({"update lvpdf stamp", "update table loose", "dss", "respell page"}));
    // An update with no validation data has no purpose.
    EXPECT_FALSE(lvtest::RecipeIsAllowed({"update table loose", "info-refresh"}));
    // Validation data does not excuse a content edit in the same update.
    EXPECT_FALSE(lvtest::RecipeIsAllowed({"update stream objstm", "dss", "content-append"}));
    // The dss of the second update does not carry over to the third, which holds only xmp-refresh,
    // so the whole recipe is refused.
    EXPECT_FALSE(lvtest::RecipeIsAllowed(
        {"update lvpdf extend", "update table loose", "dss", "update stream loose", "xmp-refresh"}));
}

class RenderOracleSeeds : public testing::TestWithParam<OracleFixture> {};

// The oracle sees what the edits change: each edit that draws, prints or acts otherwise shows so
// on every fixture (strings and streams of the encrypted one included), whatever the judge says.
TEST_P(RenderOracleSeeds, AttackEditsShowInTheRenders) {
    SkipWithoutTools();
    const OracleFixture fixture = GetParam();
    oracle::RenderOracle oracle;
    std::vector<std::string> edits{"content-append", "content-new", "font-swap", "image-swap",
                                   "resources-swap", "box",         "rotate 90", "widget 4 normal other",
                                   "open-action",    "page-aa",     "wrap box +"};
    if (fixture != OracleFixture::Aes256) edits.push_back("stream-tail");
    if (fixture == OracleFixture::Form) edits.push_back("field-da");
    if (fixture == OracleFixture::Sealed) edits.push_back("annot-rect");
    for (const std::string& edit : edits) {
        // The edit stands alone in its update, so a difference can be put down to it and not to a
        // neighbour.
        const lvtest::Recipe recipe{"update table loose", edit};
        std::string difference;
        ASSERT_NO_THROW(difference = oracle.Difference(fixture, recipe)) << edit;
        EXPECT_FALSE(difference.empty()) << oracle::CaseLine(fixture, recipe) << " shows as signed";
    }
    // And honest updates show as signed.
    for (const lvtest::Recipe& recipe :
         std::vector<lvtest::Recipe>{{"update table loose", "dss", "info-refresh", "xmp-refresh"},
                                     {"update stream loose", "dss", "respell font"}}) {
        std::string difference;
        ASSERT_NO_THROW(difference = oracle.Difference(fixture, recipe));
        EXPECT_EQ(difference, "") << oracle::CaseLine(fixture, recipe);
    }
}

TEST_P(RenderOracleSeeds, AllowedUpdatesRenderAsSigned) {
    SkipWithoutTools();
    const OracleFixture fixture = GetParam();
    oracle::RenderOracle oracle;
    const auto [first, last] = SeedRange();
    int run = 0, rendered = 0, dropped = 0;
    std::string failures;
    for (std::uint64_t seed = first; seed <= last; ++seed) {
        // The seed alone decides its fixture, so a seed runs under one fixture's test and is
        // passed over by the others.
        if (lvtest::OracleFixtureOfSeed(seed) != fixture) continue;
        const lvtest::Recipe recipe = lvtest::GenerateRecipe(seed);
        oracle::Outcome o;
        try {
            o = oracle.Run(fixture, recipe);
        } catch (const std::exception& e) {
            // A seed that cannot be built fails the test but is left out of the run count, and the
            // loop goes on.
            ADD_FAILURE() << "seed " << seed << ": the case cannot be built: " << e.what() << "\n"
                          << oracle::CaseLine(fixture, recipe);
            continue;
        }
        ++run;
        rendered += o.rendered ? 1 : 0;
        // Dropped cases are part of the run count and appear in the summary line, but they do not
        // fail the test.
        if (o.kind == oracle::Outcome::Dropped) {
            ++dropped;
            continue;
        }
        if (o.kind != oracle::Outcome::Failed) continue;
        oracle::RenderOracle::Keep(o.file, std::string("oracle_seed_") + std::to_string(seed) + ".pdf");
        // Passing the failed check keeps the shortening on the same fault; a shorter recipe that
        // failed in another way would explain something else.
        const lvtest::Recipe shortest = oracle.Minimise(fixture, recipe, o.check);
        try {
            // Minimise returns only a recipe, so the case is run once more to get its file. Seed
            // 17 would leave oracle_seed_17.pdf and oracle_seed_17_minimised.pdf.
            oracle::RenderOracle::Keep(oracle.Run(fixture, shortest).file,
                                       std::string("oracle_seed_") + std::to_string(seed) + "_minimised.pdf");
        } catch (const std::exception&) {
            // The minimised case was built before; nothing to keep when it no longer builds.
        }
        // The recipes are written by CaseLine, the form ParseCaseLine reads, so a reported line
        // can be replayed as it stands.
        failures += "seed " + std::to_string(seed) + " [" + o.check + "]: " + o.failure +
                    "\n  recipe:    " + oracle::CaseLine(fixture, recipe) +
                    "\n  minimised: " + oracle::CaseLine(fixture, shortest) + "\n";
    }
    std::cout << "[ oracle   ] " << lvtest::OracleFixtureName(fixture) << ": " << run << " cases, " << rendered
              << " rendered, " << dropped << " dropped (lvpdf refused)\n";
    EXPECT_TRUE(failures.empty()) << failures;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RenderOracleSeeds, testing::ValuesIn(lvtest::AllOracleFixtures()),
                         [](const testing::TestParamInfo<OracleFixture>& info) {
                             // The fixture's name becomes part of the test name, so it may hold
                             // only characters GoogleTest accepts there.
                             return std::string(lvtest::OracleFixtureName(info.param));
                         });

} // namespace
