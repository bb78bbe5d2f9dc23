// Every value type reads and writes back byte for byte, on both reading paths and both profiles.
#include "PDBIndirect.h"
#include "PdfTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Snippets in the writer's own form: reading them and writing the value gives the same bytes.
const char* const kSnippets[] = {
    "[ null]",
    "true",
    "false",
    "0",
    "-5",
    "9223372036854775807",
    "-9223372036854775808",
    "1.5",
    "-.5",
    "+0.25",
    "3.",
    "0.0",
    "1.500000",
    "/Name",
    "/A#20B",
    "/",
    "(abc)",
    "()",
    "(a\\r\\(\\\\)",
    "(tab\\there\\nnew line\\f\\b)",
    "(nested \\(balanced\\) parens)",
    "<414243>",
    "<41 42 43>",
    "<>",
    "<0a0b0c>",
    "<0a0B>",
    "<abc>",
    "<0000>",
    "<3082AB0000000000>",
    "<00ab00>",
    "12 0 R",
    "[1/A 2.500000]",
    "[]",
    "[[][[]]]",
    "[(x)<78> 1 0 R true 2.5/N[ null]]",
    "<<>>",
    "<</Pages 2 0 R/Type/Catalog>>",
    "<</A[1 2[3]]/B<</C true>>/D(x)/E<ab>>>",
    "<</Length 5>>stream\n12345\rendstream\r\n",
    "<</Filter/FlateDecode/Length 0>>stream\n\rendstream\r\n",
};

// The parameter is the engine profile: the instantiation below runs the tests of this fixture once
// for PlugIn and once for Library.
class RoundTrip : public ::testing::TestWithParam<PDFEngineProfile> {};

TEST_P(RoundTrip, FilePath) {
    for (const char* snippet : kSnippets) {
        // The snippet is the document's own content here, so ReadAt takes it through the file.
        // TokenPath leaves the document empty and hands the snippet to ReadTokens instead.
        PdfTestDocument doc(snippet, GetParam());
        ValuePtr value;
        Caught c = CatchKeldor([&] { value = ReadAt(doc); });
        // Asserted before the value is used: a read that throws leaves the pointer empty, and
        // there would be nothing to write back.
        ASSERT_EQ(c.text, "") << snippet;
        ASSERT_TRUE(value) << snippet;
        EXPECT_EQ(WrittenBytes(value.get(), false), snippet);
    }
}

TEST_P(RoundTrip, TokenPath) {
    for (const char* snippet : kSnippets) {
        PdfTestDocument doc("", GetParam());
        ValuePtr value;
        Caught c = CatchKeldor([&] { value = ReadTokens(doc, snippet); });
        ASSERT_EQ(c.text, "") << snippet << " / " << c.detail;
        ASSERT_TRUE(value) << snippet;
        EXPECT_EQ(WrittenBytes(value.get(), false), snippet);
    }
}

TEST_P(RoundTrip, Definitions) {
    for (const char* snippet : {"7 0 obj<<>>endobj\n", "7 0 obj 5 endobj\n", "7 0 obj[1 2]endobj\n",
                                "7 0 obj<</Length 3>>stream\nabc\rendstream\r\n endobj\n"}) {
        PdfTestDocument doc(snippet, GetParam());
        doc.GetFile()->Fill(1280, 0, 0);
        ValuePtr value(doc.GetObjectManager()->ReadIndirectObject(7, 0));
        ASSERT_TRUE(value);
        // WrittenBytes has to be told whether a space stands before endobj. "7 0 obj 5 endobj" and
        // the stream give true, "7 0 obj<<>>endobj" and the list give false.
        bool spaced = std::string(snippet).find(" endobj") != std::string::npos;
        EXPECT_EQ(WrittenBytes(value.get(), spaced), snippet);
    }
}

// The last argument names the instances after their profile instead of by index, so a failure
// shows which one it was. GoogleTest needs these names to be distinct and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Profiles, RoundTrip, ::testing::Values(PDFEngineProfile::PlugIn, PDFEngineProfile::Library),
                         [](const auto& info) { return std::string(ProfileName(info.param)); });

} // namespace
