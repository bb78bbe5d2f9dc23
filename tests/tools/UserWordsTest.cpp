// What lvpdf says of an extended file, call by call: every stamp on its own line with its status in
// words, whatever happens to another stamp; a rewritten signature dictionary judged as a later
// update, not as a damaged token; a status and its explanation that agree; and options that
// would do nothing refused with the reason.
#include "CertStoreSandbox.h"
#include "QpdfFixtures.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "TsaResponder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// Follows "status 2509 " in the output. The closing space is part of the text, so the words are
// matched as a whole.
const std::string kEdited = "(the document was edited after the time stamp) ";

// The file with an update of its own that writes object `objNum` as `body` (its whole definition).
std::string AppendUpdate(const std::string& pdf, const std::string& objNum, const std::string& body) {
    // The loop leaves the last trailer in `last`: group 1 holds its entries, group 2 the offset
    // after startxref. The input therefore needs a classic trailer, not a cross-reference stream.
    std::smatch last;
    const std::regex trailerRe(R"(trailer\s*<<([\s\S]*?)>>\s*startxref\s*(\d+))");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), trailerRe); it != std::sregex_iterator(); ++it)
        last = *it;
    std::string entries = last[1].str();
    // The old /Prev goes because the new trailer gets its own, and a dictionary must not hold the
    // key twice. The other entries, such as /Root and /Size, carry over; /Size still fits because
    // the object number is already in use.
    entries = std::regex_replace(entries, std::regex(R"(/Prev\s+\d+)"), "");
    std::string out = pdf;
    if (out.back() != '\n') out += '\n';
    // Taken after the line break is ensured, so it is the exact byte where the object's number
    // starts. The bytes before it are the old file unchanged, which keeps earlier signed ranges
    // intact.
    const std::size_t offset = out.size();
    out += body + "\n";
    const std::size_t xref = out.size();
    char entry[32];
    // A cross-reference entry must be exactly 20 bytes: ten digits, a space, five digits, a space,
    // the letter, a space and the line feed. Offset 1234 becomes "0000001234 00000 n " and the
    // line feed.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += "xref\n0 1\n0000000000 65535 f \n" + objNum + " 1\n" + entry;
    // /Prev takes the startxref value of the old file, so a reader finds the objects not rewritten
    // here through the earlier tables.
    out +=
        "trailer\n<<" + entries + " /Prev " + last[2].str() + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The extension stamp's signature dictionary written again in an update of its own: as it was, or
// with its /Contents digits all zero.
std::string RewriteNewestSignature(const std::string& pdf, bool zeroContents) {
    // Updates are appended, so the last /DocTimeStamp belongs to the newest stamp. The search then
    // goes back to the object header before it.
    const std::size_t type = pdf.rfind("/DocTimeStamp");
    const std::size_t start = pdf.rfind(" 0 obj", type);
    // Goes to the start of the header's line and skips anything that is not a digit. For a line
    // "12 0 obj", `number` ends on the 1 and `start` on the space after the 2, so the object
    // number is cut out as "12".
    std::size_t number = pdf.rfind('\n', start);
    number = number == std::string::npos ? 0 : number + 1;
    while (number < start && (pdf[number] < '0' || pdf[number] > '9'))
        ++number;
    // The 6 is the length of "endobj", so the copied body includes the keyword.
    const std::size_t end = pdf.find("endobj", type) + 6;
    std::string body = pdf.substr(number, end - number);
    if (zeroContents) {
        // Each hex digit becomes a zero and their count stays the same, so the dictionary keeps
        // its length and remains well formed; the token in it does not.
        std::smatch hole;
        if (std::regex_search(body, hole, std::regex(R"(/Contents\s*<([0-9A-Fa-f]+)>)")))
            body.replace(static_cast<std::size_t>(hole.position(1)), static_cast<std::size_t>(hole.length(1)),
                         std::string(static_cast<std::size_t>(hole.length(1)), '0'));
    }
    return AppendUpdate(pdf, pdf.substr(number, start - number), body);
}

// Every test starts from a file with two stamps, the second made by extending the first.
// Certificates and lists come from `lists`, time stamps from `tsa`, so a test can stop the one
// while the other still answers.
class UserWords : public testing::Test {
protected:
    void SetUp() override {
        // This server has to run before the pki is made, because the pki is built with its
        // address. Signer, lists and trust must then be in place before the first stamp.
        lists = std::make_unique<lvtest::TestTsaServer>();
        listsUrl = lists->Http().BaseUrl();
        pki = std::make_unique<lvtest::StandardPki>(dir.Path() / "pki", listsUrl);
        tsa.SetSigner(pki->tsa, {&pki->inter});
        lists->ServeLists(*pki);
        stores.Trust(*pki);
        const std::string in = dir.File("in.pdf"), stamped = dir.File("stamped.pdf");
        ASSERT_TRUE(lvtest::WriteFileText(in, lvtest::MakeBasePdf(1)));
        ASSERT_EQ(Lvpdf({"stamp", in, stamped, "--url", tsa.Url()}).exitCode, 0);
        extended = dir.File("extended.pdf");
        lvtest::ToolResult r = Lvpdf({"extend", stamped, extended, "--url", tsa.Url()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    // Takes the arguments without the program. Standard error is kept apart, so tests can compare
    // `errors` exactly and search `output` for the report.
    lvtest::ToolResult Lvpdf(std::vector<std::string> args) {
        args.insert(args.begin(), lvtest::BuildTool("lvpdf"));
        lvtest::ToolRunOptions apart;
        apart.stderrApart = true;
        return lvtest::RunTool(args, apart);
    }

    // Uses EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns the path.
    std::string Written(const std::string& name, const std::string& bytes) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(lvtest::WriteFileText(path, bytes));
        return path;
    }

    lvtest::TempDir dir;
    lvtest::CertStoreSandbox stores;
    lvtest::TestTsaServer tsa;
    std::unique_ptr<lvtest::TestTsaServer> lists;
    // Kept as a copy, since one test destroys `lists` and still needs the address for the expected
    // message.
    std::string listsUrl;
    std::unique_ptr<lvtest::StandardPki> pki;
    std::string extended;
};

// One call of lvpdf with its exit code, and the words that its standard output must and must not
// contain.
struct Seen {
    const char* name;
    std::vector<std::string> args; // "@file" is the file of the case
    int exitCode;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST_F(UserWords, EveryStampHasItsLineAndItsStatusInWords) {
    const std::string pdf = lvtest::ReadFileText(extended);
    // Both files carry one more update than `extended`, and they differ only in the /Contents
    // digits of the newest signature.
    const std::string same = Written("same.pdf", RewriteNewestSignature(pdf, false));
    const std::string zeroed = Written("zeroed.pdf", RewriteNewestSignature(pdf, true));
    // In the two rewritten files both stamps read 2509 and never 2508. What separates them is the
    // judgement of the later updates, allowed or not allowed, and with it the exit code, 0 or 1.
    const Seen cases[] = {
        {"verify_extended",
         {"verify", extended},
         0,
         {"stamp 1: status 2509 " + kEdited, "stamp 2: status 2501 (valid) "},
         {}},
        {"signature_written_again_unchanged",
         {"verify", same},
         0,
         {"stamp 1: status 2509 " + kEdited, "stamp 2: status 2509 " + kEdited, "later updates: allowed\n"},
         {"2508"}},
        {"signature_written_again_with_unreadable_contents",
         {"verify", zeroed},
         1,
         {"stamp 1: status 2509 " + kEdited, "stamp 2: status 2509 " + kEdited, "later updates: not allowed\n"},
         {"2508"}},
        {"ltv_mode_1_judges_nothing",
         {"verify", extended, "--ltv", "--mode", "1"},
         1,
         {"stamp 1: status 2511 (valid through its long-term data, but the document was changed after the time "
          "stamp) ",
          "later updates: not judged (--mode 1 counts every later byte as a change)\n"},
         {"later updates: allowed"}},
        {"ltv_extended",
         {"verify", extended, "--ltv"},
         0,
         {"stamp 1: status 2510 (valid, extended by a later time stamp) "},
         {}},
        {"list", {"list", extended}, 0, {"stamp 1\n  status: 2500 (not verified)\n", "stamp 2\n"}, {}},
    };
    for (const Seen& c : cases) {
        SCOPED_TRACE(c.name);
        lvtest::ToolResult r = Lvpdf(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output << r.errors;
        for (const std::string& words : c.present)
            EXPECT_NE(r.output.find(words), std::string::npos) << words << "\n" << r.output;
        for (const std::string& words : c.absent)
            EXPECT_EQ(r.output.find(words), std::string::npos) << words << "\n" << r.output;
    }
}

TEST_F(UserWords, AStampLeftUnverifiedNamesTheFetchThatStoppedIt) {
    // Stops the list server after the file was made, so this verification finds nobody at the
    // address of the revocation list.
    lists.reset();
    lvtest::ToolResult r = Lvpdf({"verify", extended, "--ltv"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("stamp 1: status 2500 (not verified) "), std::string::npos) << r.output;
    // The failed fetch belongs to stamp 2, and stamp 1 stays at 2500 because it depends on that
    // stamp. The expected text ends at the server's address; the path after it is not compared.
    EXPECT_NE(r.output.find("not verified: stamp 2, which extends it, is status 1202 (no connection to the server, "
                            "or it timed out): its revocation list " +
                            listsUrl),
              std::string::npos)
        << r.output;
}

// Refused options give exit code 2, where a failed verification gives 1. Only the first line of
// standard error is compared, so text after it may change freely.
TEST_F(UserWords, OptionsThatWouldDoNothingAreRefused) {
    lvtest::ToolResult r = Lvpdf({"stamp", extended, dir.File("out.pdf"), "--url", tsa.Url(), "--zone", "2:30"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.errors.substr(0, r.errors.find('\n')),
              "lvpdf: MINUTES are only for --zone key 1 (zones 2 to 23 have their own offset): 2:30");
    const std::string file = Written("doc.txt", "a document");
    // Called through RunTool directly, because the Lvpdf helper always puts lvpdf in front.
    r = lvtest::RunTool(
        {lvtest::BuildTool("lvtoken"), "request", "--url", tsa.Url(), "--hash", "md5", file, "-o", dir.File("t.tst")},
        lvtest::ToolRunOptions{true, std::string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.errors.substr(0, r.errors.find('\n')),
              "lvtoken: md5 is too weak to request a token with (sha256, sha384, sha512 or sha1): --hash");
}

} // namespace

namespace {

// What is wrong, said in words: an earlier stamp that no longer holds stops an extension, a page
// without a media box, a port another program holds.
TEST_F(UserWords, FailuresSayWhatIsWrong) {
    // A stamp by a revoked authority (kept unchecked), then a sound one.
    const std::string in = Written("in.pdf", lvtest::MakeBasePdf(1)), first = dir.File("first.pdf");
    const std::string revoked = dir.File("revoked.pdf");
    // The signer is switched to the revoked one for the first stamp and back for the second. The
    // extension must then refuse because of the earlier stamp, although the newest one is sound.
    tsa.SetSigner(pki->tsaRevoked, {&pki->inter});
    ASSERT_EQ(Lvpdf({"stamp", in, first, "--url", tsa.Url(), "--check", "3"}).exitCode, 0);
    tsa.SetSigner(pki->tsa, {&pki->inter});
    ASSERT_EQ(Lvpdf({"stamp", first, revoked, "--url", tsa.Url()}).exitCode, 0);
    lvtest::ToolResult r = Lvpdf({"extend", revoked, dir.File("out.pdf"), "--url", tsa.Url()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.errors,
              "lvpdf: a time stamp already in the document does not verify, so it is not extended (see "
              "lvpdf verify --ltv): " +
                  revoked + " [2530]\n");

    std::string page = lvtest::MakeBasePdf(1);
    const std::size_t box = page.find("/MediaBox [0 0 612 792]");
    ASSERT_NE(box, std::string::npos);
    // The 23 characters of the entry are overwritten with as many spaces. Cutting them out would
    // shift the objects behind and make the cross-reference offsets wrong, which would be a
    // different fault from the one tested.
    page.replace(box, 23, std::string(23, ' '));
    const std::string boxless = Written("boxless.pdf", page);
    // The seal is placed on page 0, which no longer has the box.
    r = Lvpdf({"stamp", boxless, dir.File("sealed.pdf"), "--url", tsa.Url(), "--seal", "2", "--page", "0", "--x", "10",
               "--y", "10"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors, "lvpdf: malformed PDF (a page has no /MediaBox): " + boxless + " [3400]\n");

    // lvtsa on a port that a listening socket holds.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still zero, so the system picks a free port; getsockname below reads which one.
    // The socket stays open until lvtsa has run, otherwise the port would be free again.
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(held, 1), 0);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    r = lvtest::RunTool({lvtest::BuildTool("lvtsa"), dir.File("tsa"), "--port", port},
                        lvtest::ToolRunOptions{true, std::string()});
    ::close(held);
    EXPECT_EQ(r.exitCode, 1);
    // The words in brackets are the system's own text for an address in use.
    EXPECT_EQ(r.errors, "lvtsa: cannot listen on 127.0.0.1:" + port + " (Address already in use)\n");
}

// A later update makes one stamp's seal unreadable: that stamp says so, the other is still verified.
TEST_F(UserWords, AnUnreadableSealLeavesTheOtherStampsAnswer) {
    const std::string in = Written("plain.pdf", lvtest::MakeBasePdf(1)), sealed = dir.File("sealed.pdf");
    const std::string twice = dir.File("twice.pdf");
    ASSERT_EQ(Lvpdf({"stamp", in, sealed, "--url", tsa.Url(), "--seal", "2", "--page", "0", "--x", "100", "--y", "100"})
                  .exitCode,
              0);
    // The second stamp has no seal, so damage to the first one's seal cannot touch it.
    ASSERT_EQ(Lvpdf({"stamp", sealed, twice, "--url", tsa.Url()}).exitCode, 0);
    const std::string pdf = lvtest::ReadFileText(twice);
    std::smatch imprint;
    // Matches an array that starts with 2, skips six integers and captures the next number in
    // group 2. With "[2 0 10 20 30 40 50 15" the capture is "15", used below as the object number
    // of the seal.
    ASSERT_TRUE(std::regex_search(pdf, imprint, std::regex(R"(/ImprintInfo\s*\[\s*2(\s+-?\d+){6}\s+(\d+))")));
    const std::string seal = imprint[2].str();
    // Replaces the seal object with a stream whose length is right, 5 for "hello", but whose
    // filter no reader knows. The failure is thus the filter, not a broken file structure.
    const std::string broken = Written(
        "broken.pdf",
        AppendUpdate(pdf, seal, seal + " 0 obj\n<< /Length 5 /Filter /Bogus >>\nstream\nhello\nendstream\nendobj"));
    lvtest::ToolResult r = Lvpdf({"verify", broken});
    EXPECT_EQ(r.exitCode, 1);
    // Stamp 1 reports the filter as its own status, while stamp 2 is still judged and sees the
    // added update as an edit.
    EXPECT_NE(r.output.find("stamp 1: status 3403 (unsupported stream filter) "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("stamp 2: status 2509 " + kEdited), std::string::npos) << r.output;
}

} // namespace
