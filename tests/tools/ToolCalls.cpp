/*
 * Builds one set of awkward input files and loopback servers per test process and runs the built
 * tools on them. The first call that needs a path or URL constructs the set, and later calls reuse
 * it. Arguments and expected messages hold "@" names, which are swapped for real paths and URLs
 * just before a tool starts or a message is compared. Since the set is shared, a tool that altered
 * one of its files would affect the tests after it.
 */
#include "ToolCalls.h"

#include "LoopbackHttpServer.h"
#include "LocalAuthority.h"
#include "PdfFixtureBuilder.h"
#include "QpdfFixtures.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>

namespace tooltest {

namespace {

struct Files {
    lvtest::TempDir dir;
    std::map<std::string, std::string> names;
    // Two authorities over the shared local one's keys (made first, so that it goes last): one
    // that answers, one that refuses every request.
    lvtest::LocalAuthority& keys = lvtest::SharedLocalAuthority();
    lvtest::TestTsaServer granting;
    lvtest::TestTsaServer refusing;

    // The steps depend on their order: @pdf must be on disk before qpdf encrypts it or rewrites
    // it. Checks are EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow; a failed one is reported in whichever test asked for the files
    // first.
    Files() {
        granting.SetSigner(keys.tsa, {&keys.root});
        refusing.SetSigner(keys.tsa, {&keys.root});
        refusing.SetTweak(lvtest::TsaTweak::Reject);
        const auto path = [this](const char* name) { return (dir.Path() / name).string(); };
        names = {{"@dir", path("folder")},
                 {"@missing", path("missing")},
                 {"@sock", path("socket")},
                 {"@empty", path("empty")},
                 {"@text", path("doc.txt")},
                 {"@pdf", path("doc.pdf")},
                 {"@cut", path("cut.pdf")},
                 {"@junk", path("junk.pdf")},
                 {"@longxref", path("longxref.pdf")},
                 {"@enc", path("enc.pdf")},
                 {"@jbig2stm", path("jbig2stm.pdf")},
                 {"@out", path("out")},
                 {"@url", "http://127.0.0.1:" + std::to_string(lvtest::UnusedLoopbackPort()) + "/tsa"},
                 {"@granting", granting.Url()},
                 {"@refusing", refusing.Url()}};
        std::filesystem::create_directory(names["@dir"]);
        EXPECT_TRUE(lvtest::WriteFileText(names["@empty"], ""));
        EXPECT_TRUE(lvtest::WriteFileText(names["@text"], "a document to stamp\n"));
        const std::string pdf = lvtest::MakeBasePdf(1);
        EXPECT_TRUE(lvtest::WriteFileText(names["@pdf"], pdf));
        // The last startxref is the one readers follow. All bytes before it are kept and only the
        // offset changes, to 20, which lies near the start of the file.
        const std::size_t startxref = pdf.rfind("startxref");
        EXPECT_NE(startxref, std::string::npos);
        EXPECT_TRUE(lvtest::WriteFileText(names["@cut"], pdf.substr(0, startxref) + "startxref\n20\n%%EOF\n"));
        EXPECT_TRUE(lvtest::WriteFileText(names["@junk"], "not a pdf at all\n"));
        EXPECT_TRUE(lvtest::QpdfEncrypt(names["@pdf"], names["@enc"], lvtest::QpdfCrypt::R6, "user", "owner"));
        // A cross-reference stream whose /Length runs past the end of the file.
        EXPECT_EQ(lvtest::RunQpdf({"--object-streams=generate", names["@pdf"], names["@longxref"]}), 0);
        std::string streams = lvtest::ReadFileText(names["@longxref"]);
        // Finds the last cross-reference stream's type entry, steps back to the "<<" before it,
        // then searches forward for /Length, so the keys may come in either order.
        const std::size_t type = streams.rfind("/Type /XRef");
        const std::size_t length = streams.find("/Length ", streams.rfind("<<", type));
        EXPECT_NE(length, std::string::npos);
        // "/Length " is 8 characters long, so i starts at the first digit. Digits are overwritten
        // one for one (123 would become 999), so no byte moves and the recorded offsets stay
        // valid.
        for (std::size_t i = length + 8; i < streams.size() && std::isdigit(static_cast<unsigned char>(streams[i]));
             ++i)
            streams[i] = '9';
        EXPECT_TRUE(lvtest::WriteFileText(names["@longxref"], streams));
        // A font of the page in an object stream whose filter the engine does not decode.
        lvtest::PdfFixtureBuilder b;
        b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.AddObject(3,
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> >>");
        b.AddObject(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        b.Compress(4);
        lvtest::PdfFixtureBuilder::XRefOptions stream;
        stream.kind = lvtest::PdfFixtureBuilder::XRefKind::Stream;
        b.EndRevision(stream, "/Root 1 0 R");
        // /First is a key of object stream dictionaries, so this position lies inside the
        // dictionary of the stream that holds font object 4.
        const std::size_t first = b.Bytes().find(" /First ");
        EXPECT_TRUE(lvtest::WriteFileText(names["@jbig2stm"],
                                          lvtest::ReplaceBeforeLastXRef(b.Bytes(), first, 0, " /Filter /JBIG2Decode")));
        // bind creates the file system entry, and closing the descriptor does not remove it, so
        // @sock remains for the tools to find.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and the copy stops one byte short, so the path stays terminated.
        std::strncpy(address.sun_path, names["@sock"].c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << names["@sock"];
        ::close(fd);
    }
};

Files& Shared() {
    static Files files;
    return files;
}

} // namespace

const std::filesystem::path& FilesDir() { return Shared().dir.Path(); }

// Replacement is by plain substring, so "@missing/a" keeps its "/a", and no name may be the
// beginning of another. The search resumes behind the inserted value, so that value is not
// searched again for the same name.
std::string Expand(const std::string& text) {
    std::string out = text;
    for (const auto& [name, value] : Shared().names)
        for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + value.size()))
            out.replace(at, name.size(), value);
    return out;
}

lvtest::ToolResult Run(const std::string& tool, const std::vector<std::string>& args,
                       const std::filesystem::path& workDir) {
    std::vector<std::string> argv{lvtest::BuildTool(tool)};
    for (const std::string& a : args)
        argv.push_back(Expand(a));
    lvtest::ToolRunOptions options;
    // Keeps stderr out of r.output, which lets callers check each stream alone.
    options.stderrApart = true;
    options.workDir = workDir.string();
    return lvtest::RunTool(argv, options);
}

// Without a newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

void ExpectRefused(const std::string& tool, const BadCall& call) {
    lvtest::TempDir work;
    const lvtest::ToolResult r = Run(tool, call.args, work.Path());
    EXPECT_EQ(r.exitCode, call.exitCode) << r.output << r.errors;
    EXPECT_EQ(FirstLine(r.errors), Expand(call.message)) << r.errors;
    EXPECT_EQ(r.output, "") << "errors go to stderr";
    if (call.exitCode == 2) {
        EXPECT_NE(r.errors.find("usage: " + tool + " "), std::string::npos) << r.errors;
    }
    EXPECT_TRUE(std::filesystem::is_empty(work.Path())) << "the call created something in its folder";
    // These two paths are shared by all calls in the process, so if one call creates them, later
    // calls fail here too.
    EXPECT_FALSE(std::filesystem::exists(Expand("@out")));
    EXPECT_FALSE(std::filesystem::exists(Expand("@missing")));
}

} // namespace tooltest
