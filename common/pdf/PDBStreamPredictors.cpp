// The predictor stages of FlateDecode (PNG predictors 10 to 15, TIFF predictor 2). Row sizes are
// computed wide enough that no parameter combination can overflow.
#include "PDBStream.h"
#include "PDFEngineUtil.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Bytes per row, or 0 when the row would be longer than limit (no data can then be whole rows).
std::uint64_t RowLength(int colors, int bitsPerComponent, int columns, std::uint64_t limit) {
    // Three 32-bit factors need at most 96 bits, so the product cannot wrap in 128. Negative
    // parameters turn into huge unsigned values and a zero parameter gives zero bytes, so for
    // those the caller's test for 0 does the work of separate range checks.
    unsigned __int128 bits = static_cast<unsigned __int128>(static_cast<unsigned>(colors)) *
                             static_cast<unsigned>(bitsPerComponent) * static_cast<unsigned>(columns);
    // Rows are rounded up to whole bytes: 3 colors of 1 bit in 3 columns are 9 bits, hence 2
    // bytes.
    unsigned __int128 bytes = (bits + 7) / 8;
    if (bytes > limit) return 0;
    return static_cast<std::uint64_t>(bytes);
}

// Picks the neighbour nearest to left + up - corner. The order of the tests settles ties (left,
// then up, then corner) and must match the encoder's. With left 10, up 20 and corner 10 the
// estimate is 20, the distances are 10, 0 and 10, and up is taken.
int Paeth(int left, int up, int corner) {
    int estimate = left + up - corner;
    int pa = std::abs(estimate - left);
    int pb = std::abs(estimate - up);
    int pc = std::abs(estimate - corner);
    if (pa <= pb && pa <= pc) return left;
    if (pb <= pc) return up;
    return corner;
}

} // namespace

// Undoes PNG filtering row by row. The tag byte in front of each row selects the method, so rows
// of one stream may differ; the output has the tags removed.
void PngUnpredict(std::vector<std::uint8_t>& rows, const std::vector<std::uint8_t>& data, int colors,
                  int bitsPerComponent, int columns) {
    rows.clear();
    if (data.empty()) return;
    std::uint64_t rowLength = RowLength(colors, bitsPerComponent, columns, data.size());
    // One tag byte precedes each row. With 3-byte rows, 8 bytes of data are 2 rows and give 6
    // bytes, while 7 bytes are refused.
    std::uint64_t stride = rowLength + 1;
    if (rowLength == 0 || data.size() % stride != 0) pdfengine::ThrowPdf("Illegal length of filtered data.");
    // The distance back to the matching byte of the pixel on the left: 3 for three 8-bit colors, 1
    // for one 4-bit color, since smaller pixels are filtered by whole bytes.
    std::uint64_t pixelBytes = RowLength(colors, bitsPerComponent, 1, data.size());
    if (pixelBytes == 0) pixelBytes = 1;
    std::uint64_t count = data.size() / stride;
    rows.resize(count * rowLength);
    // The first row's "above" is a row of zeros; the tag is read once per row, not per byte.
    std::vector<std::uint8_t> zeros(rowLength, 0);
    // The first lead bytes of a row have no left neighbour, which then counts as 0; separate loops
    // keep the index i - pixelBytes from reaching before the row.
    std::uint64_t lead = pixelBytes < rowLength ? pixelBytes : rowLength;
    for (std::uint64_t r = 0; r < count; ++r) {
        const std::uint8_t* src = data.data() + r * stride;
        int tag = *src++;
        std::uint8_t* dst = rows.data() + r * rowLength;
        // The row above is read from the output, already decoded, so rows must be done top to
        // bottom. The output got its full size beforehand, which keeps these pointers valid.
        const std::uint8_t* up = r > 0 ? dst - rowLength : zeros.data();
        switch (tag) {
        case 0:
            std::copy(src, src + rowLength, dst);
            break;
        case 1:
            // Later bytes add the decoded left byte, so the loop must run upwards. Sums wrap
            // modulo 256: 200 + 100 gives 44.
            std::copy(src, src + lead, dst);
            for (std::uint64_t i = lead; i < rowLength; ++i)
                dst[i] = static_cast<std::uint8_t>(src[i] + dst[i - pixelBytes]);
            break;
        case 2:
            for (std::uint64_t i = 0; i < rowLength; ++i)
                dst[i] = static_cast<std::uint8_t>(src[i] + up[i]);
            break;
        case 3:
            for (std::uint64_t i = 0; i < lead; ++i)
                dst[i] = static_cast<std::uint8_t>(src[i] + up[i] / 2);
            // The two neighbours are added as int before halving, so the carry survives: 200 and
            // 101 give 150.
            for (std::uint64_t i = lead; i < rowLength; ++i)
                dst[i] = static_cast<std::uint8_t>(src[i] + (dst[i - pixelBytes] + up[i]) / 2);
            break;
        case 4:
            // With left and corner both 0, Paeth would answer up, so it is added directly.
            for (std::uint64_t i = 0; i < lead; ++i)
                dst[i] = static_cast<std::uint8_t>(src[i] + up[i]);
            for (std::uint64_t i = lead; i < rowLength; ++i)
                dst[i] = static_cast<std::uint8_t>(src[i] + Paeth(dst[i - pixelBytes], up[i], up[i - pixelBytes]));
            break;
        default:
            // Rows already decoded are dropped, so the caller is not left with partial output.
            rows.clear();
            pdfengine::ThrowPdf("Invalid png predicter value.");
        }
    }
}

// Bit 0 is the top bit of the first byte. Four bits at offset 6 of the bytes 03 C0 take two bits
// from each byte and give 15.
std::uint32_t ReadBitField(const std::uint8_t* bytes, std::uint64_t bitOffset, int bitCount) {
    std::uint32_t value = 0;
    for (int i = 0; i < bitCount; ++i) {
        std::uint64_t bit = bitOffset + static_cast<std::uint64_t>(i);
        int b = (bytes[bit >> 3] >> (7 - static_cast<int>(bit & 7))) & 1;
        value = (value << 1) | static_cast<std::uint32_t>(b);
    }
    return value;
}

// Changes just the bits of the field, so neighbours sharing its bytes survive; bits of value above
// bitCount are ignored.
void WriteBitField(std::uint8_t* bytes, std::uint64_t bitOffset, int bitCount, std::uint32_t value) {
    for (int i = 0; i < bitCount; ++i) {
        std::uint64_t bit = bitOffset + static_cast<std::uint64_t>(i);
        int b = static_cast<int>((value >> (bitCount - 1 - i)) & 1u);
        std::uint8_t mask = static_cast<std::uint8_t>(1u << (7 - static_cast<int>(bit & 7)));
        if (b)
            bytes[bit >> 3] = static_cast<std::uint8_t>(bytes[bit >> 3] | mask);
        else
            bytes[bit >> 3] = static_cast<std::uint8_t>(bytes[bit >> 3] & ~mask);
    }
}

// TIFF rows carry no tag byte, so the output is as long as the input. Each component is stored as
// the difference from the same component of the pixel on the left.
void TiffUnpredict(std::vector<std::uint8_t>& rows, const std::vector<std::uint8_t>& data, int colors,
                   int bitsPerComponent, int columns) {
    rows.clear();
    if (data.empty()) return;
    std::uint64_t rowLength = RowLength(colors, bitsPerComponent, columns, data.size());
    if (rowLength == 0 || data.size() % rowLength != 0) pdfengine::ThrowPdf("Illegal length of filtered data.");
    // The sums are made in place on this copy, so each left neighbour is already final when it is
    // read.
    rows = data;
    std::uint64_t count = data.size() / rowLength;
    std::uint64_t components = static_cast<std::uint64_t>(colors) * static_cast<std::uint64_t>(columns);
    std::uint64_t bpc = static_cast<std::uint64_t>(bitsPerComponent);
    // Shifting a 32-bit one by 32 is undefined, hence the separate case for full-width components.
    std::uint32_t mask = bitsPerComponent >= 32 ? 0xFFFFFFFFu : ((1u << bitsPerComponent) - 1u);
    for (std::uint64_t r = 0; r < count; ++r) {
        std::uint8_t* row = rows.data() + r * rowLength;
        if (bitsPerComponent == 8) {
            // The first pixel of a row is stored as is, so the loop starts at the second: with 3
            // colors, row[3] adds row[0].
            for (std::uint64_t c = static_cast<std::uint64_t>(colors); c < components; ++c)
                row[c] = static_cast<std::uint8_t>(row[c] + row[c - static_cast<std::uint64_t>(colors)]);
            continue;
        }
        for (std::uint64_t c = static_cast<std::uint64_t>(colors); c < components; ++c) {
            std::uint64_t at = c * bpc;
            std::uint64_t leftAt = (c - static_cast<std::uint64_t>(colors)) * bpc;
            // Components of other sizes go through bit fields, and the mask drops the carry: 4-bit
            // values 9 and 10 add up to 19 and are stored as 3.
            std::uint32_t value = ReadBitField(row, at, bitsPerComponent) + ReadBitField(row, leftAt, bitsPerComponent);
            WriteBitField(row, at, bitsPerComponent, value & mask);
        }
    }
}
