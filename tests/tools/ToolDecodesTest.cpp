// lvpdf's readings of a chain of stamps by one TSA decode its certificates and CRLs once per run:
// under the decode count, verifying six stamps decodes no more of them than verifying two.
#include "CertStoreSandbox.h"
#include "QpdfFixtures.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "TsaResponder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using lvtest::ShellQuote;

// The "certificates N crls M" line the shim wrote for one run of `line`, after checking its exit.
std::string DecodesOf(const std::string& line, const fs::path& dir) {
    const fs::path log = dir / "decodes.log";
    fs::remove(log);
    const char* old = std::getenv("ASAN_OPTIONS");
    const std::string asan =
        (old != nullptr && *old != '\0' ? std::string(old) + ":" : "") + "verify_asan_link_order=0";
    const lvtest::ScopedEnv preload("LD_PRELOAD", DECODE_COUNT_SHIM);
    const lvtest::ScopedEnv file("LV_DECODE_LOG", log.c_str());
    const lvtest::ScopedEnv options("ASAN_OPTIONS", asan.c_str());
    std::string output;
    const int rc = lvtest::RunShell(line, output);
    EXPECT_TRUE(rc == 0 || rc == 1) << line << "\n" << output;
    std::ifstream in(log);
    std::string counts;
    std::getline(in, counts);
    return counts;
}

// testkit's TSA and its revocation lists, the standard PKI trusted through the user's stores.
class ToolDecodes : public testing::Test {
protected:
    ToolDecodes() {
        tsa.SetSigner(pki.tsa, {&pki.inter});
        tsa.ServeLists(pki);
        stores.Trust(pki);
    }
    lvtest::TempDir dir;
    lvtest::CertStoreSandbox stores;
    lvtest::TestTsaServer tsa;
    lvtest::StandardPki pki{dir.Path() / "pki", tsa.Http().BaseUrl()};
};

TEST_F(ToolDecodes, AChainOfOneTsaIsDecodedOncePerRunHoweverLong) {
    const std::string lvpdf = lvtest::BuildTool("lvpdf");
    fs::path current = dir.Path() / "stamps-0.pdf";
    lvtest::WriteFileText(current.string(), lvtest::MakeBasePdf(1));
    fs::path two, six;
    for (int n = 1; n <= 6; ++n) {
        const fs::path next = dir.Path() / ("stamps-" + std::to_string(n) + ".pdf");
        std::string output;
        ASSERT_EQ(lvtest::RunShell(
                      lvpdf + " stamp " + ShellQuote(current) + " " + ShellQuote(next) + " --url " + tsa.Url(), output),
                  0)
            << output;
        current = next;
        if (n == 2) two = next;
    }
    six = current;
    const struct {
        const char* name;
        std::string command;
    } reads[] = {{"verify", " verify "}, {"verify --ltv", " verify --ltv "}};
    for (const auto& read : reads) {
        SCOPED_TRACE(read.name);
        const std::string ofTwo = DecodesOf(lvpdf + read.command + ShellQuote(two), dir.Path());
        const std::string ofSix = DecodesOf(lvpdf + read.command + ShellQuote(six), dir.Path());
        ASSERT_FALSE(ofTwo.empty()) << "the shim wrote no count";
        EXPECT_EQ(ofSix, ofTwo);
    }
    const fs::path fromTwo = dir.Path() / "extended-2.pdf", fromSix = dir.Path() / "extended-6.pdf";
    const std::string url = " --url " + tsa.Url();
    EXPECT_EQ(DecodesOf(lvpdf + " extend " + ShellQuote(six) + " " + ShellQuote(fromSix) + url, dir.Path()),
              DecodesOf(lvpdf + " extend " + ShellQuote(two) + " " + ShellQuote(fromTwo) + url, dir.Path()));
}

} // namespace

// Verifying the old stamps and collecting their validation data share the run's CRLs: each is
// fetched once per extension.
TEST_F(ToolDecodes, ExtendFetchesEachRevocationListOnce) {
    const std::string lvpdf = lvtest::BuildTool("lvpdf");
    const fs::path plain = dir.Path() / "plain.pdf", stamped = dir.Path() / "stamped.pdf";
    const fs::path extended = dir.Path() / "extended.pdf";
    lvtest::WriteFileText(plain.string(), lvtest::MakeBasePdf(1));
    std::string output;
    ASSERT_EQ(lvtest::RunShell(
                  lvpdf + " stamp " + ShellQuote(plain) + " " + ShellQuote(stamped) + " --url " + tsa.Url(), output),
              0)
        << output;
    tsa.Http().ResetCounts();
    ASSERT_EQ(lvtest::RunShell(lvpdf + " extend " + ShellQuote(stamped) + " " + ShellQuote(extended) + " --url " +
                                   tsa.Url() + " 2>&1",
                               output),
              0)
        << output;
    EXPECT_EQ(tsa.Http().RequestCount(lvtest::StandardPki::kInterCrlPath), 1);
    EXPECT_EQ(tsa.Http().RequestCount(lvtest::StandardPki::kRootCrlPath), 1);
}
