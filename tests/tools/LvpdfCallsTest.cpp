// lvpdf's bad invocations and unusable files, each with its own message and exit status.
#include "ToolCalls.h"

#include <gtest/gtest.h>

namespace {

using tooltest::BadCall;

// Runs lvpdf once for each row of a table of calls that must fail, and checks the exit status and
// message of each. The rows cover the command line, unusable files, missing passwords, a seal or
// page outside the document, and a time-stamping authority that is down, refuses or is not
// trusted. Words that begin with @ are placeholders for files and addresses, used alike in the
// arguments and in the expected message. A last test makes two good calls on the same
// placeholders, so that a broken fixture cannot pass for a proper refusal.
class LvpdfCalls : public ::testing::TestWithParam<BadCall> {};

// The whole check lives in tooltest::ExpectRefused, so a new bad call needs only a new row in
// kCalls. Each row runs as a test of its own, and one that fails does not keep the others from
// running.
TEST_P(LvpdfCalls, AreRefusedWithTheirMessage) { tooltest::ExpectRefused("lvpdf", GetParam()); }

// A row holds the test's name, the arguments, the exit status and the message. Status 2 marks a
// command line that is wrong in itself, such as an unknown option or a URL that is not http;
// status 1 marks a well-formed call stopped by a file, its contents or the authority. In
// seal_outside_the_page the seal is 70 pt wide, so from x 560 it reaches 630, past the page's 612,
// while y 10 to 80 fits in 792. In the one-page document only pages 0 and -1 exist, so 99 and -2
// are both refused.
const BadCall kCalls[] = {
    {"no_arguments", {}, 2, "usage: lvpdf info FILE [--user PW] [--owner PW]"},
    {"unknown_command", {"frob", "@pdf"}, 2, "lvpdf: unknown command: frob"},
    {"no_file", {"info"}, 2, "lvpdf: missing FILE"},
    {"unknown_option", {"info", "@pdf", "--bogus"}, 2, "lvpdf: unknown option: --bogus"},
    {"rev_outside_object", {"info", "@pdf", "--rev", "0"}, 2, "lvpdf: unknown option: --rev"},
    {"option_without_value", {"info", "@pdf", "--user"}, 2, "lvpdf: option needs a value: --user"},
    {"extra_argument", {"xref", "@pdf", "@pdf"}, 2, "lvpdf: unexpected argument: @pdf"},
    {"object_without_number", {"object", "@pdf"}, 2, "lvpdf: missing the object number N"},
    {"object_number_not_a_number",
     {"object", "@pdf", "abc"},
     2,
     "lvpdf: not a whole number for the object number: abc"},
    {"object_number_with_tail", {"object", "@pdf", "1x"}, 2, "lvpdf: not a whole number for the object number: 1x"},
    {"rev_not_a_number", {"object", "@pdf", "1", "--rev", "abc"}, 2, "lvpdf: not a whole number for --rev: abc"},
    {"missing_file", {"info", "@missing"}, 1, "lvpdf: no such file: @missing"},
    {"directory", {"stamps", "@dir"}, 1, "lvpdf: is a directory: @dir"},
    {"unreadable", {"info", "@sock"}, 1, "lvpdf: cannot read the file (No such device or address): @sock"},
    {"empty_file", {"info", "@empty"}, 1, "lvpdf: empty file, not a PDF: @empty"},
    {"not_a_pdf", {"info", "@junk"}, 1, "lvpdf: malformed PDF (bad token): @junk [3400]"},
    // The commands that go through the library name what its engine found, as info does.
    {"verify_not_a_pdf", {"verify", "@junk"}, 1, "lvpdf: malformed PDF (bad token): @junk [3400]"},
    {"list_not_a_pdf", {"list", "@junk"}, 1, "lvpdf: malformed PDF (bad token): @junk [3400]"},
    {"info_long_xref_stream",
     {"info", "@longxref"},
     1,
     "lvpdf: malformed PDF (stream length is beyond the end of file): @longxref [3400]"},
    {"verify_long_xref_stream",
     {"verify", "@longxref"},
     1,
     "lvpdf: malformed PDF (stream length is beyond the end of file): @longxref [3400]"},
    {"stamp_not_a_pdf",
     {"stamp", "@junk", "@out", "--url", "@url"},
     1,
     "lvpdf: malformed PDF (bad token): @junk [3400]"},
    {"startxref_elsewhere",
     {"xref", "@cut"},
     1,
     "lvpdf: startxref does not point at a cross-reference section: @cut [3402]"},
    {"no_such_object", {"object", "@pdf", "99"}, 1, "lvpdf: no object 99 in this file: @pdf"},
    {"no_such_revision",
     {"object", "@pdf", "1", "--rev", "3"},
     1,
     "lvpdf: no revision 3 in this file (it has 1, 0 the latest): @pdf"},
    {"encrypted_without_password",
     {"info", "@enc"},
     1,
     "lvpdf: the document is encrypted: give --user or --owner: @enc [3453]"},
    {"encrypted_wrong_password",
     {"info", "@enc", "--user", "nope"},
     1,
     "lvpdf: the password is not accepted: @enc [3453]"},
    {"stamp_out_is_in",
     {"stamp", "@pdf", "@pdf", "--url", "@url"},
     1,
     "lvpdf: OUT is the same file as IN: write the result to another file: @pdf [3051]"},
    {"out_in_a_missing_folder",
     {"property", "@pdf", "--set", "Operator=x", "@missing/out.pdf"},
     1,
     "lvpdf: the file or its folder is missing, or the file cannot be opened: @missing/out.pdf [1101]"},
    {"seal_outside_the_page",
     {"stamp", "@pdf", "@out", "--url", "@url", "--seal", "2", "--page", "0", "--x", "560", "--y", "10"},
     1,
     "lvpdf: the seal does not fit on the page: page 0 is 612 x 792 pt as shown, the seal would lie at x 560 to "
     "630, y 10 to 80 pt from the bottom: @pdf [3132]"},
    {"stamp_object_stream_undecodable",
     {"stamp", "@jbig2stm", "@out", "--url", "@granting", "--check", "3"},
     1,
     "lvpdf: unsupported stream filter (object stream 5 is in a filter this library does not decode (/JBIG2Decode): "
     "no change after a time stamp could be shown allowed): @jbig2stm [3403]"},
    {"tsa_refuses",
     {"stamp", "@pdf", "@out", "--url", "@refusing"},
     1,
     "lvpdf: the time-stamping authority refused the request: status 2 (rejection), failure info unacceptedPolicy, "
     "\"policy not served here\": @pdf [3134]"},
    {"out_is_a_folder",
     {"property", "@pdf", "--set", "Operator=x", "@dir"},
     1,
     "lvpdf: OUT is a folder: name a file for the result: @dir [1101]"},
    {"stamp_url_not_http",
     {"stamp", "@pdf", "@out", "--url", "notaurl"},
     2,
     "lvpdf: --url is not an http:// or https:// address: notaurl"},
    {"extend_url_not_http",
     {"extend", "@pdf", "@out", "--url", "ftp://127.0.0.1/"},
     2,
     "lvpdf: --url is not an http:// or https:// address: ftp://127.0.0.1/"},
    {"repair_url_not_http",
     {"repair", "@pdf", "@out", "--url", "127.0.0.1"},
     2,
     "lvpdf: --url is not an http:// or https:// address: 127.0.0.1"},
    {"stamp_page_beyond_the_last",
     {"stamp", "@pdf", "@out", "--url", "@url", "--seal", "2", "--page", "99", "--x", "10", "--y", "10"},
     1,
     "lvpdf: no page 99: the document has 1 page (--page counts from 0; -1 is the last page): @pdf [3131]"},
    {"stamp_page_before_the_first",
     {"stamp", "@pdf", "@out", "--url", "@url", "--seal", "3", "--page", "-2", "--x", "10", "--y", "10"},
     1,
     "lvpdf: no page -2: the document has 1 page (--page counts from 0; -1 is the last page): @pdf [3131]"},
    {"stamp_authority_down",
     {"stamp", "@pdf", "@out", "--url", "@url"},
     1,
     "lvpdf: no connection, or it timed out, to the time-stamping authority or to the server of a revocation list "
     "its certificates name (--check 4 checks without revocation lists): @url [1202]"},
    {"stamp_authority_down_token_unchecked",
     {"stamp", "@pdf", "@out", "--url", "@url", "--check", "3"},
     1,
     "lvpdf: no connection to the time-stamping authority, or it timed out: @url [1202]"},
    {"stamp_encrypted_without_password",
     {"stamp", "@enc", "@out", "--url", "@url"},
     1,
     "lvpdf: the document is encrypted: give its password with --user PW (or --owner PW): @enc [3453]"},
    {"extend_encrypted_without_password",
     {"extend", "@enc", "@out", "--url", "@url"},
     1,
     "lvpdf: the document is encrypted: give its password with --user PW (or --owner PW): @enc [3453]"},
    {"verify_encrypted_without_password",
     {"verify", "@enc"},
     1,
     "lvpdf: the document is encrypted: give its password with --user PW (or --owner PW): @enc [3453]"},
    {"list_encrypted_without_password",
     {"list", "@enc"},
     1,
     "lvpdf: the document is encrypted: give its password with --user PW (or --owner PW): @enc [3453]"},
    {"property_read_of_an_encrypted_document",
     {"property", "@enc", "--name", "Title"},
     1,
     "lvpdf: the document is encrypted: this command does not open encrypted documents: @enc [3453]"},
    {"property_of_an_encrypted_document",
     {"property", "@enc", "--set", "Title=x", "@out"},
     1,
     "lvpdf: the document is encrypted: this command does not open encrypted documents: @enc [3453]"},
    {"extend_without_a_stamp",
     {"extend", "@pdf", "@out", "--url", "@url"},
     1,
     "lvpdf: the document has no time stamp of this system: @pdf [3200]"},
    {"property_value_not_utf8",
     {"property", "@pdf", "--set", "Title=\xFF", "@out"},
     2,
     "lvpdf: the value holds a character the library's code page 932 cannot hold: \\xFF"},
    {"tsa_not_trusted",
     {"stamp", "@pdf", "@out", "--url", "@granting"},
     1,
     "lvpdf: the new token's TSA certificate is not trusted (its root is not in the ROOT store) (issuer not in CA or "
     "ROOT: LV Test PKI, root): @pdf [3155]"},
};

// GoogleTest requires the names of parameterized tests to be unique and to hold only letters,
// digits and underscores. The names in the table keep to that, and a new row should too.
INSTANTIATE_TEST_SUITE_P(Tool, LvpdfCalls, ::testing::ValuesIn(kCalls), tooltest::BadCallName());

// Counterpart of the rows above. The encrypted file is refused there without a password and with
// "nope", and opens here with "user"; --rev is refused there with info, with "abc" and with 3, and
// is accepted here as 0 with object. So it is the argument that decides, not the file.
TEST(LvpdfCallsGood, TheSameFilesWork) {
    lvtest::TempDir work;
    lvtest::ToolResult r = tooltest::Run("lvpdf", {"info", "@enc", "--user", "user"}, work.Path());
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    // The newline is part of the search: without it "pages: 1" would also match a count such as 10
    // or 12.
    EXPECT_NE(r.output.find("pages: 1\n"), std::string::npos) << r.output;
    // Revisions are counted back from the newest, so 0 is the latest, and the only one this file
    // has.
    r = tooltest::Run("lvpdf", {"object", "@pdf", "1", "--rev", "0"}, work.Path());
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    // Status 0 alone would let a warning pass; a good call must also leave the error stream empty.
    EXPECT_EQ(r.errors, "");
}

} // namespace
