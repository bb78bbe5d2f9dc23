// A stream: its dictionary (owned; the stream is its holder), the raw data as read (already
// decrypted) and, after Decode, the decoded data.
//
// Invariant: the dictionary's Length equals the raw length after every SetData. Decoding runs the
// /Filter chain (a name or an array) with the /DecodeParms that go with it (a dictionary, or an array
// of one entry per filter): ASCIIHexDecode, ASCII85Decode, RunLengthDecode, and LZWDecode and
// FlateDecode with the TIFF and PNG predictors. Other filters, an empty chain and one parameter
// dictionary for several filters raise "unsupported stm filter" (kErrUnsupportedStmFilter [3403])
// before anything is decoded. Each filter's output is capped (see SetMaxDecodedLength); past the cap
// KELDORPDFNoMemoryException (kErrNoMemory [1005]) is raised.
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
    // What Decode refuses before it decodes a byte: a filter (or a chain's shape) the engine does
    // not decode, as kErrUnsupportedStmFilter.
    void CheckFilters() const;
    void FreeDecoded();
    const std::uint8_t* GetDecodedData() const { return m_decoded.data(); }
    std::uint64_t GetDecodedLength() const { return m_decoded.size(); }
    // The inflate chunk becomes 4096 for size <= 4096, else size / 10 but at most 819200.
    void SetChunkHint(std::uint64_t size);
    int GetChunkSize() const { return m_chunkSize; }
    std::size_t DecodeAsciiHex(std::uint8_t* out, std::size_t capacity) const;
    // FlateDecode alone over the raw data (with the first parameters), and inflating alone.
    std::int64_t DecodeFlate();
    std::int64_t Inflate();

    // The parameters of the last filter decoded that takes a predictor.
    int GetPredictor() const { return m_predictor; }
    int GetColors() const { return m_colors; }
    int GetBitsPerComponent() const { return m_bitsPerComponent; }
    int GetColumns() const { return m_columns; }

    // Cap on decoded bytes for this stream; 0 takes the process-wide default.
    void SetMaxDecodedLength(std::uint64_t limit) { m_maxDecoded = limit; }
    static void SetDefaultMaxDecodedLength(std::uint64_t limit);
    static std::uint64_t GetDefaultMaxDecodedLength();

private:
    void ReadDecodeParms(const PDBDict* parms);
    // The predictor stage of LZWDecode and FlateDecode; the parameters are checked even without one.
    void Unpredict(std::vector<std::uint8_t>& data, const PDBDict* parms);
    void InflateInto(std::vector<std::uint8_t>& out, const std::uint8_t* input, std::uint64_t length,
                     std::uint64_t limit) const;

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
// The simple filters over a whole input. Malformed data raises KELDORPDFException with the
// filter's message; output past limit raises KELDORPDFNoMemoryException.
// ASCIIHexDecode: white-space is skipped, ">" ends the data, a lone last digit counts as followed by
// 0; at most capacity bytes are written; answers the count. "invalid hex char" for anything else.
std::size_t AsciiHexDecode(const std::uint8_t* data, std::size_t length, std::uint8_t* out, std::size_t capacity);
// ASCII85Decode: white-space is skipped, "~" ends the data (the end may be missing), "z" stands for
// four zero bytes between groups; a last group of 2 to 4 characters gives 1 to 3 bytes.
void Ascii85Decode(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length, std::uint64_t limit);
// RunLengthDecode: up to the end-of-data byte 128 or the end of the input.
void RunLengthDecode(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length, std::uint64_t limit);
// LZWDecode with codes of 9 to 12 bits; earlyChange 1 (the default) widens the codes one code early.
void LzwDecode(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length, int earlyChange,
               std::uint64_t limit);
// Big-endian bit fields (fields may span bytes); bitCount at most 32.
std::uint32_t ReadBitField(const std::uint8_t* bytes, std::uint64_t bitOffset, int bitCount);
void WriteBitField(std::uint8_t* bytes, std::uint64_t bitOffset, int bitCount, std::uint32_t value);

// True when the stream dictionary's Filter names no Crypt filter (its data may then be decrypted
// and encrypted with the document's stream filter). A null dictionary raises
// "stream dic was not set."; an empty Filter array or a non-name raises "unsupported stm filter".
bool HasNoCryptFilter(const PDBDict* dictionary);

#endif
