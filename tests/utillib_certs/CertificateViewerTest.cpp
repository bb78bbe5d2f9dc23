// The outside certificate viewer: started only when configured, on a private temporary file that is
// gone afterwards.
#include "CertificateViewer.h"
#include "TempDir.h"
#include "UtilCertsFixture.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

using keldorutil::CertificateViewer;
using keldorutil::ViewerContent;
using utilcerts::Bytes;
using utilcerts::LibraryTest;

namespace fs = std::filesystem;

namespace {

// Trailing newlines are dropped because echo and stat end their output with one: the "700\n" in
// the mode file has to compare equal to "700". A missing file gives an empty string rather than an
// error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A shell script plays the viewer and leaves its evidence in a folder of its own. The evidence has
// to outlive the call, since the file shown and its folder are expected to be gone by the time the
// test can look.
class Viewer : public LibraryTest {
protected:
    // The order matters: members are initialised from top to bottom, and the two paths below are
    // built from this folder.
    lvtest::TempDir dir;
    fs::path script = dir.Path() / "viewer.sh";
    fs::path out = dir.Path() / "seen";

    void SetUp() override {
        LibraryTest::SetUp();
        fs::create_directories(out);
        // Records what it was shown: the file's bytes, its path and its folder's mode.
        std::ofstream s(script);
        s << "#!/bin/sh\n"
          << "cp \"$1\" '" << (out / "copy").string() << "'\n"
          << "echo \"$1\" > '" << (out / "path").string() << "'\n"
          << "stat -c %a \"$(dirname \"$1\")\" > '" << (out / "mode").string() << "'\n";
        // Closing flushes the script to disk; Linux also refuses to execute a file that is still
        // open for writing.
        s.close();
        fs::permissions(script, fs::perms::owner_all);
    }

    void TearDown() override {
        // The environment belongs to the whole process, so a value left here would reach the tests
        // that run later.
        unsetenv("LV_CERT_VIEWER");
        LibraryTest::TearDown();
    }
};

TEST_F(Viewer, NothingStartsUnlessConfigured) {
    unsetenv("LV_CERT_VIEWER");
    const Bytes bytes = lvtest::ToBytes("certificate bytes");
    EXPECT_FALSE(CertificateViewer::Open(bytes.data(), bytes.size(), ViewerContent::Certificate, nullptr));
    EXPECT_FALSE(fs::exists(out / "copy"));
    EXPECT_EQ(Boxes("CertificateViewer").size(), 1u);
}

TEST_F(Viewer, PrivateFileRemovedAfterwards) {
    setenv("LV_CERT_VIEWER", script.c_str(), 1);
    const Bytes bytes = lvtest::ToBytes("-----BEGIN X509 CRL-----\n...");
    ASSERT_TRUE(CertificateViewer::Open(bytes.data(), bytes.size(), ViewerContent::Crl, nullptr));
    // The bytes are compared through the script's copy, because the file it was shown no longer
    // exists.
    EXPECT_EQ(lvtest::ReadFileBytes(out / "copy"), bytes);
    const fs::path shown = ReadText(out / "path");
    EXPECT_EQ(shown.extension(), ".crl");
    EXPECT_EQ(ReadText(out / "mode"), "700") << "the file's folder is the caller's own";
    EXPECT_FALSE(fs::exists(shown)) << "the file is removed";
    EXPECT_FALSE(fs::exists(shown.parent_path())) << "and its folder";

    // The same bytes now get .cer instead of .crl: the extension follows the content argument, not
    // the data.
    ASSERT_TRUE(CertificateViewer::Open(bytes.data(), bytes.size(), ViewerContent::Certificate, nullptr));
    EXPECT_EQ(fs::path(ReadText(out / "path")).extension(), ".cer");
}

TEST_F(Viewer, MissingProgramCountsAsFailure) {
    setenv("LV_CERT_VIEWER", (dir.Path() / "no-such-viewer").c_str(), 1);
    const Bytes bytes = lvtest::ToBytes("x");
    EXPECT_FALSE(CertificateViewer::Open(bytes.data(), bytes.size(), ViewerContent::Certificate, nullptr));
}

TEST(ViewerPlacement, CentredOverTheOwner) {
    const CertificateViewer::Rect owner{100, 200, 500, 600};
    const CertificateViewer::Rect window{0, 0, 200, 100};
    const CertificateViewer::Rect placed = CertificateViewer::CenterOver(owner, window);
    // The owner's middle is (100 + 500) / 2 = 300 across and (200 + 600) / 2 = 400 down. Taking
    // off half the window's 200 by 100 gives 300 - 100 = 200 and 400 - 50 = 350.
    EXPECT_EQ(placed.left, 200);
    EXPECT_EQ(placed.top, 350);
    EXPECT_EQ(placed.right - placed.left, 200);
    EXPECT_EQ(placed.bottom - placed.top, 100);
}

} // namespace
