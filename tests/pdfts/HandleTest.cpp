// Document handles: open flags and path checks, the emulated share modes, publishing at close,
// the output path of a writing operation, request checks and the Free exports.
#include "CFile.h"
#include "DocumentHandle.h"
#include "LimitedChild.h"
#include "MfcExceptions.h"
#include "TempDir.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

using keldorpdf::WriteOutput;

// A header and an end marker without any objects. Opening it for reading succeeds, so opening a
// handle does not look at the structure of the document.
const std::string kPdf = "%PDF-1.4\n%%EOF\n";

// The flags are single bits added together, as the case names show: 1 reads, 2 updates, 4
// overwrites and 8 shares, so 9 is a shared read and 6 an update that may overwrite.
struct FlagCase {
    const char* name;
    int flags;
    int expected;
};
// Lets gtest print the case by its name in failure messages instead of dumping the bytes of the
// struct.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class OpenFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(OpenFlags, AreCheckedBeforeTheFile) {
    lvtest::TempDir dir;
    const std::string existing = dir.File("source.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(existing, kPdf));
    const FlagCase& c = GetParam();
    // Read handles open the existing file, update handles a new target.
    const std::string path = (c.flags & DocumentOpenRead) != 0 ? existing : dir.File("target.pdf");
    KELDORPDFDocument* doc = nullptr;
    // For flags 0 the path is a file that does not exist, and the answer is still the flag error
    // 3053 rather than the 1101 of a missing file. So the flags are checked first.
    EXPECT_EQ(KELDORPDFDocOpenFile(path.c_str(), c.flags, &doc), c.expected);
    if (c.expected == 1) {
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(KELDORPDFDocClose(doc), 1);
    } else {
        // A refused open leaves the caller's pointer null, so there is nothing to close.
        EXPECT_EQ(doc, nullptr);
    }
    std::uint8_t buffer[16] = {};
    doc = nullptr;
    // Memory handles follow the same table. The 16 bytes are more than the 4 that an update handle
    // reserves, so the size cannot be the reason for a refusal.
    EXPECT_EQ(KELDORPDFDocOpenMemory(buffer, sizeof buffer, c.flags, &doc), c.expected);
    if (doc != nullptr) {
        EXPECT_EQ(KELDORPDFDocClose(doc), 1);
    }
}

// The refused rows are no bit or both 1 and 2 (3), sharing without reading (10 is 2+8, 12 is 4+8,
// 14 is 2+4+8), and a bit outside the known four (17 is 16+1).
INSTANTIATE_TEST_SUITE_P(Table, OpenFlags,
                         testing::Values(FlagCase{"none", 0, 3053}, FlagCase{"read_and_update", 3, 3053},
                                         FlagCase{"update_share", 10, 3053}, FlagCase{"overwrite_share", 12, 3053},
                                         FlagCase{"update_overwrite_share", 14, 3053},
                                         FlagCase{"unknown_bit", 17, 3053}, FlagCase{"read", 1, 1},
                                         FlagCase{"update", 2, 1}, FlagCase{"update_overwrite", 6, 1},
                                         FlagCase{"read_share", 9, 1}),
                         [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

// make is a plain function pointer, so the lambdas in the table cannot capture anything and get
// the folder as their argument.
struct PathCase {
    const char* name;
    // Builds the path to open inside dir (may create files).
    std::string (*make)(const lvtest::TempDir& dir);
    int flags;
    int expected;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// Pads the path with the letter a to exactly the given length: a folder part of 30 characters and
// a length of 255 give a file name of 225. The length must not be smaller than the folder part, or
// the unsigned subtraction wraps round to a huge count.
std::string PathOfLength(const lvtest::TempDir& dir, std::size_t length) {
    std::string base = dir.Path().string() + "/";
    return base + std::string(length - base.size(), 'a');
}

// The mode is set after the writing, so a read-only file can be filled first, and the umask has no
// say in the result.
std::string WithFile(const lvtest::TempDir& dir, const char* name, mode_t mode) {
    const std::string path = dir.File(name);
    lvtest::WriteFileText(path, kPdf);
    ::chmod(path.c_str(), mode);
    return path;
}

class OpenPaths : public testing::TestWithParam<PathCase> {};

TEST_P(OpenPaths, GiveTheirCodes) {
    lvtest::TempDir dir;
    const PathCase& c = GetParam();
    const std::string path = c.make(dir);
    KELDORPDFDocument* doc = nullptr;
    // Runs against the real file system, so each row's code comes from the state that make has
    // just prepared in a fresh folder.
    EXPECT_EQ(KELDORPDFDocOpenFile(path.c_str(), c.flags, &doc), c.expected);
    if (doc != nullptr) {
        EXPECT_EQ(KELDORPDFDocClose(doc), 1);
    }
    if (c.expected != 1) {
        EXPECT_EQ(doc, nullptr);
    }
}

// The first two rows sit on either side of the limit: 255 characters pass and 256 give 1003. An
// existing target gives 3052 without the overwrite bit, is accepted with it, and gives 1104 if it
// is read-only, even with the bit. A folder counts as a missing file, 1101, for reading and
// updating alike.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenPaths,
    testing::Values(
        PathCase{"length_255_accepted", [](const lvtest::TempDir& d) { return PathOfLength(d, 255); }, 2, 1},
        PathCase{"length_256_too_long", [](const lvtest::TempDir& d) { return PathOfLength(d, 256); }, 2, 1003},
        PathCase{"missing_file_for_reading", [](const lvtest::TempDir& d) { return d.File("missing.pdf"); }, 1, 1101},
        PathCase{"missing_folder", [](const lvtest::TempDir& d) { return d.File("nowhere/doc.pdf"); }, 2, 1101},
        PathCase{"folder_for_reading", [](const lvtest::TempDir& d) { return d.Path().string(); }, 1, 1101},
        PathCase{"folder_for_update", [](const lvtest::TempDir& d) { return d.Path().string(); }, 6, 1101},
        PathCase{"read_only_target", [](const lvtest::TempDir& d) { return WithFile(d, "ro.pdf", 0444); }, 6, 1104},
        PathCase{"existing_target_without_overwrite",
                 [](const lvtest::TempDir& d) { return WithFile(d, "rw.pdf", 0644); }, 2, 3052},
        PathCase{"existing_target_with_overwrite", [](const lvtest::TempDir& d) { return WithFile(d, "rw.pdf", 0644); },
                 6, 1},
        PathCase{"read_only_file_for_reading", [](const lvtest::TempDir& d) { return WithFile(d, "ro.pdf", 0444); }, 1,
                 1}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// Where a call has two bad arguments, its code shows which check comes first. A null path wins
// over bad flags, a path that is too long over a null result pointer, and the null result pointer
// over bad flags. Flags come last.
TEST(OpenFile, NullArgumentsInOrder) {
    KELDORPDFDocument* doc = nullptr;
    EXPECT_EQ(KELDORPDFDocOpenFile(nullptr, 0, &doc), 1006);
    const std::string longPath(300, 'a');
    EXPECT_EQ(KELDORPDFDocOpenFile(longPath.c_str(), 1, nullptr), 1003);
    EXPECT_EQ(KELDORPDFDocOpenFile("/tmp/x.pdf", 0, nullptr), 1006);
    EXPECT_EQ(KELDORPDFDocOpenFile("/tmp/x.pdf", 0, &doc), 3053);
}

struct ShareCase {
    const char* name;
    int first;
    int second;
    int expected;
};
void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class ShareModes : public testing::TestWithParam<ShareCase> {};

// Both handles are opened in the same process, so the conflict has to be noticed between handles
// and not just between processes.
TEST_P(ShareModes, ASecondOpenerSeesTheFirst) {
    lvtest::TempDir dir;
    const std::string path = WithFile(dir, "doc.pdf", 0644);
    const ShareCase& c = GetParam();
    KELDORPDFDocument* first = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(path.c_str(), c.first, &first), 1);
    KELDORPDFDocument* second = nullptr;
    EXPECT_EQ(KELDORPDFDocOpenFile(path.c_str(), c.second, &second), c.expected);
    if (second != nullptr) {
        EXPECT_EQ(KELDORPDFDocClose(second), 1);
    }
    EXPECT_EQ(KELDORPDFDocClose(first), 1);
    // Once the first handle is gone, the file is free again.
    second = nullptr;
    // Every second opener of the table succeeds now, which shows that the first handle was the
    // sole cause of the refusal and that closing it gives up its hold.
    EXPECT_EQ(KELDORPDFDocOpenFile(path.c_str(), c.second, &second), 1);
    EXPECT_EQ(KELDORPDFDocClose(second), 1);
}

// Two readers get along when both ask for sharing; one exclusive side is enough for 3051. An
// update is refused while any reader is open, even a shared one, because its target would be
// replaced under that reader.
INSTANTIATE_TEST_SUITE_P(Table, ShareModes,
                         testing::Values(ShareCase{"exclusive_then_exclusive", 1, 1, 3051},
                                         ShareCase{"exclusive_then_shared", 1, 9, 3051},
                                         ShareCase{"shared_then_exclusive", 9, 1, 3051},
                                         ShareCase{"shared_then_shared", 9, 9, 1},
                                         ShareCase{"exclusive_then_update_probe", 1, 6, 3051},
                                         ShareCase{"shared_then_update_probe", 9, 6, 3051}),
                         [](const testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

// Each call up to the 3-byte one has one bad argument, so its code belongs to that argument. The 3
// bytes are too few for the 4-byte length in front of the output, and 4 are just enough.
TEST(OpenMemory, ChecksInOrder) {
    std::uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    KELDORPDFDocument* doc = nullptr;
    EXPECT_EQ(KELDORPDFDocOpenMemory(buffer, 0, 1, &doc), 1001);
    EXPECT_EQ(KELDORPDFDocOpenMemory(buffer, 8, 1, nullptr), 1006);
    EXPECT_EQ(KELDORPDFDocOpenMemory(buffer, 8, 0, &doc), 3053);
    EXPECT_EQ(KELDORPDFDocOpenMemory(nullptr, 8, 1, &doc), 1006);
    EXPECT_EQ(KELDORPDFDocOpenMemory(buffer, 3, 2, &doc), 3054);
    ASSERT_EQ(KELDORPDFDocOpenMemory(buffer, 4, 2, &doc), 1);
    // The OR is zero when all four bytes are zero. They held 1 to 4 before, so it was the opening
    // that cleared them.
    EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0); // the length prefix is reserved
    EXPECT_EQ(KELDORPDFDocClose(doc), 1);
}

TEST(Close, RefusesWhatIsNoHandle) {
    EXPECT_EQ(KELDORPDFDocClose(nullptr), 3050);
    // A zeroed structure of the right type is refused just like null, so a pointer of the correct
    // type alone does not make a handle.
    KELDORPDFDocument fake{};
    EXPECT_EQ(KELDORPDFDocClose(&fake), 3050);
}

// An update handle and its output request.
struct Output {
    // Zeroed first, so fields the tests do not set hold zero and not chance values. The handle is
    // not owned here: each test closes it itself.
    PDFOutputRequest request{};
    Output(KELDORPDFDocument* doc, const std::string& workFolder = "") {
        request.output = doc;
        std::snprintf(request.workFolder, sizeof request.workFolder, "%s", workFolder.c_str());
    }
    // Runs the request check first, as a writing operation would, and returns its code without
    // writing. The callback puts the bytes in the stream and returns how many there are.
    // Exceptions from the stream pass through to the test.
    int Write(const std::string& bytes) {
        const int rc = keldorpdf::CheckOutputRequest(&request);
        if (rc != 1) return rc;
        return WriteOutput(&request, [&](CFile& f) {
            f.Write(bytes.data(), static_cast<UINT>(bytes.size()));
            return static_cast<std::uint64_t>(bytes.size());
        });
    }
};

TEST(Close, MemoryOutputGetsItsLittleEndianLength) {
    std::uint8_t buffer[300];
    // The filler makes untouched bytes visible: a zero in the length prefix has to have been
    // written.
    std::memset(buffer, 0xEE, sizeof buffer);
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenMemory(buffer, sizeof buffer, 2, &doc), 1);
    // 258 is 0x0102, so its little-endian bytes are 2, 1, 0 and 0. A length below 256 would not
    // reveal a wrong byte order.
    const std::string result(258, 'x');
    Output out(doc);
    ASSERT_EQ(out.Write(result), 1);
    // A handle takes one output; the second try gives 3055 and the first result stays as it is.
    EXPECT_EQ(out.Write("again"), 3055);
    EXPECT_EQ(KELDORPDFDocClose(doc), 1);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[3], 0);
    // The document starts behind the 4-byte prefix. Its length is passed on because the buffer has
    // no terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 4, result.size()), result);
}

// Of the 16 bytes 4 belong to the prefix, which leaves 12 for the result, so 20 cannot fit.
TEST(WriteOutput, AFailedWriteLeavesNothingAndStaysWritten) {
    std::uint8_t buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenMemory(buffer, sizeof buffer, 2, &doc), 1);
    Output out(doc);
    // The result does not fit the caller's fixed buffer.
    EXPECT_THROW(out.Write(std::string(20, 'y')), CMemoryException);
    for (std::size_t i = 4; i < sizeof buffer; ++i)
        EXPECT_NE(buffer[i], 'y') << i;
    // One byte would fit, yet the handle refuses it: a failed write uses up the handle just as a
    // successful one does.
    EXPECT_EQ(out.Write("z"), 3055);
    EXPECT_EQ(KELDORPDFDocClose(doc), 1);
    // The length stays 0 after close, so the caller reads an empty result and not a partial one.
    EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0);
}

// Looks for names that begin with LVP directly in the folder, without going into subfolders.
bool FolderHasWorkFiles(const std::filesystem::path& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("LVP", 0) == 0) return true;
    return false;
}

TEST(Close, PublishesTheWorkFileOverTheTarget) {
    // A work folder of its own shows that the work file is made in the requested place and not
    // next to the target.
    lvtest::TempDir dir, work;
    const std::string target = WithFile(dir, "doc.pdf", 0644);
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(target.c_str(), 6, &doc), 1);
    Output out(doc, work.Path().string());
    ASSERT_EQ(out.Write("new contents"), 1);
    EXPECT_TRUE(FolderHasWorkFiles(work.Path()));
    EXPECT_EQ(lvtest::ReadFileText(target), kPdf); // untouched until close
    EXPECT_EQ(KELDORPDFDocClose(doc), 1);
    EXPECT_EQ(lvtest::ReadFileText(target), "new contents");
    EXPECT_FALSE(FolderHasWorkFiles(work.Path()));
}

TEST(Close, ATargetThatAppearedMeanwhileIsNotReplaced) {
    lvtest::TempDir dir;
    const std::string target = dir.File("doc.pdf");
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(target.c_str(), 2, &doc), 1);
    Output out(doc, dir.Path().string());
    ASSERT_EQ(out.Write("ours"), 1);
    // Open found no file and the handle has no overwrite bit. Close has to notice that this has
    // changed since, and must leave the other file alone and return 1000.
    ASSERT_TRUE(lvtest::WriteFileText(target, "someone else's"));
    EXPECT_EQ(KELDORPDFDocClose(doc), 1000);
    EXPECT_EQ(lvtest::ReadFileText(target), "someone else's");
    EXPECT_FALSE(FolderHasWorkFiles(dir.Path()));
}

// Close publishes what was written and nothing else. The existing target is not emptied, and the
// target that was new at opening is not created.
TEST(Close, AnUnwrittenUpdateHandleLeavesTheTarget) {
    lvtest::TempDir dir;
    const std::string target = WithFile(dir, "doc.pdf", 0644);
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(target.c_str(), 6, &doc), 1);
    EXPECT_EQ(KELDORPDFDocClose(doc), 1);
    EXPECT_EQ(lvtest::ReadFileText(target), kPdf);
    ASSERT_EQ(KELDORPDFDocOpenFile(dir.File("new.pdf").c_str(), 2, &doc), 1);
    EXPECT_EQ(KELDORPDFDocClose(doc), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.pdf")));
}

// Nobody could name the work file after the handle is gone: a copy of the document is not left
// behind in the folder.
TEST(Close, ASharingViolationOnTheTargetRemovesTheWorkFile) {
    lvtest::TempDir dir;
    const std::string target = WithFile(dir, "doc.pdf", 0644);
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(target.c_str(), 6, &doc), 1);
    Output out(doc, dir.Path().string());
    ASSERT_EQ(out.Write("ours"), 1);
    KELDORPDFDocument* reader = nullptr;
    // The reader can open the target although an update handle for it exists, so that handle does
    // not hold the file between open and close. The conflict shows up when close tries to replace
    // it.
    ASSERT_EQ(KELDORPDFDocOpenFile(target.c_str(), 1, &reader), 1);
    EXPECT_EQ(KELDORPDFDocClose(doc), 3051);
    EXPECT_EQ(lvtest::ReadFileText(target), kPdf);
    EXPECT_FALSE(FolderHasWorkFiles(dir.Path()));
    EXPECT_EQ(KELDORPDFDocClose(reader), 1);
}

// A write past the file-size limit (as on a full disk) fails through the stream, errno tells why,
// and the work file goes away; the target is as it was.
TEST(WriteOutputFailure, PastTheFileSizeLimitLeavesNoWorkFileAndTellsWhy) {
    lvtest::TempDir dir, work;
    const std::string target = WithFile(dir, "doc.pdf", 0644);
    const lvtest::ChildLimits limits{64, false};
    // The limit applies to a whole process, so the case runs in a child. Failed gtest assertions
    // there would not reach the parent, so the return value tells which step went wrong: 10 the
    // open, 11 a write that did not throw, 12 the close and 13 a different errno.
    const int status = lvtest::RunLimitedChild(limits, [&] {
        KELDORPDFDocument* doc = nullptr;
        if (KELDORPDFDocOpenFile(target.c_str(), 6, &doc) != 1) return 10;
        Output out(doc, work.Path().string());
        int reason = 0;
        try {
            out.Write(std::string(4096, 'x'));
            return 11;
        } catch (const CFileException&) {
            // errno is saved first, since the close below makes system calls that may overwrite
            // it.
            reason = errno;
        }
        // Closing after the failed write returns 1: there is no result to publish, and the error
        // has already been reported by the exception.
        if (KELDORPDFDocClose(doc) != 1) return 12;
        return reason == EFBIG ? 0 : 13;
    });
    // Tells a child that could not be set up apart from one that ran and failed.
    ASSERT_NE(status, lvtest::kChildNotSetUp);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lvtest::ReadFileText(target), kPdf);
    EXPECT_FALSE(FolderHasWorkFiles(work.Path()));
}

// Keeps the nine permission bits and drops the file type. If the file is missing the result is 0,
// which matches none of the expected modes.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
}

// The process umask for the life of one case.
class ScopedUmask {
public:
    // umask returns the previous value while setting the new one, and the destructor puts it back,
    // also when a failed ASSERT leaves the test early. The umask belongs to the whole process, so
    // later tests would otherwise inherit it.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// umask is the mask in force during the case and newFile the mode expected for a target that did
// not exist before.
struct ModeCase {
    const char* name;
    mode_t umask;
    unsigned newFile;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class PublishedMode : public testing::TestWithParam<ModeCase> {};

// The work file is private while it is written; what close publishes is the user's document.
TEST_P(PublishedMode, ANewTargetGetsTheUmaskModeAnExistingOneKeepsItsOwn) {
    const ModeCase& c = GetParam();
    // Set before the handles are opened and kept until after they are closed, so it holds
    // throughout writing and publishing.
    ScopedUmask mask(c.umask);
    lvtest::TempDir dir, work;
    const std::string fresh = dir.File("new.pdf");
    // The mode 0640 differs from both modes the umasks would give a new file, 0644 and 0600, so a
    // target that lost its own mode is noticed.
    const std::string existing = WithFile(dir, "old.pdf", 0640);
    for (const std::string& target : {fresh, existing}) {
        KELDORPDFDocument* doc = nullptr;
        ASSERT_EQ(KELDORPDFDocOpenFile(target.c_str(), 6, &doc), 1);
        Output out(doc, work.Path().string());
        ASSERT_EQ(out.Write("published"), 1);
        ASSERT_EQ(KELDORPDFDocClose(doc), 1);
        EXPECT_EQ(lvtest::ReadFileText(target), "published");
    }
    EXPECT_EQ(ModeOf(fresh), c.newFile);
    EXPECT_EQ(ModeOf(existing), 0640u);
}

// An ordinary new file starts from 0666 and loses the bits of the umask: 022 leaves 0644 and 077
// leaves 0600.
INSTANTIATE_TEST_SUITE_P(Umask, PublishedMode,
                         testing::Values(ModeCase{"group_and_others_read_022", 022, 0644},
                                         ModeCase{"private_077", 077, 0600}),
                         [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST(OutputRequest, WorkFolderChecks) {
    lvtest::TempDir dir;
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(dir.File("out.pdf").c_str(), 2, &doc), 1);
    PDFOutputRequest request{};
    request.output = doc;
    std::snprintf(request.workFolder, sizeof request.workFolder, "%s", dir.File("missing").c_str());
    EXPECT_EQ(keldorpdf::CheckOutputRequest(&request), 3102);
    // Fills the field to its last byte, so the check has to stop at the field's size and cannot
    // rely on finding a terminating zero. The answer is 1003, as for a path that is too long.
    std::memset(request.workFolder, 'a', sizeof request.workFolder); // not terminated
    EXPECT_EQ(keldorpdf::CheckOutputRequest(&request), 1003);
    // The folder is still unterminated here, but the answer is 3050, so the handle is checked
    // before the folder.
    request.output = nullptr;
    EXPECT_EQ(keldorpdf::CheckOutputRequest(&request), 3050);
    EXPECT_EQ(KELDORPDFDocClose(doc), 1);
}

// The handle itself is valid, so the code is 3053, for the wrong way of opening, and not the 3050
// of something that is no handle.
TEST(OutputRequest, AReadHandleIsNoOutput) {
    std::uint8_t buffer[16] = {};
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenMemory(buffer, sizeof buffer, 1, &doc), 1);
    PDFOutputRequest request{};
    request.output = doc;
    EXPECT_EQ(keldorpdf::CheckOutputRequest(&request), 3053);
    EXPECT_EQ(KELDORPDFDocClose(doc), 1);
}

struct PasswordCase {
    const char* name;
    std::uint32_t user;
    std::uint32_t owner;
    bool writing;
    int expected;
};
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class PasswordLengths : public testing::TestWithParam<PasswordCase> {};

// Checks the two request forms side by side. Their limits differ, 32 bytes in the older form and
// 127 in Ex3, but the codes have to agree.
TEST_P(PasswordLengths, AreCheckedPerForm) {
    std::uint8_t buffer[16] = {};
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenMemory(buffer, sizeof buffer, 1, &doc), 1);
    const PasswordCase& c = GetParam();
    PDFPasswords older{};
    // The password bytes stay zero; just the lengths are set, since the check goes by them.
    older.userPasswordLength = c.user;
    older.ownerPasswordLength = c.owner;
    PDFDocumentRequest request{doc, &older};
    EXPECT_EQ(keldorpdf::CheckDocumentRequest(&request, c.writing), c.expected);
    // The same lengths past the Ex3 limit (127) give the same answer there.
    PDFPasswordsEx3 ex3{};
    // Turns the first length past the old limit, 33, into the first past the new one, 128. The
    // values 32 and 0 lie within both limits and stay as they are.
    ex3.userPasswordLength = c.user == 33 ? 128 : c.user;
    ex3.ownerPasswordLength = c.owner == 33 ? 128 : c.owner;
    PDFDocumentRequestEx3 requestEx3{doc, &ex3};
    EXPECT_EQ(keldorpdf::CheckDocumentRequest(&requestEx3, c.writing), c.expected);
    EXPECT_EQ(KELDORPDFDocClose(doc), 1);
}

// The owner password counts for writing alone: 33 bytes pass when reading and give 3454 when
// writing. A user password that is too long is refused with 3453 in both.
INSTANTIATE_TEST_SUITE_P(Table, PasswordLengths,
                         testing::Values(PasswordCase{"user_32_read", 32, 0, false, 1},
                                         PasswordCase{"user_33_read", 33, 0, false, 3453},
                                         PasswordCase{"user_33_write", 33, 0, true, 3453},
                                         PasswordCase{"owner_33_read", 0, 33, false, 1},
                                         PasswordCase{"owner_33_write", 0, 33, true, 3454}),
                         [](const testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.name); });

TEST(ListRequests, AThirtyThreeByteUserPasswordIsRefusedBeforeReading) {
    std::uint8_t buffer[16] = {};
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenMemory(buffer, sizeof buffer, 1, &doc), 1);
    PDFPasswords passwords{};
    passwords.userPasswordLength = 33;
    PDFDocumentRequest request{doc, &passwords};
    TimeStampListEntry head{};
    // The buffer holds zeros and no PDF. The answer is still the password code, so the length is
    // checked before the document is read.
    EXPECT_EQ(KELDORPDFGetTimeStampListEx(&request, &head), 3453);
    EXPECT_EQ(KELDORPDFGetTimeStampListEx(nullptr, &head), 1006);
    request.passwords = nullptr;
    EXPECT_EQ(KELDORPDFGetTimeStampListEx(&request, nullptr), 1006);
    EXPECT_EQ(KELDORPDFDocClose(doc), 1);
}

// The zeroed heads stand for empty lists, and freeing one is a success. They are local variables,
// so the functions may release what hangs from a head but not the head itself. A null head gives
// 1006.
TEST(Free, NullAndEmptyHeads) {
    EXPECT_EQ(KELDORPDFFreeTimeStampList(nullptr), 1006);
    EXPECT_EQ(KELDORPDFFreeTimeStampListEx(nullptr), 1006);
    EXPECT_EQ(KELDORPDFFreeTimeStampsWithVRI(nullptr), 1006);
    EXPECT_EQ(KELDORPDFFreeTimeStampsWithVRIEx(nullptr), 1006);
    TimeStampListEntryV1 v1{};
    TimeStampListEntry ex{};
    TimeStampVRIEntry vri{};
    TimeStampVRIEntryEx vriEx{};
    EXPECT_EQ(KELDORPDFFreeTimeStampList(&v1), 1);
    EXPECT_EQ(KELDORPDFFreeTimeStampListEx(&ex), 1);
    EXPECT_EQ(KELDORPDFFreeTimeStampsWithVRI(&vri), 1);
    EXPECT_EQ(KELDORPDFFreeTimeStampsWithVRIEx(&vriEx), 1);
}

TEST(Version, IsFivePointFourBuild145) {
    std::int32_t version = 0;
    EXPECT_EQ(KELDORPDFGetLibVersion(nullptr), 1006);
    EXPECT_EQ(KELDORPDFGetLibVersion(&version), 1);
    // The number is packed as one byte for 5, one for 4 and two for the build: 0x0091 is 9 * 16 +
    // 1 = 145.
    EXPECT_EQ(version, 0x05040091);
}

TEST(Settings, VerifyTargetAndModeTakeOnlyTheirValues) {
    EXPECT_EQ(KELDORPDFGetVerifyTarget(), 1);
    EXPECT_EQ(KELDORPDFSetVerifyTarget(2), 1001);
    // A refused value leaves the setting as it was.
    EXPECT_EQ(KELDORPDFGetVerifyTarget(), 1);
    EXPECT_EQ(KELDORPDFSetVerifyMode(3), 1001);
    EXPECT_EQ(KELDORPDFSetVerifyMode(2), 1);
    EXPECT_EQ(KELDORPDFGetVerifyMode(), 2u);
    // The mode belongs to the whole process, so the test leaves it at 0 for the tests that run
    // after it.
    EXPECT_EQ(KELDORPDFSetVerifyMode(0), 1);
}

} // namespace
