// Byte sources of the token reader (PDFTokenizer).
//
// BufferRandomInput reads a private copy of a memory buffer (the first bytes of a document), or the
// caller's buffer itself when it is borrowed (an object stream's decoded data, which the caller
// keeps while it reads: copying it for each object made reading a stream's objects quadratic);
// positions are offsets into the bytes. ContextRandomInput reads the
// document's PDFile through its lexer context; it reports absolute file positions but takes origin-0
// offsets counted from the header offset. A reader that remembered a position from Tell returns to
// it with ReturnTo, which applies that rule.
//
// AtEnd is true when no byte is left: at the end of the buffer, or at the end of the file for the
// file-backed input (which reloads windows as it goes). Advance past the end of a buffer raises
// "Data pointer is Length over."; loading a window that the buffer does not hold raises
// "Could not read from over EOF." (KELDORPDFException, kErrPdfSyntax [3400]).
#ifndef COMMON_PDF_RANDOMINPUT_H
#define COMMON_PDF_RANDOMINPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

class PDFContext;

class RandomInput {
public:
    virtual ~RandomInput();
    virtual std::int64_t Tell();
    virtual std::uint8_t Peek();
    virtual void Advance();
    // Advances over n bytes that GetAvailable counted.
    virtual void Skip(std::size_t n);
    virtual void Seek(std::int64_t offset, int origin) = 0;
    // Positions at the window's start and makes size bytes available there.
    virtual void LoadWindow(std::size_t size, std::int64_t offset, int origin) = 0;
    virtual const std::uint8_t* GetData();
    // Length of a memory input; 0 for the file-backed input.
    virtual std::int64_t GetBufferLength();
    virtual bool AtEnd();
    virtual bool IsEOF();
    // Bytes readable at GetData without another load.
    virtual std::size_t GetAvailable();
    // Returns to a position that Tell answered earlier.
    virtual void ReturnTo(std::int64_t position) = 0;
    virtual bool IsMemory() const { return false; }
};

// Final: a reader that holds a BufferRandomInput calls it without a virtual call.
class BufferRandomInput final : public RandomInput {
public:
    BufferRandomInput(const void* data, std::size_t length);
    struct Borrowed {};
    // Reads data in place: it must outlive the input and stay unchanged.
    BufferRandomInput(const void* data, std::size_t length, Borrowed);
    ~BufferRandomInput() override;

    std::int64_t Tell() override { return m_position; }
    std::uint8_t Peek() override {
        return m_position >= static_cast<std::int64_t>(m_length) || m_position < 0
                   ? 0
                   : m_data[static_cast<std::size_t>(m_position)];
    }
    void Advance() override {
        if (m_position >= static_cast<std::int64_t>(m_length)) AdvancePastEnd();
        ++m_position;
    }
    void Skip(std::size_t n) override;
    // "Could not read from over EOF." for a position outside the buffer.
    void Seek(std::int64_t offset, int origin) override;
    void LoadWindow(std::size_t size, std::int64_t offset, int origin) override;
    const std::uint8_t* GetData() override;
    std::int64_t GetBufferLength() override { return static_cast<std::int64_t>(m_length); }
    bool AtEnd() override { return m_position >= static_cast<std::int64_t>(m_length); }
    bool IsEOF() override { return AtEnd(); }
    std::size_t GetAvailable() override;
    void ReturnTo(std::int64_t position) override { Seek(position, 0); }
    bool IsMemory() const override { return true; }
    // For the tokenizer's hot path: the position without a virtual call, and back to one it had.
    std::int64_t Position() const { return m_position; }
    void SetPosition(std::int64_t position) { m_position = position; }
    const std::uint8_t* Bytes() const { return m_data; }
    std::size_t Length() const { return m_length; }

private:
    [[noreturn]] static void AdvancePastEnd();

    std::vector<std::uint8_t> m_copy; // empty when borrowed
    const std::uint8_t* m_data = nullptr;
    std::size_t m_length = 0;
    std::int64_t m_position = 0;
};

class ContextRandomInput : public RandomInput {
public:
    explicit ContextRandomInput(PDFContext* context);
    ~ContextRandomInput() override;

    std::int64_t Tell() override;
    std::uint8_t Peek() override;
    void Advance() override;
    void Skip(std::size_t n) override;
    void Seek(std::int64_t offset, int origin) override;
    void LoadWindow(std::size_t size, std::int64_t offset, int origin) override;
    const std::uint8_t* GetData() override;
    std::int64_t GetBufferLength() override { return 0; }
    bool AtEnd() override;
    bool IsEOF() override;
    std::size_t GetAvailable() override;
    void ReturnTo(std::int64_t position) override;

private:
    PDFContext* m_context;
};

#endif
