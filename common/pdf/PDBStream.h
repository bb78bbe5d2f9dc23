// A stream: its dictionary (owned; the stream is its holder), the raw data as read (already
// decrypted) and, after Decode, the decoded data.
//
// Invariant: the dictionary's Length equals the raw length after every SetData. Decoding supports
// one filter at most (none, ASCIIHexDecode, FlateDecode with the TIFF and PNG predictors); chains and
// other filters raise "unsupported stm filter" (kErrUnsupportedStmFilter [3403]). Inflated output is
// capped (see SetMaxDecodedLength); past the cap KELDORPDFNoMemoryException (kErrNoMemory [1005]) is
// raised.
#ifndef COMMON_PDF_PDBSTREAM_H
#define COMMON_PDF_PDBSTREAM_H

#include "PDBaseObj.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class PDBDict;

class PDBStream : public PDBaseObjCore {
public:
    // Takes dictionary (which may be null only while the stream is being built).
    PDBStream(PDDocExBase* document, PDBDict* dictionary, const void* data, std::size_t length);
    ~PDBStream() override;

    PDBStream* Clone() const override;
    PDBObjectType GetType() const override { return PDBTypeStream; }
    void WriteBody(CArchive& archive, bool leadingSpace) override;

    PDBDict* GetDict() const { return m_dict; }
    // Replaces the raw data and sets Length; KELDORPDFNoMemoryException keeps the old data.
    void SetData(const void* data, std::size_t length);
    const std::uint8_t* GetRawData() const { return m_raw.get(); }
    std::uint64_t GetRawLength() const { return m_rawLength; }
    std::uint64_t GetDataOffset() const { return m_dataOffset; }
    void SetDataOffset(std::uint64_t offset) { m_dataOffset = offset; }
    bool IsMetadata() const { return m_isMetadata; }
    bool IsXRef() const { return m_isXRef; }
    // The Resources dictionary; with create, an empty one is stored when it is missing.
    PDBDict* GetResources(bool create);

    // Decoding. The decoded data stay in the stream until the next Decode or FreeDecoded.
    std::int64_t Decode();
    void FreeDecoded();
    const std::uint8_t* GetDecodedData() const { return m_decoded.data(); }
    std::uint64_t GetDecodedLength() const { return m_decoded.size(); }
    // The inflate chunk becomes 4096 for size <= 4096, else size / 10 but at most 819200.
    void SetChunkHint(std::uint64_t size);
    int GetChunkSize() const { return m_chunkSize; }
    std::size_t DecodeAsciiHex(std::uint8_t* out, std::size_t capacity) const;
    std::int64_t DecodeFlate();
    std::int64_t Inflate();

    int GetPredictor() const { return m_predictor; }
    int GetColors() const { return m_colors; }
    int GetBitsPerComponent() const { return m_bitsPerComponent; }
    int GetColumns() const { return m_columns; }

    // Cap on decoded bytes for this stream; 0 takes the process-wide default.
    void SetMaxDecodedLength(std::uint64_t limit) { m_maxDecoded = limit; }
    static void SetDefaultMaxDecodedLength(std::uint64_t limit);
    static std::uint64_t GetDefaultMaxDecodedLength();

private:
    void ReadDecodeParms();

    PDBDict* m_dict;
    std::unique_ptr<std::uint8_t[]> m_raw;
    std::uint64_t m_rawLength = 0;
    std::vector<std::uint8_t> m_decoded;
    std::uint64_t m_dataOffset = 0;
    int m_predictor = 1;
    int m_colors = 1;
    int m_bitsPerComponent = 8;
    int m_columns = 1;
    bool m_isMetadata = false;
    bool m_isXRef = false;
    int m_chunkSize = 4096;
    std::uint64_t m_maxDecoded = 0;
};

// The predictor stages of FlateDecode, exposed for testing and for other decoders.
// Each raises "Illegal length of filtered data." when the data is not whole rows.
void PngUnpredict(std::vector<std::uint8_t>& rows, const std::vector<std::uint8_t>& data, int colors,
                  int bitsPerComponent, int columns);
void TiffUnpredict(std::vector<std::uint8_t>& rows, const std::vector<std::uint8_t>& data, int colors,
                   int bitsPerComponent, int columns);
// Big-endian bit fields (fields may span bytes); bitCount at most 32.
std::uint32_t ReadBitField(const std::uint8_t* bytes, std::uint64_t bitOffset, int bitCount);
void WriteBitField(std::uint8_t* bytes, std::uint64_t bitOffset, int bitCount, std::uint32_t value);

// True when the stream dictionary's Filter names no Crypt filter (its data may then be decrypted
// and encrypted with the document's stream filter). A null dictionary raises
// "stream dic was not set."; an empty Filter array or a non-name raises "unsupported stm filter".
bool HasNoCryptFilter(const PDBDict* dictionary);

#endif
