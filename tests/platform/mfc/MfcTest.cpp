/*
 * Checks the string, collection, archive and file classes by running short sequences of calls and
 * comparing each result with a value worked out by hand. The tests share no state: each builds its
 * own objects, and those that need disk files use a temporary directory. Many checks sit on a
 * boundary, such as the index just past the end or a read that runs out of data. They also fix how
 * failure is reported, since some calls return false or a short count while others throw.
 */
#include "Afx.h"
#include "Win32TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(CStringTest, EditingAndSearching) {
    CString s("  Hello, World \r\n");
    // Trimming leaves 12 characters at indexes 0 to 11, and the positions below are counted in
    // that text.
    s.Trim();
    EXPECT_EQ(s, "Hello, World");
    EXPECT_EQ(s.Find(','), 5);
    EXPECT_EQ(s.Find("World"), 7);
    EXPECT_EQ(s.Find('x'), -1);
    EXPECT_EQ(s.ReverseFind('o'), 8);
    EXPECT_EQ(s.Mid(7), "World");
    EXPECT_EQ(s.Mid(7, 100), "World");
    // A negative start is treated as 0, so two characters from -3 are "He". Counts that are too
    // large are cut at the end of the string.
    EXPECT_EQ(s.Mid(-3, 2), "He");
    EXPECT_EQ(s.Left(99), "Hello, World");
    EXPECT_EQ(s.Right(5), "World");
    CString r = s;
    // Replace returns the number of matches, not of characters: three "l" become six "L", which is
    // what Remove then counts.
    EXPECT_EQ(r.Replace("l", "LL"), 3);
    EXPECT_EQ(r, "HeLLLLo, WorLLd");
    EXPECT_EQ(r.Remove('L'), 6);
    EXPECT_EQ(r, "Heo, Word");
    EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(CString("abc").Compare("abd"), 0);
    // The length is 12, so index 12 is already out of range; the terminator cannot be read through
    // GetAt.
    EXPECT_THROW(s.GetAt(12), CInvalidArgException);
    EXPECT_THROW(s.SetAt(-1, 'x'), CInvalidArgException);
    CString f;
    // The width of five includes the minus sign, so -1 gets three zeros.
    f.Format("[%s]<%05d>%s", "t", -1, "x");
    EXPECT_EQ(f, "[t]<-0001>x");
    // Tokenize keeps its place in start. A run of separators counts as one, so ",," gives no empty
    // token, and -1 marks that the text is used up.
    int start = 0;
    CString line("a, b,,c");
    EXPECT_EQ(line.Tokenize(", ", start), "a");
    EXPECT_EQ(line.Tokenize(", ", start), "b");
    EXPECT_EQ(line.Tokenize(", ", start), "c");
    EXPECT_EQ(line.Tokenize(", ", start), "");
    EXPECT_EQ(start, -1);
}

TEST(CStringTest, BufferAndResources) {
    CString s;
    char* b = s.GetBuffer(10);
    std::strcpy(b, "abc");
    // Writing through the raw pointer does not update the length; ReleaseBuffer finds it from the
    // terminator.
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_TRUE(s.LoadString(5108));
    EXPECT_EQ(s, "lumivane KAVELMOR");
    // A failed load empties the string instead of leaving the earlier text in it.
    EXPECT_FALSE(s.LoadString(1));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(Collections, ArrayListMap) {
    CUIntArray a;
    a.Add(1);
    a.Add(3);
    a.InsertAt(1, 2);
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[1], 2u);
    a.RemoveAt(0);
    EXPECT_EQ(a[0], 2u);
    EXPECT_THROW(a.GetAt(2), CInvalidArgException);

    CStringList l;
    l.AddTail("b");
    l.AddHead("a");
    POSITION c = l.AddTail("c");
    // The position returned by AddTail still names "c" here, so the list becomes a, b, bc, c.
    l.InsertBefore(c, "bc");
    std::string joined;
    // GetNext returns the element at p and moves p on, to null after the tail, which ends the
    // loop.
    for (POSITION p = l.GetHeadPosition(); p;)
        joined += l.GetNext(p).GetString();
    EXPECT_EQ(joined, "abbcc");
    EXPECT_EQ(l.RemoveHead(), "a");
    l.RemoveAt(l.Find("bc"));
    EXPECT_EQ(l.GetCount(), 2);
    EXPECT_EQ(l.GetTail(), "c");
    l.RemoveAll();
    EXPECT_THROW(l.GetHead(), CInvalidArgException);

    CMapWordToPtr m;
    int x = 1, y = 2;
    m.SetAt(7, &x);
    // Indexing with a key that is not in the map adds it, so this is an insertion like SetAt.
    m[3] = &y;
    void* v = nullptr;
    EXPECT_TRUE(m.Lookup(7, v));
    EXPECT_EQ(v, &x);
    EXPECT_FALSE(m.Lookup(8, v));
    int visited = 0;
    for (POSITION p = m.GetStartPosition(); p;) {
        WORD k;
        void* val;
        m.GetNextAssoc(p, k, val);
        ++visited;
    }
    // A map promises no order of iteration, so only the number of visits is checked.
    EXPECT_EQ(visited, 2);
    EXPECT_TRUE(m.RemoveKey(7));
    EXPECT_EQ(m.GetCount(), 1);
}

TEST(Archive, LinesStringsAndValues) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store, 16); // small buffer: many flushes
        ar.WriteString("first\r\nsecond\nthird");
        ar << CString(std::string(300, 'x')) << static_cast<DWORD>(0xDEADBEEF);
        ar.Close();
    }
    // Storing left the file pointer at the end. Close has flushed the archive's buffer by now, so
    // the load archive sees everything.
    file.SeekToBegin();
    CArchive in(&file, CArchive::load, 16);
    CString line;
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, "second");
    // "third" runs into the stored string: read the rest of the line as a line.
    char chunk[6];
    // The size includes the terminator, so exactly five characters are read and the next read
    // starts at the stored CString.
    ASSERT_NE(in.ReadString(chunk, sizeof chunk), nullptr);
    EXPECT_STREQ(chunk, "third");
    CString big;
    in >> big;
    EXPECT_EQ(big.GetLength(), 300);
    DWORD d = 0;
    in >> d;
    EXPECT_EQ(d, 0xDEADBEEFu);
    // At the end of the data ReadString returns false, while the extraction operator throws.
    EXPECT_FALSE(in.ReadString(line));
    EXPECT_THROW(in >> d, CArchiveException);
}

TEST(Files, OpenReadWriteAndErrors) {
    TempDir dir;
    std::string p = dir / "f.bin";
    {
        // The inner scope closes the file, so its six bytes are written before it is opened for
        // reading.
        CFile f(p.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write("abcdef", 6);
    }
    CFile f;
    ASSERT_TRUE(f.Open(p.c_str(), CFile::modeRead));
    EXPECT_EQ(f.GetLength(), 6u);
    char b[4] = {};
    f.Seek(2, CFile::begin);
    EXPECT_EQ(f.Read(b, 3), 3u);
    EXPECT_STREQ(b, "cde");
    EXPECT_EQ(f.GetFileName(), "f.bin");
    CFileException e;
    CFile g;
    EXPECT_FALSE(g.Open((dir / "none").c_str(), CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_THROW(CFile((dir / "none").c_str(), CFile::modeRead), CFileException);
}

// A positional read answers the bytes at the position, short at the end and nothing past it, and
// leaves the file pointer where the ordinary reads expect it.
TEST(Files, ReadAtLeavesTheFilePointerAlone) {
    TempDir dir;
    const std::string p = dir / "f.bin";
    ASSERT_TRUE(lvtest::WriteFileText(p, "abcdef"));
    CFile disk;
    ASSERT_TRUE(disk.Open(p.c_str(), CFile::modeRead));
    BYTE block[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    CMemFile memory(block, 6);
    // Both files are used through the base class, so disk and memory must give the same answers.
    for (CFile* f : {static_cast<CFile*>(&disk), static_cast<CFile*>(&memory)}) {
        f->Seek(1, CFile::begin);
        char b[8] = {};
        EXPECT_EQ(f->ReadAt(b, 3, 2), 3u);
        EXPECT_STREQ(b, "cde");
        char tail[8] = {};
        // Eight bytes are asked for at position 4 of 6, so two arrive; at position 6 there are
        // none.
        EXPECT_EQ(f->ReadAt(tail, 8, 4), 2u);
        EXPECT_STREQ(tail, "ef");
        EXPECT_EQ(f->ReadAt(tail, 8, 6), 0u);
        EXPECT_EQ(f->GetPosition(), 1u);
        char next[2] = {};
        EXPECT_EQ(f->Read(next, 1), 1u);
        EXPECT_STREQ(next, "b");
    }
}

TEST(Files, MemFileAttachedBlockGrowsIntoOwnMemory) {
    BYTE block[4] = {'a', 'b', 'c', 'd'};
    CMemFile fixed(block, 4);
    EXPECT_EQ(fixed.GetLength(), 4u);
    fixed.SeekToEnd();
    EXPECT_THROW(fixed.Write("e", 1), CMemoryException);
    // A growth step of 16 lets the six-byte write exceed the four-byte block by moving to memory
    // of the file's own. Without one, as above, the write throws.
    CMemFile growing(block, 4, 16);
    growing.Write("123456", 6);
    EXPECT_EQ(growing.GetLength(), 6u);
    // After Detach the memory belongs to the caller, who must release it with free.
    BYTE* own = growing.Detach();
    EXPECT_NE(own, block);
    EXPECT_EQ(std::memcmp(own, "123456", 6), 0);
    std::free(own);
}

} // namespace
