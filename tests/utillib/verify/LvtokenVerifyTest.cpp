// lvtoken verify end to end: a token from the local TSA, checked through the exported function.
#include "ToolProcess.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "TestPki.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The steps depend on their order: the first verify needs ROOT still empty, and the valid answers
// need the root copied in after it. Exit codes carry the outcome too: 0 for a valid token, 1 for a
// token checked and found wanting, 2 for the calls refused on their arguments.
TEST(LvtokenVerify, TokenOfTheLocalTsa) {
    lvtest::TempDir dir;
    testcerts::CertStoreSandbox stores; // lvtoken inherits LV_CERTSTORE_DIR
    const auto folder = dir.Path() / "tsa", file = dir.Path() / "doc.txt", other = dir.Path() / "other.txt",
               token = dir.Path() / "doc.tst";
    lvtest::WriteFileBytes(file, lvtest::ToBytes("a document to stamp\n"));
    lvtest::WriteFileBytes(other, lvtest::ToBytes("another document\n"));
    // Declared after dir, so it is destroyed before it and the folder under dir outlives this
    // object.
    lvtest::LocalTsaProcess tsa(folder);
    // rfind with position 0 can match at the start only, which makes it a prefix test. It is an
    // ASSERT because the URL goes into the shell command below without quotes.
    ASSERT_EQ(tsa.Url().rfind("http://127.0.0.1:", 0), 0u) << tsa.Url();
    std::string out;
    ASSERT_EQ(lvtest::RunShell(lvtest::BuildTool("lvtoken") + " request --url " + tsa.Url() + " " +
                                   lvtest::ShellQuote(file) + " -o " + lvtest::ShellQuote(token),
                               out),
              0)
        << out;
    const std::string verify = lvtest::BuildTool("lvtoken") + " verify " + lvtest::ShellQuote(token);

    EXPECT_EQ(lvtest::RunShell(verify + " --file " + lvtest::ShellQuote(file), out), 1);
    EXPECT_EQ(out,
              "status: 2507 the TSA certificate is not trusted (its root is not in the ROOT store) (issuer not in "
              "CA or ROOT: LV Local TSA, root)\n")
        << "ROOT is empty";

    // This copy is the one change between the two verify calls on the same file, so the move from
    // 2507 to 2501 comes from the root alone.
    testcerts::WriteFile(stores.Dir() / "ROOT" / "root.pem", lvtest::ReadFileBytes(folder / "root.pem"));
    EXPECT_EQ(lvtest::RunShell(verify + " --file " + lvtest::ShellQuote(file), out), 0);
    EXPECT_EQ(out, "status: 2501 valid\n");
    EXPECT_EQ(lvtest::RunShell(verify + " --file " + lvtest::ShellQuote(other), out), 1);
    EXPECT_EQ(out, "status: 2508 the token does not match the data\n");

    std::string hex;
    ASSERT_EQ(lvtest::RunShell("sha256sum " + lvtest::ShellQuote(file) + " | cut -c1-64", hex), 0);
    // cut ends its output with a newline. Left in, it would end the shell command before --hash.
    hex.pop_back();
    // The digest stands in for the file here, so the document itself is not named in the call.
    EXPECT_EQ(lvtest::RunShell(verify + " --digest " + hex + " --hash sha256 --policy 2", out), 0);
    EXPECT_EQ(out, "status: 2501 valid\n");
    // A SHA-256 digest named SHA-1 is no SHA-1 digest: refused before the library is asked.
    EXPECT_EQ(lvtest::RunShell(verify + " --digest " + hex + " --hash sha1", out), 2);
    // The digest has 64 digits where sha1 takes 40. The message is searched for, not compared
    // whole, so other output around it does no harm.
    EXPECT_NE(out.find("lvtoken: not a sha1 digest (40 hexadecimal digits): " + hex + "\n"), std::string::npos) << out;
    // A policy the library has not is a wrong call, refused before the library is asked.
    for (const char* policy : {"4", "0", "1000"}) {
        EXPECT_EQ(lvtest::RunShell(verify + " --file " + lvtest::ShellQuote(file) + " --policy " + policy, out), 2);
        // Cuts the output at the first newline, so only the first line has to match exactly.
        EXPECT_EQ(out.substr(0, out.find('\n')), std::string("lvtoken: --policy must be from 1 to 3: ") + policy)
            << policy;
    }

    // Calls that cannot be made.
    EXPECT_NE(lvtest::RunShell(verify + " --digest 12XY --hash sha256", out), 0);
    // From here on a non-zero exit code is enough; which one it is stays open.
    EXPECT_NE(lvtest::RunShell(verify + " --file " + lvtest::ShellQuote(dir.Path() / "missing"), out), 0);
    EXPECT_NE(lvtest::RunShell(verify, out), 0);
    EXPECT_NE(lvtest::RunShell(verify + " --file " + lvtest::ShellQuote(file) + " --policy one", out), 0);
    EXPECT_NE(
        lvtest::RunShell(lvtest::BuildTool("lvtoken") + " verify " + lvtest::ShellQuote(dir.Path() / "missing.tst") +
                             " --file " + lvtest::ShellQuote(file),
                         out),
        0);
}

} // namespace
