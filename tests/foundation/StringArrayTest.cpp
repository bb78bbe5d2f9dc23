/*
 * Checks a string array that splits text into elements and joins them again, for CSV, ampersand,
 * bar, tab, line and zero-separated lists. The formats differ in trimming blanks, in keeping empty
 * elements and in what a join adds at the end, so splitting a joined text need not give back the
 * same array. The same elements also serve as "key=value" lines for lookups and changes.
 * Comparison, copying and archiving complete the set.
 */
#include "CExStringArray.h"
#include "LVException.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the elements into standard strings so that a whole list can be compared at once.
std::vector<std::string> Items(const CStringArray& a) {
    std::vector<std::string> out;
    for (const CString& s : a)
        out.emplace_back(s.GetString());
    return out;
}

using Fields = std::vector<std::string>;

struct CsvCase {
    // Becomes part of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* line;
    Fields fields;
};

void PrintTo(const CsvCase& c, std::ostream* os) { *os << lvtest::QuotedForTest(c.line); }

class CsvSplit : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvSplit, FieldsWithQuotes) {
    CExStringArray a;
    EXPECT_EQ(a.SplitCsvLine(GetParam().line), 1);
    EXPECT_EQ(Items(a), GetParam().fields) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CsvSplit,
    ::testing::Values(
        CsvCase{"CommaInsideQuotes", "1,\"JST\",540,\"Japan, Tokyo\"", {"1", "JST", "540", "Japan, Tokyo"}},
        CsvCase{"DoubledQuoteInsideQuotes", "\"a\"\"b\",c", {"a\"b", "c"}},
        CsvCase{"EmptyMiddleField", "a,,b", {"a", "", "b"}}, CsvCase{"EmptyLastField", "a,b,", {"a", "b", ""}},
        CsvCase{"EmptyLine", "", {""}}, CsvCase{"BlanksAroundFields", "  \"x y\"  , z ", {"x y", "z"}},
        CsvCase{"DoubledQuoteUnquoted", "a\"\"b,c", {"a\"b", "c"}}, // pairs collapse unquoted too
        CsvCase{"EmptyQuotedField", "\"\",x", {"", "x"}},
        CsvCase{"UnterminatedQuote", "\"unterminated, still one", {"unterminated, still one"}},
        CsvCase{"NonAsciiFields", "日本,\"東京, 都\"", {"日本", "東京, 都"}}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

TEST(CsvHelpers, SeparatorQuoteAndJoin) {
    // The quoted part covers indexes 0 to 4 and hides its comma, so the separator is the one at 5.
    EXPECT_EQ(CExStringArray::FindCsvSeparator("\"a,b\",c", 0), 5);
    EXPECT_EQ(CExStringArray::FindCsvSeparator("a\"\",b", 0), 3);
    EXPECT_EQ(CExStringArray::FindCsvSeparator("abc", 0), -1);
    // The search starts behind the only comma.
    EXPECT_EQ(CExStringArray::FindCsvSeparator("a,b", 2), -1);

    CString f = "say \"hi\"";
    CExStringArray::QuoteCsvField(f);
    // The field is changed in place: inner quotes are doubled, then the whole is put in quotes. An
    // empty field stays empty and gets no quotes.
    EXPECT_EQ(f, "\"say \"\"hi\"\"\"");
    CString empty;
    CExStringArray::QuoteCsvField(empty);
    EXPECT_TRUE(empty.IsEmpty());

    CExStringArray a;
    a.SplitCsvLine("x,\"y,z\",");
    // The split gives x, "y,z" and an empty field. The join puts a comma after each one, and the
    // empty field adds only its comma, hence two at the end.
    EXPECT_EQ(a.JoinCsv(), "\"x\",\"y,z\",,");
    CExStringArray back;
    back.SplitCsvLine(a.JoinCsv());
    // The join ends with a comma, which adds one empty field.
    EXPECT_EQ(Items(back), (Fields{"x", "y,z", "", ""}));
}

TEST(OtherLists, AmpBarTabLinesMultiSz) {
    CExStringArray a;
    // Blanks are trimmed and the empty piece after the last separator is dropped, whereas a CSV
    // line would keep it. An empty piece in the middle stays.
    a.SplitAmp("a & b &");
    EXPECT_EQ(Items(a), (Fields{"a", "b"}));
    a.SplitAmp("a && b");
    EXPECT_EQ(Items(a), (Fields{"a", "", "b"}));
    a.SplitBar(" x | y ");
    EXPECT_EQ(Items(a), (Fields{"x", "y"}));
    // The flag puts a blank on each side of the separator.
    EXPECT_EQ(a.JoinBar(true), "x | y");
    EXPECT_EQ(a.JoinAmp(false), "x&y");
    a.SplitTab(" a\t b\t");
    // Tab lists keep the blanks of their elements.
    EXPECT_EQ(Items(a), (Fields{" a", " b"}));
    EXPECT_EQ(a.JoinTab(), " a\t b");
    a.SplitLines("one\r\ntwo\nthree");
    EXPECT_EQ(Items(a), (Fields{"one", "two", "three"}));
    EXPECT_EQ(a.ToText(), "one\r\ntwo\r\nthree\r\n");
    // The 9 bytes passed end with "ef", which has no zero byte inside that length and is dropped.
    // The empty string between "ab" and "cd" is skipped too.
    const char block[] = "ab\0\0cd\0ef";
    EXPECT_TRUE(a.SplitMultiSz(block, 9));
    EXPECT_EQ(Items(a), (Fields{"ab", "cd"}));
    EXPECT_FALSE(a.SplitMultiSz("\0\0", 2));
}

TEST(KeyValues, LookupsAndBlanks) {
    CExStringArray a;
    // The three escaped bytes are the UTF-8 form of the full-width blank U+3000.
    a.SplitLines("Name = lumivane \nmy key=1\nPort=80\nplain\n全角\xE3\x80\x80key=2");
    EXPECT_EQ(a.GetKeyAt(0), "Name");
    EXPECT_EQ(a.GetKeyAt(1), "");      // blank inside the key
    EXPECT_EQ(a.GetKeyAt(3), "plain"); // no '=': the whole element
    EXPECT_EQ(a.GetKeyAt(4), "");      // full-width blank
    EXPECT_EQ(a.GetKeyAt(99), "");
    // A key with a blank inside counts as no key, so it cannot be looked up either.
    EXPECT_EQ(a.FindKey("my key", false), -1);
    EXPECT_EQ(a.FindKey("port", false), -1);
    EXPECT_EQ(a.FindKey("port", true), 2);
    EXPECT_EQ(a.GetValue("Name", false), "lumivane");
    EXPECT_EQ(a.GetValue("missing", false), "");
    EXPECT_EQ(a.SetValue("PORT", "8080", true), 1);
    // The key keeps the spelling it has in the array, even when it was matched without regard to
    // case.
    EXPECT_EQ(a[2], "Port=8080");
    EXPECT_EQ(a.SetValue("none", "x", true), 0);
    EXPECT_EQ(a.FindString("PLAIN", true), 3);
    EXPECT_EQ(a.FindString("PLAIN", false), -1);
    // The five lines have indexes 0 to 4, so this also shows that SetValue with an unknown key
    // added no element.
    EXPECT_THROW(a.GetAt(5), CInvalidArgException);

    CExStringArray b;
    b.Copy(a);
    EXPECT_TRUE(a.IsEqual(b));
    // Differs from the first source line only in the case of one letter, so the comparison is
    // case-sensitive.
    b.SetAt(0, "name = lumivane ");
    EXPECT_TRUE(a.IsNotEqual(b));
}

TEST(Archiving, SerializeRoundTrip) {
    CExStringArray a;
    a.SplitCsvLine("1,two,\"three, four\"");
    CMemFile file;
    {
        CArchive out(&file, CArchive::store);
        a.Serialize(out);
        // The archive buffers its output, so it must be closed before the file is rewound and
        // read.
        out.Close();
    }
    file.SeekToBegin();
    CArchive in(&file, CArchive::load);
    CExStringArray b;
    b.Serialize(in);
    EXPECT_TRUE(a.IsEqual(b));
}

} // namespace
