// lvtoken's bad invocations and unusable files, and verify's statuses: the meaning with the code,
// exit 0 only for a valid token, and the same status for a wrong --hash whichever way the digest
// was given.
#include "CertStoreSandbox.h"
#include "TestPki.h"
#include "ToolCalls.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace {

using tooltest::BadCall;

class LvtokenCalls : public ::testing::TestWithParam<BadCall> {};

TEST_P(LvtokenCalls, AreRefusedWithTheirMessage) { tooltest::ExpectRefused("lvtoken", GetParam()); }

const std::string kSha256Of00 = "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d";

const BadCall kCalls[] = {
    {"no_arguments", {}, 2, "usage: lvtoken request --url URL [--hash sha256|sha384|sha512|sha1] FILE -o TOKEN"},
    {"unknown_command", {"frob"}, 2, "lvtoken: unknown command: frob"},
    // request
    {"request_without_url", {"request", "@text", "-o", "@out"}, 2, "lvtoken: missing --url URL"},
    {"request_without_output", {"request", "--url", "@url", "@text"}, 2, "lvtoken: missing -o TOKEN"},
    {"request_without_file", {"request", "--url", "@url", "-o", "@out"}, 2, "lvtoken: missing FILE"},
    {"request_unknown_hash",
     {"request", "--url", "@url", "--hash", "md4", "@text", "-o", "@out"},
     2,
     "lvtoken: unknown digest algorithm for --hash: md4"},
    {"request_unknown_option",
     {"request", "--url", "@url", "-x", "@text", "-o", "@out"},
     2,
     "lvtoken: unknown option: -x"},
    {"request_directory", {"request", "--url", "@url", "@dir", "-o", "@out"}, 1, "lvtoken: is a directory: @dir"},
    {"request_missing_file",
     {"request", "--url", "@url", "@missing", "-o", "@out"},
     1,
     "lvtoken: no such file: @missing"},
    {"request_empty_file", {"request", "--url", "@url", "@empty", "-o", "@out"}, 1, "lvtoken: empty file: @empty"},
    {"request_unreadable_file",
     {"request", "--url", "@url", "@sock", "-o", "@out"},
     1,
     "lvtoken: cannot read the file (No such device or address): @sock"},
    {"request_no_tsa",
     {"request", "--url", "@url", "@text", "-o", "@out"},
     1,
     "lvtoken: the token request failed (no connection to the server, or it timed out): @url [1202]"},
    // info
    {"info_without_token", {"info"}, 2, "lvtoken: missing TOKEN"},
    {"info_extra_argument", {"info", "@text", "more"}, 2, "lvtoken: unexpected argument: more"},
    {"info_missing_file", {"info", "@missing"}, 1, "lvtoken: no such file: @missing"},
    {"info_directory", {"info", "@dir"}, 1, "lvtoken: is a directory: @dir"},
    {"info_unreadable", {"info", "@sock"}, 1, "lvtoken: cannot read the file (No such device or address): @sock"},
    {"info_empty_file", {"info", "@empty"}, 1, "lvtoken: empty file, not a token: @empty"},
    {"info_not_a_token", {"info", "@text"}, 1, "lvtoken: not a signed time-stamp token: @text [2001]"},
    // verify
    {"verify_neither_file_nor_digest", {"verify", "@text"}, 2, "lvtoken: give either --file FILE or --digest HEX"},
    {"verify_file_and_digest",
     {"verify", "@text", "--file", "@text", "--digest", kSha256Of00, "--hash", "sha256"},
     2,
     "lvtoken: give either --file FILE or --digest HEX"},
    {"verify_digest_without_hash",
     {"verify", "@text", "--digest", kSha256Of00},
     2,
     "lvtoken: --digest needs --hash NAME"},
    {"verify_digest_not_hex",
     {"verify", "@text", "--digest", "12XY", "--hash", "sha256"},
     2,
     "lvtoken: not a hexadecimal digest: 12XY"},
    {"verify_digest_of_another_length",
     {"verify", "@text", "--digest", kSha256Of00, "--hash", "sha1"},
     2,
     "lvtoken: not a sha1 digest (40 hexadecimal digits): " + kSha256Of00},
    {"verify_policy_not_a_number",
     {"verify", "@text", "--file", "@text", "--policy", "one"},
     2,
     "lvtoken: not a whole number for --policy: one"},
    {"verify_policy_too_large",
     {"verify", "@text", "--file", "@text", "--policy", "99999999999"},
     2,
     "lvtoken: --policy must be from 1 to 3: 99999999999"},
    {"verify_unknown_policy",
     {"verify", "@text", "--file", "@text", "--policy", "4"},
     2,
     "lvtoken: --policy must be from 1 to 3: 4"},
    {"request_url_not_http",
     {"request", "--url", "notaurl", "@text", "-o", "@out"},
     2,
     "lvtoken: --url is not an http:// or https:// address: notaurl"},
    {"verify_unknown_hash",
     {"verify", "@text", "--file", "@text", "--hash", "sha3"},
     2,
     "lvtoken: unknown digest algorithm for --hash: sha3"},
    {"verify_missing_token", {"verify", "@missing", "--file", "@text"}, 1, "lvtoken: no such file: @missing"},
    {"verify_directory_token", {"verify", "@dir", "--file", "@text"}, 1, "lvtoken: is a directory: @dir"},
    {"verify_empty_token", {"verify", "@empty", "--file", "@text"}, 1, "lvtoken: empty file, not a token: @empty"},
    {"verify_not_a_token",
     {"verify", "@text", "--file", "@text"},
     1,
     "lvtoken: not a signed time-stamp token: @text [2001]"},
};

INSTANTIATE_TEST_SUITE_P(Tool, LvtokenCalls, ::testing::ValuesIn(kCalls), tooltest::BadCallName());

std::string HexDigest(const std::string& text, const EVP_MD* md) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &length, md, nullptr), 1);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

TEST(LvtokenVerifyStatus, MeaningExitStatusAndTheSameCodeForAWrongHashEitherWay) {
    lvtest::TempDir dir;
    lvtest::CertStoreSandbox stores; // lvtoken inherits LV_CERTSTORE_DIR
    const std::string text = "a document to stamp\n", other = "another document\n";
    const auto folder = dir.Path() / "tsa", file = dir.Path() / "doc.txt", otherFile = dir.Path() / "other.txt",
               token = dir.Path() / "doc.tst";
    ASSERT_TRUE(lvtest::WriteFileText(file.string(), text));
    ASSERT_TRUE(lvtest::WriteFileText(otherFile.string(), other));
    lvtest::LocalTsaProcess tsa(folder);
    ASSERT_EQ(tsa.Url().rfind("http://127.0.0.1:", 0), 0u) << tsa.Url();
    lvtest::ToolResult r =
        tooltest::Run("lvtoken", {"request", "--url", tsa.Url(), file.string(), "-o", token.string()}, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.errors, "");

    const std::string notTrusted =
        "status: 2507 the TSA certificate is not trusted (its root is not in the ROOT store) (issuer not in CA or "
        "ROOT: "
        "LV Local TSA, root)\n";
    r = tooltest::Run("lvtoken", {"verify", token.string(), "--file", file.string()}, dir.Path());
    EXPECT_EQ(r.exitCode, 1) << "an empty ROOT store never verifies";
    EXPECT_EQ(r.output, notTrusted);

    lvtest::TestPki pki(folder);
    stores.Install("ROOT", "root.pem", pki.Load("root").Cert(), true);
    struct Way {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string status;
    };
    const std::string valid = "status: 2501 valid\n", altered = "status: 2508 the token does not match the data\n";
    const Way ways[] = {
        {"file", {"--file", file.string()}, 0, valid},
        {"digest", {"--digest", HexDigest(text, EVP_sha256()), "--hash", "sha256"}, 0, valid},
        {"other file", {"--file", otherFile.string()}, 1, altered},
        {"digest of the other file", {"--digest", HexDigest(other, EVP_sha256()), "--hash", "sha256"}, 1, altered},
        {"file named sha1", {"--file", file.string(), "--hash", "sha1"}, 1, altered},
        {"sha1 digest", {"--digest", HexDigest(text, EVP_sha1()), "--hash", "sha1"}, 1, altered},
        {"signature only", {"--file", file.string(), "--policy", "3"}, 0, valid},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        std::vector<std::string> args{"verify", token.string()};
        args.insert(args.end(), way.args.begin(), way.args.end());
        r = tooltest::Run("lvtoken", args, dir.Path());
        EXPECT_EQ(r.exitCode, way.exitCode) << r.errors;
        EXPECT_EQ(r.output, way.status);
        EXPECT_EQ(r.errors, "");
    }
}

} // namespace
