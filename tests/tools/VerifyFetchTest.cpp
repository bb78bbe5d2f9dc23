// What lvpdf verify fetches is said: once the server of the revocation lists is gone, the report
// names the list that could not be fetched, and the failure line says what happened.
#include "CertStoreSandbox.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "TsaResponder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(VerifyFetch, AGoneRevocationListServerIsNamedWithTheListsUrl) {
    lvtest::TempDir dir;
    lvtest::CertStoreSandbox stores;
    lvtest::TestTsaServer tsa;
    // The lists come from a server of their own, stopped after the stamp.
    auto lists = std::make_unique<lvtest::TestTsaServer>();
    const std::string listsUrl = lists->Http().BaseUrl();
    lvtest::StandardPki pki(dir.Path() / "pki", listsUrl);
    tsa.SetSigner(pki.tsa, {&pki.inter});
    lists->ServeLists(pki);
    stores.Trust(pki);
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(in, lvtest::MakeBasePdf(1)));
    const std::string lvpdf = lvtest::BuildTool("lvpdf");
    lvtest::ToolResult stamp = lvtest::RunTool({lvpdf, "stamp", in, out, "--url", tsa.Url()});
    ASSERT_EQ(stamp.exitCode, 0) << stamp.output;
    lvtest::ToolResult verified = lvtest::RunTool({lvpdf, "verify", out});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;

    lists.reset();
    lvtest::ToolRunOptions apart;
    apart.stderrApart = true;
    lvtest::ToolResult r = lvtest::RunTool({lvpdf, "verify", out}, apart);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("stamp 1: status 1202 "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("revocation list not fetched: " + listsUrl + lvtest::StandardPki::kInterCrlPath +
                            " (no connection to the server, or it timed out)\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.errors, "lvpdf: a revocation list could not be fetched (see the stamps above): " + out + " [1202]\n");
}

// lvtoken verify by policy 1 says the same; policy 2 checks the chain without the lists and
// needs no network.
TEST(VerifyFetch, LvtokenNamesTheListAndPolicyTwoNeedsNoNetwork) {
    lvtest::TempDir dir;
    lvtest::CertStoreSandbox stores;
    lvtest::TestTsaServer tsa;
    auto lists = std::make_unique<lvtest::TestTsaServer>();
    const std::string listsUrl = lists->Http().BaseUrl();
    lvtest::StandardPki pki(dir.Path() / "pki", listsUrl);
    tsa.SetSigner(pki.tsa, {&pki.inter});
    lists->ServeLists(pki);
    stores.Trust(pki);
    const std::string file = dir.File("doc.txt"), token = dir.File("doc.tst");
    ASSERT_TRUE(lvtest::WriteFileText(file, "a document"));
    const std::string lvtoken = lvtest::BuildTool("lvtoken");
    lvtest::ToolResult request = lvtest::RunTool({lvtoken, "request", "--url", tsa.Url(), file, "-o", token});
    ASSERT_EQ(request.exitCode, 0) << request.output;

    lists.reset();
    lvtest::ToolResult r = lvtest::RunTool({lvtoken, "verify", token, "--file", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output,
              "status: 1202 no connection to the server, or it timed out\nrevocation list not fetched: " + listsUrl +
                  lvtest::StandardPki::kInterCrlPath + " (no connection to the server, or it timed out)\n");
    r = lvtest::RunTool({lvtoken, "verify", token, "--file", file, "--policy", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "status: 2501 valid\n");
}

} // namespace
