// Stream decoding: filters, every predictor, their error texts and the output cap.
#include "BinaryTextConverter.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBNull.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PdfFixtureBuilder.h"
#include "PdfTestUtil.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

// Makes a zlib stream in one call. The buffer starts at compressBound, the largest size the result
// can have, and compress then overwrites size with the length it really used.
std::string Deflate(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                       static_cast<uLong>(data.size())),
              Z_OK);
    // Without this cut the unused tail of the buffer would be passed on as stream data after the
    // end of the zlib stream.
    out.resize(size);
    return out;
}

// Takes the length explicitly, so decoded zero bytes stay in the string. Before Decode, and after
// one refused by the cap, the length is 0 and this gives "".
std::string Decoded(const PDBStream& s) {
    return std::string(reinterpret_cast<const char*>(s.GetDecodedData()),
                       static_cast<std::size_t>(s.GetDecodedLength()));
}

class Decode : public ::testing::Test {
protected:
    // The streams and dictionaries in the tests are built with a pointer to this document. As a
    // fixture member it outlives the locals of a test body.
    PdfTestDocument doc{"", PDFEngineProfile::PlugIn};

    // Builds a stream over already encoded data. A null filter leaves /Filter out, and an empty
    // parms list leaves /DecodeParms out, so a test can set either entry itself in another form,
    // such as an array.
    std::unique_ptr<PDBStream> Stream(const std::string& data, const char* filter,
                                      std::initializer_list<std::pair<const char*, int>> parms = {}) {
        auto* dict = new PDBDict(&doc);
        if (filter) dict->SetName("Filter", filter);
        if (parms.size() > 0) {
            auto* p = new PDBDict(&doc);
            // The value is sign-extended to 64 bits before it becomes unsigned, so a negative
            // parameter keeps its bit pattern: -1 is passed as 64 one bits, which the {"Colors",
            // -1} case relies on.
            for (const auto& [key, value] : parms)
                p->SetValue(key, new PDBInt(&doc, static_cast<std::uint64_t>(static_cast<std::int64_t>(value))));
            dict->SetValue("DecodeParms", p);
        }
        return std::make_unique<PDBStream>(&doc, dict, data.data(), data.size());
    }
    // Runs Decode for its failure alone. A decode that succeeds leaves the text empty and the code
    // 0, so comparing with an expected error then fails the test.
    Caught DecodeError(PDBStream& s) {
        return CatchKeldor([&] { s.Decode(); });
    }
};

TEST_F(Decode, WithoutFilterTheDataIsCopied) {
    auto s = Stream("plain bytes", nullptr);
    EXPECT_EQ(s->Decode(), 11);
    EXPECT_EQ(Decoded(*s), "plain bytes");
}

TEST_F(Decode, UnknownFiltersAreRefusedBeforeAnythingIsDecoded) {
    for (const char* name : {"AHx", "Fl", "A85", "LZW", "RL", "DCTDecode", "JPXDecode", "CCITTFaxDecode", "Crypt"}) {
        auto s = Stream("x", name);
        Caught c = DecodeError(*s);
        EXPECT_EQ(c.text, "unsupported stm filter") << name;
        EXPECT_EQ(c.code, 3403);
    }
    auto filterList = [&](std::initializer_list<const char*> names) {
        auto* filters = new PDBArray(&doc);
        for (const char* n : names)
            filters->Append(new PDBName(&doc, n));
        return filters;
    };
    // "not hex" would fail in the hex stage with code 3400. Getting 3403 shows that the whole
    // filter list is checked before the first stage runs.
    auto unknownLast = Stream("not hex", nullptr);
    unknownLast->GetDict()->SetValue("Filter", filterList({"ASCIIHexDecode", "DCTDecode"}));
    EXPECT_EQ(DecodeError(*unknownLast).code, 3403) << "refused before the hex stage fails";
    // An empty filter array is refused as well; it does not count as a stream without a filter.
    auto empty = Stream("x", nullptr);
    empty->GetDict()->SetValue("Filter", new PDBArray(&doc));
    EXPECT_EQ(DecodeError(*empty).code, 3403);
    auto number = Stream("x", nullptr);
    number->GetDict()->SetValue("Filter", new PDBInt(&doc, 5));
    EXPECT_EQ(DecodeError(*number).code, 3403);
    // One parameter dictionary for a chain: readers differ on which filter it belongs to.
    auto shared = Stream(lvtest::PdfFixtureBuilder::Ascii85(Deflate("ab")), nullptr);
    // The data is a valid encoding for this chain, so the refusal can only come from the single
    // parameter dictionary set below.
    shared->GetDict()->SetValue("Filter", filterList({"ASCII85Decode", "FlateDecode"}));
    auto* parms = new PDBDict(&doc);
    parms->SetValue("Predictor", new PDBInt(&doc, 12));
    shared->GetDict()->SetValue("DecodeParms", parms);
    EXPECT_EQ(DecodeError(*shared).code, 3403);

    // A list of one filter is accepted and decodes as the bare name would.
    auto one = Stream(Deflate("in an array"), nullptr);
    one->GetDict()->SetValue("Filter", filterList({"FlateDecode"}));
    EXPECT_EQ(one->Decode(), 11);
    EXPECT_EQ(Decoded(*one), "in an array");
}

TEST_F(Decode, AsciiHexTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"41 4>", "A@"},
        {"4 1\n4\t2>", "AB"},
        {"616263", "abc"},
        {"6", "`"},
        {"41>ZZ", "A"},
        {"", ""},
        {"  \r\n>", ""},
        {std::string("4\0"
                     "1",
                     3),
         "A"},
    };
    // White space, a zero byte included, is skipped between digits, and ">" ends the data, so "ZZ"
    // after it is not looked at. An odd last digit is taken as the high half of a byte: "41 4>"
    // gives 0x41 0x40, and "6" gives 0x60. The literal with the zero byte is split in two because
    // "\01" would be read as one octal escape.
    for (const auto& [data, decoded] : cases) {
        auto s = Stream(data, "ASCIIHexDecode");
        EXPECT_EQ(s->Decode(), static_cast<std::int64_t>(decoded.size()));
        EXPECT_EQ(Decoded(*s), decoded);
    }
    auto bad = Stream("4G>", "ASCIIHexDecode");
    Caught c = DecodeError(*bad);
    // Bad data inside a supported filter has code 3400, where an unsupported filter has 3403.
    EXPECT_EQ(c.text, "invalid hex char");
    EXPECT_EQ(c.code, 3400);
}

// PNG encoding of rows with one tag per row, as a writer of the format would do it.
int PaethPredict(int a, int b, int c) {
    // a is the byte to the left, b the one above and c the one above left. The estimate p is
    // compared with all three and the nearest is returned.
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // The order of the tests settles ties: left wins over up, and up over the corner. A decoder
    // that breaks ties differently rebuilds other bytes.
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Predicts from the raw bytes, not from the encoded ones, because a decoder has already rebuilt
// the neighbours when it reaches a byte. bpp is the distance in bytes to the matching byte of the
// pixel on the left.
std::string PngEncode(const std::string& raw, std::size_t rowLength, std::size_t bpp, const std::vector<int>& tags) {
    std::string out;
    // Counts whole rows; bytes after the last whole row would be left out, so callers pass a
    // multiple of rowLength.
    std::size_t rows = raw.size() / rowLength;
    for (std::size_t r = 0; r < rows; ++r) {
        // The tags are used in turn: with {1, 2} the rows alternate between left and up. The list
        // must not be empty, or the remainder would divide by zero.
        int tag = tags[r % tags.size()];
        out.push_back(static_cast<char>(tag));
        for (std::size_t i = 0; i < rowLength; ++i) {
            // Goes through unsigned char so that bytes above 127 stay positive. Negative values
            // would change the average of tag 3 and the distances in PaethPredict.
            auto at = [&](std::size_t row, std::size_t col) {
                return static_cast<int>(static_cast<unsigned char>(raw[row * rowLength + col]));
            };
            int x = at(r, i);
            // Neighbours outside the image count as 0: the left one in the first pixel of a row,
            // the upper one in the first row, the corner in both.
            int left = i >= bpp ? at(r, i - bpp) : 0;
            int up = r > 0 ? at(r - 1, i) : 0;
            int corner = (r > 0 && i >= bpp) ? at(r - 1, i - bpp) : 0;
            int pred = tag == 0   ? 0
                       : tag == 1 ? left
                       : tag == 2 ? up
                       : tag == 3 ? (left + up) / 2
                                  : PaethPredict(left, up, corner);
            // The difference is kept modulo 256: a byte 3 predicted as 5 is stored as 254, and 254
            // + 5 gives 3 again.
            out.push_back(static_cast<char>((x - pred) & 0xFF));
        }
    }
    return out;
}

// A fixed seed gives the same bytes on each run, so a failure can be repeated.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

TEST_F(Decode, EveryPngPredictorAndTag) {
    struct Shape {
        int colors, bpc, columns;
    };
    // Pixels of one to three bytes, sub-byte samples, and a row of a single pixel.
    const Shape shapes[] = {{3, 8, 7}, {1, 8, 9}, {2, 8, 5}, {1, 16, 4}, {1, 4, 9}, {4, 8, 1}};
    for (const Shape& shape : shapes) {
        // Rows are rounded up to whole bytes: nine samples of 4 bits are 36 bits and take 5 bytes.
        const std::size_t rowLength = (static_cast<std::size_t>(shape.colors) * shape.bpc * shape.columns + 7) / 8;
        // A pixel smaller than a byte still looks back one whole byte: 1 * 4 / 8 is 0 and becomes
        // 1.
        const std::size_t bpp = std::max<std::size_t>(1, static_cast<std::size_t>(shape.colors) * shape.bpc / 8);
        // Ten rows let the list of five tags go round twice, so each tag is also used on a row
        // that has another above it.
        std::string raw = RandomBytes(rowLength * 10, 7);
        // The tag at the start of a row decides how it is decoded, whichever of the values 10 to
        // 15 /Predictor has. All combinations must therefore give back the same raw bytes.
        for (int predictor = 10; predictor <= 15; ++predictor) {
            for (const std::vector<int>& tags : {std::vector<int>{0}, {1}, {2}, {3}, {4}, {0, 1, 2, 3, 4}}) {
                auto s = Stream(Deflate(PngEncode(raw, rowLength, bpp, tags)), "FlateDecode",
                                {{"Predictor", predictor},
                                 {"Colors", shape.colors},
                                 {"BitsPerComponent", shape.bpc},
                                 {"Columns", shape.columns}});
                EXPECT_EQ(s->Decode(), static_cast<std::int64_t>(raw.size()));
                EXPECT_EQ(Decoded(*s), raw) << "colors " << shape.colors << " bpc " << shape.bpc << " columns "
                                            << shape.columns << " predictor " << predictor << " tag " << tags[0];
            }
        }
    }
}

TEST_F(Decode, PngUpAddsTheRowAbove) {
    // Two rows of four bytes, each after its tag 2. The lengths are given because the literals are
    // binary data.
    std::string rows = std::string("\x02\x01\x02\x03\x04", 5) + std::string("\x02\x10\x20\x30\xff", 5);
    auto s = Stream(Deflate(rows), "FlateDecode", {{"Predictor", 12}, {"Columns", 4}});
    // Nothing is decoded until Decode is called, so the length is still 0 here.
    EXPECT_EQ(Decoded(*s), "");
    s->Decode();
    // The first row has zeros above it and stays as it is. The second adds the first: 0x10 + 0x01
    // = 0x11, and at the end 0xff + 0x04 = 0x103, kept as 0x03.
    EXPECT_EQ(Decoded(*s), std::string("\x01\x02\x03\x04\x11\x22\x33\x03", 8));
}

TEST_F(Decode, PaethBreaksTheUpCornerTieTowardsUp) {
    std::vector<std::uint8_t> rows;
    // Row 0 is [1, 3] (tag 0); row 1 (tag 4) decodes its first byte to 0, so its second byte
    // sees left 0, up 3 and corner 1.
    std::vector<std::uint8_t> data = {0, 1, 3, 4, 255, 0};
    // One colour, 8 bits and 2 columns make rows of a tag and two bytes; the tags are gone from
    // the result, hence 4 bytes.
    PngUnpredict(rows, data, 1, 8, 2);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2], 0) << "255 + Paeth(0, 1, 0) = 255 + 1";
    // The estimate is 0 + 3 - 1 = 2, which is 1 away from both up and corner. Had the corner won,
    // the byte would be 1.
    EXPECT_EQ(rows[3], 3) << "Paeth(left 0, up 3, corner 1) = up";
}

TEST_F(Decode, PngErrors) {
    // Four columns and a tag make rows of 5 bytes, and 11 is no multiple of 5.
    auto odd = Stream(Deflate(std::string(11, '\0')), "FlateDecode", {{"Predictor", 12}, {"Columns", 4}});
    EXPECT_EQ(DecodeError(*odd).text, "Illegal length of filtered data.");
    // The length fits one row of two columns here, so the tag 5 is the only thing wrong.
    auto tag = Stream(Deflate(std::string("\x05\x01\x02", 3)), "FlateDecode", {{"Predictor", 10}, {"Columns", 2}});
    EXPECT_EQ(DecodeError(*tag).text, "Invalid png predicter value.");
    // No data means no rows: the result is empty and not an error.
    auto empty = Stream(Deflate(""), "FlateDecode", {{"Predictor", 11}, {"Columns", 4}});
    EXPECT_EQ(empty->Decode(), 0);
}

// Stores a sample as its difference from the same colour in the pixel before, modulo 2^bpc. The
// first pixel of a row is stored as it is. With 2 bits, 1 after 3 becomes (1 - 3) & 3 = 2, and 3 +
// 2 gives 1 again.
std::string TiffEncode(const std::vector<std::uint32_t>& samples, int bpc, int colors, int columns) {
    std::size_t rowBits = static_cast<std::size_t>(bpc) * colors * columns;
    // A row starts on a byte boundary: 3 colours of 1 bit in 5 columns are 15 bits, so 2 bytes
    // with one spare bit, which stays 0.
    std::size_t rowLength = (rowBits + 7) / 8;
    std::size_t perRow = static_cast<std::size_t>(colors) * columns;
    std::size_t rows = samples.size() / perRow;
    std::vector<std::uint8_t> out(rows * rowLength, 0);
    // Holds for depths below 32 bits, since shifting by the full width is undefined; the tests go
    // up to 16.
    std::uint32_t mask = (1u << bpc) - 1;
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < perRow; ++c) {
            std::uint32_t v = samples[r * perRow + c];
            std::uint32_t left = c >= static_cast<std::size_t>(colors) ? samples[r * perRow + c - colors] : 0;
            std::uint32_t d = c >= static_cast<std::size_t>(colors) ? (v - left) & mask : v;
            WriteBitField(out.data() + r * rowLength, c * bpc, bpc, d);
        }
    return std::string(out.begin(), out.end());
}

// Packs the same samples without taking differences. The spare bits at the end of a row are 0 here
// too, so the comparison also requires the decoder to leave them 0.
std::string TiffExpected(const std::vector<std::uint32_t>& samples, int bpc, int colors, int columns) {
    std::size_t rowLength = (static_cast<std::size_t>(bpc) * colors * columns + 7) / 8;
    std::size_t perRow = static_cast<std::size_t>(colors) * columns;
    std::vector<std::uint8_t> out(samples.size() / perRow * rowLength, 0);
    for (std::size_t i = 0; i < samples.size(); ++i)
        WriteBitField(out.data() + (i / perRow) * rowLength, (i % perRow) * bpc, bpc, samples[i]);
    return std::string(out.begin(), out.end());
}

TEST_F(Decode, TiffPredictorForEveryDepth) {
    for (int bpc : {1, 2, 4, 8, 16}) {
        for (int colors : {1, 3}) {
            const int columns = 5, rows = 4;
            // The seed depends on depth and colours, so a combination sees the same samples
            // whichever others run before it.
            std::mt19937 rng(static_cast<unsigned>(bpc * 10 + colors));
            std::vector<std::uint32_t> samples(static_cast<std::size_t>(colors * columns * rows));
            for (auto& v : samples)
                v = rng() & ((1u << bpc) - 1);
            auto s = Stream(Deflate(TiffEncode(samples, bpc, colors, columns)), "FlateDecode",
                            {{"Predictor", 2}, {"BitsPerComponent", bpc}, {"Colors", colors}, {"Columns", columns}});
            s->Decode();
            EXPECT_EQ(Decoded(*s), TiffExpected(samples, bpc, colors, columns))
                << "bpc " << bpc << " colors " << colors;
        }
    }
}

TEST_F(Decode, TiffNibblesAddModulo16) {
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> data = {0x9F, 0x12}; // nibbles 9, F, 1, 2 in one row of 4 columns
    TiffUnpredict(rows, data, 1, 4, 4);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], 0x98) << "9, 9+F=24 mod 16=8";
    EXPECT_EQ(rows[1], 0x9B) << "8+1=9, 9+2=11";
    // One colour of 8 bits in 2 columns makes rows of 2 bytes, and 3 bytes do not fill whole rows.
    std::vector<std::uint8_t> odd = {1, 2, 3};
    EXPECT_EQ(CatchKeldor([&] { TiffUnpredict(rows, odd, 1, 8, 2); }).text, "Illegal length of filtered data.");
}

TEST_F(Decode, ParameterChecksComeAfterInflating) {
    struct Case {
        std::initializer_list<std::pair<const char*, int>> parms;
        const char* error;
    };
    const Case cases[] = {
        {{{"Predictor", 5}}, "Illegal Predictor value: 5"},
        {{{"BitsPerComponent", 3}}, "Illegal bitsPerComponent value."},
        {{{"Colors", 0}}, "Illegal colors value."},
        {{{"Columns", 0}}, "Illegal columns value."},
        {{{"Colors", -1}, {"Predictor", 12}}, "Illegal colors value."},
    };
    for (const Case& c : cases) {
        // The data inflates without error, so what is refused is the parameter. Three of the cases
        // give no /Predictor at all: the other values are checked even then.
        auto s = Stream(Deflate("abcd"), "FlateDecode", c.parms);
        Caught caught = DecodeError(*s);
        EXPECT_EQ(caught.text, c.error);
        EXPECT_EQ(caught.code, 3400);
        // With data that cannot be inflated the same bad parameters go unreported, which fixes the
        // order of the two checks.
        auto broken = Stream("not zlib", "FlateDecode", c.parms);
        EXPECT_EQ(DecodeError(*broken).text, "inflate: incorrect header check\n") << "inflating fails first";
    }
}

TEST_F(Decode, HugePredictorParametersAreRefusedWithoutOverflow) {
    // The row size in bits would be about 2^31 * 2^31 * 16 = 2^66, more than 64 bits hold. A
    // product that wrapped round could look like a small valid row, so the refusal has to come
    // from the length check. The second stream does the same for the TIFF predictor.
    auto s = Stream(Deflate(std::string(64, '\x01')), "FlateDecode",
                    {{"Predictor", 12}, {"Colors", 0x7FFFFFFF}, {"BitsPerComponent", 16}, {"Columns", 0x7FFFFFFF}});
    EXPECT_EQ(DecodeError(*s).text, "Illegal length of filtered data.");
    auto t = Stream(Deflate(std::string(64, '\x01')), "FlateDecode",
                    {{"Predictor", 2}, {"Colors", 0x7FFFFFFF}, {"BitsPerComponent", 16}, {"Columns", 0x7FFFFFFF}});
    EXPECT_EQ(DecodeError(*t).text, "Illegal length of filtered data.");
}

TEST_F(Decode, InflateFailures) {
    std::string whole = Deflate(std::string(5000, 'q'));
    auto truncated = Stream(whole.substr(0, whole.size() / 2), "FlateDecode");
    Caught c = DecodeError(*truncated);
    // Checks only that the text starts with "inflate: "; what follows for cut-off data is left
    // open.
    EXPECT_EQ(c.text.rfind("inflate: ", 0), 0u) << c.text;
    EXPECT_EQ(c.code, 3400);
    // Empty input is not an empty result: it fails, with a text of its own.
    auto empty = Stream("", "FlateDecode");
    EXPECT_EQ(DecodeError(*empty).text, "inflate: ???\n");
}

TEST_F(Decode, InflatedOutputIsCapped) {
    std::string big(100000, 'z');
    auto s = Stream(Deflate(big), "FlateDecode");
    s->SetMaxDecodedLength(50000);
    Caught c = DecodeError(*s);
    // Exceeding the cap has its own code, 1005, and the part already inflated is not kept: the
    // length reads 0.
    EXPECT_EQ(c.code, 1005);
    EXPECT_EQ(s->GetDecodedLength(), 0u);
    // The same stream can be decoded again once the cap is raised. The cap is inclusive: exactly
    // 100000 bytes pass under a cap of 100000.
    s->SetMaxDecodedLength(100000);
    EXPECT_EQ(s->Decode(), 100000);

    // The default is shared by the whole process, so it is saved here and put back at the end. The
    // check between them is an EXPECT and not an ASSERT, because an ASSERT would return before the
    // default is restored.
    std::uint64_t saved = PDBStream::GetDefaultMaxDecodedLength();
    PDBStream::SetDefaultMaxDecodedLength(1000);
    auto t = Stream(Deflate(big), "FlateDecode");
    EXPECT_EQ(DecodeError(*t).code, 1005);
    PDBStream::SetDefaultMaxDecodedLength(saved);
}

TEST_F(Decode, ChunkHint) {
    auto s = Stream("", nullptr);
    // The chunk is a tenth of the hint, held between 4096 and 819200: 100000 gives 10000, and
    // 100000000 stops at the upper limit. Only the low 32 bits of the hint count, so 2^32 + 50000
    // gives 5000.
    const std::pair<std::uint64_t, int> cases[] = {
        {0, 4096}, {4096, 4096}, {100000, 10000}, {100000000, 819200}, {(1ull << 32) + 50000, 5000}};
    for (const auto& [size, chunk] : cases) {
        s->SetChunkHint(size);
        EXPECT_EQ(s->GetChunkSize(), chunk) << size;
    }
    std::string data(300000, 'k');
    auto big = Stream(Deflate(data), "FlateDecode");
    // The chunk size may change how the output is collected but not what it is.
    big->SetChunkHint(300000);
    EXPECT_EQ(big->Decode(), 300000);
    EXPECT_EQ(Decoded(*big), data);
}

TEST_F(Decode, DecodeParmsInAOneElementArray) {
    std::string raw = RandomBytes(40, 3);
    auto s = Stream(Deflate(PngEncode(raw, 4, 1, {2})), nullptr);
    auto* filters = new PDBArray(&doc);
    filters->Append(new PDBName(&doc, "FlateDecode"));
    s->GetDict()->SetValue("Filter", filters);
    auto* parms = new PDBDict(&doc);
    parms->SetValue("Predictor", new PDBInt(&doc, 12));
    parms->SetValue("Columns", new PDBInt(&doc, 4));
    auto* list = new PDBArray(&doc);
    list->Append(parms);
    s->GetDict()->SetValue("DecodeParms", list);
    s->Decode();
    EXPECT_EQ(Decoded(*s), raw);
}

TEST_F(Decode, Ascii85Table) {
    // Five characters make four bytes, and a last group of n characters makes n - 1, so "rr" gives
    // one byte. "z" stands for four zero bytes, and "zz!!" gives 4 + 4 + 1. White space is
    // skipped, the end mark may be missing, and what follows it is ignored.
    const std::pair<std::string, std::string> cases[] = {
        {"9jqo^~>", "Man "},
        {"9jqo^F*2M7/c~>", "Man sure."},
        {"9jq o^\n\rF*2M7 /c", "Man sure."},
        {"z~>", std::string(4, '\0')},
        {"zz!!~>", std::string(9, '\0')},
        {"s8W-!~>", "\xff\xff\xff\xff"},
        {"s8W*~>", "\xff\xff\xff"},
        {"rr~>", "\xff"},
        {"~>", ""},
        {"", ""},
        {"9jqo^~>garbage after the end", "Man "},
    };
    for (const auto& [data, decoded] : cases) {
        auto s = Stream(data, "ASCII85Decode");
        EXPECT_EQ(s->Decode(), static_cast<std::int64_t>(decoded.size())) << data;
        EXPECT_EQ(Decoded(*s), decoded) << data;
    }
    // "v" lies above the last digit "u", and "z" may not stand inside a group. "uuuuu" is 85^5 -
    // 1, more than 32 bits hold. "s8W-!" is exactly 2^32 - 1, so the short group "s8W-", filled up
    // with "u", goes over the limit too.
    const std::pair<const char*, const char*> errors[] = {
        {"9jqv^~>", "invalid ascii85 char"},
        {"9jzo^~>", "invalid ascii85 char"},
        {"9jqo^9~>", "ascii85 group of one character"},
        {"uuuuu~>", "ascii85 group out of range"},
        {"s8W-~>", "ascii85 group out of range"},
    };
    for (const auto& [data, message] : errors) {
        auto s = Stream(data, "ASCII85Decode");
        Caught c = DecodeError(*s);
        EXPECT_EQ(c.text, message) << data;
        EXPECT_EQ(c.code, 3400) << data;
    }
    // The zeros fill up the last random group, make two groups of zeros alone and leave one byte
    // over, so the round trip meets both "z" groups and a short end.
    std::string raw = RandomBytes(1001, 11) + std::string(12, '\0');
    auto s = Stream(lvtest::PdfFixtureBuilder::Ascii85(raw), "ASCII85Decode");
    s->Decode();
    EXPECT_EQ(Decoded(*s), raw);
}

TEST_F(Decode, RunLengthTable) {
    // A length byte n up to 127 copies the next n + 1 bytes, one above 128 repeats the next byte
    // 257 - n times (0xfe gives 3, 0x81 gives 128), and 128 ends the data. Input that stops early
    // gives what is there: "\x04" asks for 5 bytes and gets 2. The literals are split because a
    // hex escape would swallow a following "a" or "b".
    const std::pair<std::string, std::string> cases[] = {
        {std::string("\x02"
                     "abc"
                     "\x80",
                     5),
         "abc"},
        {std::string("\xfe"
                     "x"
                     "\x00"
                     "y"
                     "\x80",
                     5),
         "xxxy"},
        {std::string("\x81"
                     "q"
                     "\x80",
                     3),
         std::string(128, 'q')},
        {std::string("\x00"
                     "a"
                     "\x80"
                     "\x00"
                     "b",
                     5),
         "a"},
        {std::string("\x04"
                     "ab",
                     3),
         "ab"},
        {std::string("\xfd", 1), ""},
        {"", ""},
    };
    for (const auto& [data, decoded] : cases) {
        auto s = Stream(data, "RunLengthDecode");
        EXPECT_EQ(s->Decode(), static_cast<std::int64_t>(decoded.size()));
        EXPECT_EQ(Decoded(*s), decoded);
    }
    // The 300 equal bytes are more than the 128 one run can hold, so they need several runs, and
    // the random part needs several copies.
    std::string raw = RandomBytes(700, 5) + std::string(300, 'r') + "tail";
    auto s = Stream(lvtest::PdfFixtureBuilder::RunLength(raw), "RunLengthDecode");
    s->Decode();
    EXPECT_EQ(Decoded(*s), raw);
}

TEST_F(Decode, LzwTheReferenceExampleAndBothCodeWidthRules) {
    // The codes 256 45 258 258 65 259 66 257 in 9 bits.
    auto example = Stream(std::string("\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", 9), "LZWDecode");
    example->Decode();
    EXPECT_EQ(Decoded(*example), "-----A---B");
    // Long enough for every code width and a full table; repeats make long codes.
    std::string raw;
    // The seed takes only three values, so the same 700 random bytes come back again and again
    // between growing runs of "k".
    for (int i = 0; i < 40; ++i)
        raw += RandomBytes(700, static_cast<unsigned>(i % 3)) + std::string(static_cast<std::size_t>(i * 7), 'k');
    for (int early : {0, 1}) {
        auto s = Stream(lvtest::PdfFixtureBuilder::Lzw(raw, early), "LZWDecode", {{"EarlyChange", early}});
        EXPECT_EQ(s->Decode(), static_cast<std::int64_t>(raw.size())) << "EarlyChange " << early;
        EXPECT_EQ(Decoded(*s), raw) << "EarlyChange " << early;
        // The data is written with one rule and read with the other. That may fail or give wrong
        // bytes, and either will do; a code of 0 means that nothing was thrown.
        auto other = Stream(lvtest::PdfFixtureBuilder::Lzw(raw, early), "LZWDecode", {{"EarlyChange", 1 - early}});
        Caught c = CatchKeldor([&] { other->Decode(); });
        EXPECT_TRUE(c.code != 0 || Decoded(*other) != raw) << "the other width rule reads other bytes";
    }
    // After the clear and one literal the next free code is 258, so 511 names nothing.
    auto bad = Stream(std::string("\x80\x0b\x7f\xf0", 4), "LZWDecode"); // 256 45 511
    EXPECT_EQ(DecodeError(*bad).text, "invalid LZW code");
    std::string rows = RandomBytes(40, 9);
    // The predictors apply after LZW just as they do after Flate.
    auto predicted = Stream(lvtest::PdfFixtureBuilder::Lzw(PngEncode(rows, 4, 1, {2})), "LZWDecode",
                            {{"Predictor", 12}, {"Columns", 4}});
    predicted->Decode();
    EXPECT_EQ(Decoded(*predicted), rows);
}

TEST_F(Decode, ChainsWithTheirParametersInOrder) {
    std::string rows = RandomBytes(60, 4);
    // Filters are undone in the order of the array, so the data is encoded the other way round:
    // rows predicted first, then deflated, then written as ASCII85.
    auto chain = Stream(lvtest::PdfFixtureBuilder::Ascii85(Deflate(PngEncode(rows, 5, 1, {1, 2}))), nullptr);
    auto* filters = new PDBArray(&doc);
    filters->Append(new PDBName(&doc, "ASCII85Decode"));
    filters->Append(new PDBName(&doc, "FlateDecode"));
    chain->GetDict()->SetValue("Filter", filters);
    auto* list = new PDBArray(&doc);
    // The parameter list runs parallel to the filters: null for ASCII85Decode, the dictionary for
    // FlateDecode.
    list->Append(new PDBNull(&doc));
    auto* parms = new PDBDict(&doc);
    parms->SetValue("Predictor", new PDBInt(&doc, 12));
    parms->SetValue("Columns", new PDBInt(&doc, 5));
    list->Append(parms);
    chain->GetDict()->SetValue("DecodeParms", list);
    EXPECT_EQ(chain->Decode(), 60);
    EXPECT_EQ(Decoded(*chain), rows);
    // The predictor is found in the second entry, although the first is null.
    EXPECT_EQ(chain->GetPredictor(), 12);

    const std::string text = "BT /F1 12 Tf (three filters) Tj ET";
    const std::string packed = Deflate(lvtest::PdfFixtureBuilder::RunLength(text));
    const std::string hex = lvhex::Encode(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size());
    auto three = Stream(hex + ">", nullptr);
    auto* names = new PDBArray(&doc);
    for (const char* n : {"ASCIIHexDecode", "FlateDecode", "RunLengthDecode"})
        names->Append(new PDBName(&doc, n));
    three->GetDict()->SetValue("Filter", names);
    three->Decode();
    EXPECT_EQ(Decoded(*three), text);
}

TEST_F(Decode, EveryFilterKeepsUnderTheCap) {
    const std::string big(100000, 'z');
    const std::pair<const char*, std::string> cases[] = {
        {"FlateDecode", Deflate(big)},
        {"LZWDecode", lvtest::PdfFixtureBuilder::Lzw(big)},
        {"RunLengthDecode", lvtest::PdfFixtureBuilder::RunLength(big)},
        {"ASCII85Decode", lvtest::PdfFixtureBuilder::Ascii85(big)},
    };
    for (const auto& [filter, data] : cases) {
        auto s = Stream(data, filter);
        s->SetMaxDecodedLength(50000);
        Caught c = DecodeError(*s);
        EXPECT_EQ(c.code, 1005) << filter;
        EXPECT_EQ(s->GetDecodedLength(), 0u) << filter;
        // The refused stream decodes under a cap of exactly its size, so the failure left nothing
        // behind that stops a second try.
        s->SetMaxDecodedLength(100000);
        EXPECT_EQ(s->Decode(), 100000) << filter;
    }
    // A small stage before a large one: the cap holds for the stage that grows.
    auto chain = Stream(lvtest::PdfFixtureBuilder::Ascii85(Deflate(big)), nullptr);
    auto* filters = new PDBArray(&doc);
    filters->Append(new PDBName(&doc, "ASCII85Decode"));
    filters->Append(new PDBName(&doc, "FlateDecode"));
    chain->GetDict()->SetValue("Filter", filters);
    // The ASCII85 stage gives only the small deflated data and stays below the cap; the Flate
    // stage after it is the one that exceeds it.
    chain->SetMaxDecodedLength(50000);
    EXPECT_EQ(DecodeError(*chain).code, 1005);
}

// Hostile data through each filter and a chain of them: a result or a KELDORException, never a
// crash (the suites run with the address sanitizer).
TEST_F(Decode, RandomDataThroughEveryFilterEndsInAResultOrAnError) {
    std::mt19937 rng(2024);
    for (const char* filter : {"ASCIIHexDecode", "ASCII85Decode", "RunLengthDecode", "LZWDecode", "FlateDecode"}) {
        for (int round = 0; round < 300; ++round) {
            std::string data = RandomBytes(rng() % 300, static_cast<unsigned>(rng()));
            // Half the rounds a valid encoding with a few bytes changed, so that decoding runs deep.
            const std::string name = filter;
            // Purely random bytes tend to be refused near the start, which is why the other rounds
            // begin from a valid encoding.
            if (round % 2 == 0) {
                const std::string plain =
                    RandomBytes(rng() % 2000, static_cast<unsigned>(rng())) + std::string(500, 'r');
                data = name == "ASCII85Decode"     ? lvtest::PdfFixtureBuilder::Ascii85(plain)
                       : name == "RunLengthDecode" ? lvtest::PdfFixtureBuilder::RunLength(plain)
                       : name == "LZWDecode"       ? lvtest::PdfFixtureBuilder::Lzw(plain)
                       : name == "FlateDecode"
                           ? Deflate(plain)
                           : lvhex::Encode(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
                for (int k = 0; k < 3 && !data.empty(); ++k)
                    data[rng() % data.size()] = static_cast<char>(rng());
            }
            // /EarlyChange is set for all the filters, though it is a parameter of LZWDecode.
            auto s = Stream(data, filter, {{"EarlyChange", static_cast<int>(rng() % 2)}});
            // Damaged data can ask for far more output than its size suggests; the cap of 1 MiB
            // bounds the memory and time of a round.
            s->SetMaxDecodedLength(1 << 20);
            // Only KELDORException is caught, so an exception of another type still fails the
            // test.
            try {
                s->Decode();
            } catch (const KELDORException&) {
            }
        }
    }
    SUCCEED();
}

TEST(BitFields, BigEndianAcrossBytes) {
    std::uint8_t bytes[3] = {};
    // Bits are counted from the top of the first byte. The field's first two bits, 11, end byte 0
    // as 0x03, and the other three, 101, start byte 1 as 0xA0. The TIFF tests build both input and
    // expected output with this function, so its bit order is pinned here with fixed bytes.
    WriteBitField(bytes, 6, 5, 0x1D); // 11101 over bits 6..10
    EXPECT_EQ(bytes[0], 0x03);
    EXPECT_EQ(bytes[1], 0xA0);
    EXPECT_EQ(ReadBitField(bytes, 6, 5), 0x1Du);
    EXPECT_EQ(ReadBitField(bytes, 0, 16), 0x03A0u);
}

} // namespace

namespace {

// A stream whose keys and filter names are spelled with escapes is read and decoded as readers do.
TEST(EscapedStreamNames, LengthFiltersAndParametersAreFoundDecoded) {
    // Writes /Length itself with an escape, #65 being "e", and takes its value from the data, so
    // all the cases need escaped keys to be decoded.
    const auto object = [](const std::string& entries, const std::string& data) {
        return "<<" + entries + "/L#65ngth " + std::to_string(data.size()) + ">>stream\n" + data + "\nendstream\n";
    };
    const std::string packed = Deflate("drawn text");
    const std::string hexOfPacked =
        lvhex::Encode(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size()) + ">";
    // In the second case an unnoticed /DecodeParms would leave the difference in place and give
    // "A" and a byte 1, so "AB" shows that the predictor and the columns were both found.
    const std::pair<std::string, std::string> cases[] = {
        {object("/F#69lter[/ASCII#48exDecode/Fl#61teDecode]", hexOfPacked), "drawn text"},
        // A horizontal difference predictor: found, "A" and 1 give "AB".
        {object("/Filter/FlateD#65code/D#65codeParms<</Pr#65dictor 2/C#6Flumns 2>>", Deflate("A\x01")), "AB"},
    };
    for (const auto& [text, decoded] : cases)
        for (PDFEngineProfile p : {PDFEngineProfile::PlugIn, PDFEngineProfile::Library})
            for (bool tokens : {false, true}) {
                PdfTestDocument doc(tokens ? "" : text, p);
                ValuePtr v = tokens ? ReadTokens(doc, text) : ReadAt(doc);
                ASSERT_TRUE(v);
                // Must hold before the cast below: a value of another type would be used as a
                // stream.
                ASSERT_EQ(v->GetType(), PDBTypeStream) << text;
                auto* s = static_cast<PDBStream*>(v.get());
                EXPECT_EQ(s->Decode(), static_cast<std::int64_t>(decoded.size())) << text;
                EXPECT_EQ(Decoded(*s), decoded) << text << " tokens " << tokens;
            }
}

} // namespace
