/*
 * Checks a growing memory file, a file on disk and the buffered archive that sits on top of a
 * file. Data goes in through one object and is read back through another view, such as the raw
 * buffer or a second archive, after the position is moved back to the start. Positions and lengths
 * are compared as exact numbers, and misuse has to end in the matching exception type.
 */
#include "CArchive.h"
#include "CFile.h"
#include "CMemFile.h"
#include "MfcExceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Takes the length from the file and not from a terminator, so embedded zero bytes survive. The
// current position plays no part.
std::string Contents(const CMemFile& f) {
    return std::string(reinterpret_cast<const char*>(f.GetData()), static_cast<std::size_t>(f.GetLength()));
}

TEST(CMemFile, GrowsSeeksAndReads) {
    CMemFile f(4);
    f.Write("hello world", 11);
    EXPECT_EQ(f.GetLength(), 11u);
    // Five back from the end of 11 bytes is position 6, the start of "world".
    EXPECT_EQ(f.Seek(-5, CFile::end), 6u);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5u);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(f.Read(buf, 8), 0u);
    // Two bytes past the end: the write puts zeros at 11 and 12 and the mark at 13, for 14 bytes
    // in all.
    f.Seek(13, CFile::begin);
    f.Write("!", 1);
    EXPECT_EQ(Contents(f), std::string("hello world\0\0!", 14)) << "a gap is zero-filled";
    EXPECT_THROW(f.Seek(-1, CFile::begin), CFileException);
    f.SetLength(5);
    EXPECT_EQ(Contents(f), "hello");
    // The buffer now belongs to the caller, who releases it with free, and the file is left empty.
    std::uint8_t* taken = f.Detach();
    EXPECT_EQ(f.GetLength(), 0u);
    std::free(taken);
}

TEST(CMemFile, AttachedFixedBufferDoesNotGrow) {
    std::uint8_t buffer[4] = {'a', 'b', 'c', 'd'};
    CMemFile f(buffer, 4);
    char out[4];
    EXPECT_EQ(f.Read(out, 4), 4u);
    f.SeekToBegin();
    // Writing inside the four bytes goes straight to the caller's array. Only a write that needs a
    // fifth byte fails.
    f.Write("xy", 2);
    EXPECT_EQ(buffer[0], 'x');
    f.SeekToEnd();
    EXPECT_THROW(f.Write("z", 1), CMemoryException);
}

TEST(CArchive, StoresThroughItsBufferAndLoadsBack) {
    CMemFile f;
    {
        // An 8-byte buffer is smaller than the 16-character string, so the data cannot all wait in
        // it. After Flush the file stands at 16 + 3 = 19.
        CArchive ar(&f, CArchive::store, 8);
        ar.WriteString("0123456789abcdef");
        ar.Write("XYZ", 3);
        ar.Flush();
        EXPECT_EQ(f.GetPosition(), 19u);
        ar.WriteString("tail");
    } // the destructor flushes
    EXPECT_EQ(Contents(f), "0123456789abcdefXYZtail");

    f.SeekToBegin();
    CArchive in(&f, CArchive::load, 8);
    char buf[5] = {};
    // The archive can read ahead by up to its 8-byte buffer, so the file may stand beyond the 5
    // bytes handed out until Flush moves it back.
    EXPECT_EQ(in.Read(buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "01234");
    in.Flush();
    EXPECT_EQ(f.GetPosition(), 5u) << "loading flush returns the unread bytes";
    EXPECT_THROW(in.Write("x", 1), CArchiveException);
    in.Abort();
}

TEST(CFile, ReadsAndWritesAFile) {
    // mkstemp replaces the X characters in place, so this has to be a writable array.
    char path[] = "/tmp/lvcfiletestXXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        CFile f(path, CFile::modeCreate | CFile::modeWrite);
        f.Write("abcdef", 6);
        EXPECT_EQ(f.GetLength(), 6u);
        f.Close();
    }
    CFile r(path, CFile::modeRead);
    // Two before the end of 6 bytes is 4, so a read of 4 gets only the 2 bytes left.
    EXPECT_EQ(r.Seek(-2, CFile::end), 4u);
    char buf[4] = {};
    EXPECT_EQ(r.Read(buf, 4), 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_THROW(r.Write("x", 1), CFileException);
    r.Close();
    ::unlink(path);
    // Open reports failure by its result and the exception object passed in, while the constructor
    // has no result to return and throws.
    CFile missing;
    CFileException error;
    EXPECT_FALSE(missing.Open("/nonexistent/dir/x", CFile::modeRead, &error));
    EXPECT_NE(error.m_cause, 0);
    EXPECT_THROW(CFile("/nonexistent/dir/x", CFile::modeRead), CFileException);
}

} // namespace

TEST(CArchive, StringLengthsComeBackAndADamagedLengthFailsAtTheEndOfTheData) {
    // 70000 does not fit in 16 bits, so this string needs a wider stored length than "short" does.
    const std::string longText(70000, 'x');
    CMemFile f;
    {
        CArchive out(&f, CArchive::store);
        out << CString("short") << CString(longText.c_str());
        out.Close();
    }
    f.SeekToBegin();
    {
        CArchive in(&f, CArchive::load);
        CString a, b;
        in >> a >> b;
        EXPECT_EQ(std::string(a.GetString()), "short");
        EXPECT_EQ(std::string(b.GetString()), longText);
    }
    // A prefix claiming about 4 GiB over a few bytes of data.
    const std::uint8_t damaged[] = {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'};
    CMemFile g;
    g.Write(damaged, sizeof damaged);
    g.SeekToBegin();
    CArchive in(&g, CArchive::load);
    CString s;
    // The claimed length cannot be met by the bytes that follow, so loading must end in an
    // exception and not in a short string.
    EXPECT_THROW(in >> s, CArchiveException);
}
