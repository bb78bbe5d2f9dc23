// Test-only generator of random later updates over a stamp's signed revision, for the render
// oracle: a 64-bit seed turns into a recipe (1-3 updates of 1-4 edits each, one line of text per
// update and per edit), and the recipe turns into a file through AppendLaterUpdate and lvpdf.
// Recipes name edits, never random draws: a recipe replays without the generator, and a seed
// replays everywhere (the draws are mapped to ranges by our own code, not by the standard
// library's distributions, whose results differ between library versions).
//
// Recipe lines:
//   update table|stream loose|objstm|objstm-ascii85   a hand-written update; the edits follow
//   update lvpdf stamp|seal|extend                     an update lvpdf writes (its own stamp, a
//                                                      visible one, an extension with validation data)
//   <edit> [arguments]                                 one edit of the current hand-written update
// Edits that change what a reader reads: content-append, content-new, stream-tail (old /Length,
// more bytes before endstream), font-swap, image-swap, resources-swap, box, wrap box|rect +|-
// (a number off by 2^32), rotate N, annot-flags F, annot-rect, field-value, field-da, dup-key,
// refs ws|plus|zeros|comment (how the update spells its references), gen-mismatch, dangling (a
// reference filled by a later fill-dangling G), widget F normal|zero|indirect own|other (a new
// unsigned signature widget), orphan, open-action, page-aa, seal-layers. Edits an honest writer
// makes (EditIsAllowed): dss (validation data added, or renewed in place), info-refresh,
// xmp-refresh, respell page|font|catalog|info|resources (written again unchanged: hex strings,
// #xx in names, strings encrypted anew).
#ifndef TESTKIT_PDF_LATERUPDATEGENERATOR_H
#define TESTKIT_PDF_LATERUPDATEGENERATOR_H

#include "TsaResponder.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lvtest {

// A small 64-bit generator (splitmix64) with its own mapping of draws to ranges.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next();
    // A value in [0, n) (n > 0), by rejection so every value is equally likely.
    std::uint64_t Below(std::uint64_t n);
    // A value in [low, high].
    std::int64_t Between(std::int64_t low, std::int64_t high);
    // True with probability num / den.
    bool Chance(std::uint64_t num, std::uint64_t den) { return Below(den) < num; }

private:
    std::uint64_t m_state;
};

// The documents the updates are written over, each stamped once by lvpdf (its signed revision
// is the stamp's).
enum class OracleFixture {
    Plain,  // a page with text and an image, classic table, /Info and XMP metadata
    Packed, // the same packed by qpdf into object streams and a cross-reference stream
    Aes256, // the same encrypted by qpdf (AES-256, empty user password)
    Form,   // a text field with its appearance, /NeedAppearances true
    Sealed, // Plain with a visible seal, then extended (a document time stamp and /DSS)
};
const char* OracleFixtureName(OracleFixture fixture);
// What GoogleTest prints for a fixture (its name).
void PrintTo(const OracleFixture& fixture, std::ostream* os);
std::optional<OracleFixture> OracleFixtureNamed(const std::string& name);
std::vector<OracleFixture> AllOracleFixtures();

// The owner password of the encrypted fixture.
inline constexpr const char* kOracleOwnerPassword = "oracle-owner";

// Makes the fixture in dir (once; later calls answer the same path) with qpdf and lvpdf,
// stamping at tsaUrl. std::runtime_error when a tool fails.
std::string MakeOracleFixture(OracleFixture fixture, const std::string& dir, const std::string& tsaUrl);

using Recipe = std::vector<std::string>;

// The fixture a seed draws (its first draw), and the recipe it draws over it.
OracleFixture OracleFixtureOfSeed(std::uint64_t seed);
Recipe GenerateRecipe(std::uint64_t seed);

// A recipe on one line ("a ; b ; c") and back.
std::string RecipeText(const Recipe& recipe);
Recipe ParseRecipe(const std::string& text);

// An honest writer's edit (or update line): validation data, refreshes, unchanged rewrites,
// lvpdf's own updates.
bool EditIsAllowed(const std::string& line);
// Every update of the recipe is allowed: an lvpdf update, or a hand-written one with validation
// data (its purpose) and otherwise only allowed edits.
bool RecipeIsAllowed(const Recipe& recipe);

struct RecipeContext {
    std::string tsaUrl;                 // lvpdf's authority
    std::string workDir;                // lvpdf's files
    std::vector<Bytes> validationCerts; // what a store added by hand holds
    std::vector<Bytes> validationCrls;  // and a renewal rewrites
    bool encrypted = false;             // the fixture is Aes256
};

// lvpdf refused to write an update over what the edits before it made: the case says nothing
// about the judge.
struct WriterRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The fixture's bytes with the recipe's updates appended. std::invalid_argument for a line it
// does not know, WriterRefused, std::runtime_error for a broken fixture.
std::string ApplyRecipe(const std::string& fixture, const Recipe& recipe, const RecipeContext& context);

} // namespace lvtest

#endif
