/*
 * Supplies bytes to a reader either from memory or from the document's file, behind one interface.
 * The base class answers as an empty input, and the two subclasses replace what they support. The
 * memory input keeps a position and checks it against the length, while the file input holds no
 * position of its own and passes each call to the PDFile of its context.
 */
#include "RandomInput.h"

#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "PDFile.h"

#include <new>

RandomInput::~RandomInput() = default;
std::int64_t RandomInput::Tell() { return 0; }
std::uint8_t RandomInput::Peek() { return 0; }
void RandomInput::Advance() {}
// Steps byte by byte, so a subclass that only overrides Advance still skips correctly; both
// subclasses here replace it with one jump.
void RandomInput::Skip(std::size_t n) {
    for (; n > 0; --n)
        Advance();
}
const std::uint8_t* RandomInput::GetData() { return nullptr; }
std::int64_t RandomInput::GetBufferLength() { return 0; }
bool RandomInput::AtEnd() { return true; }
bool RandomInput::IsEOF() { return true; }
std::size_t RandomInput::GetAvailable() { return 0; }

BufferRandomInput::BufferRandomInput(const void* data, std::size_t length) {
    // A failed allocation leaves as the engine's own out-of-memory error, not as std::bad_alloc.
    try {
        m_copy.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
    } catch (const std::bad_alloc&) {
        pdfengine::ThrowNoMemory();
    }
    m_data = m_copy.data();
    m_length = m_copy.size();
}

BufferRandomInput::BufferRandomInput(const void* data, std::size_t length, Borrowed)
    : m_data(static_cast<const std::uint8_t*>(data)), m_length(length) {}

BufferRandomInput::~BufferRandomInput() = default;

void BufferRandomInput::AdvancePastEnd() { pdfengine::ThrowPdf("Data pointer is Length over."); }

void BufferRandomInput::Skip(std::size_t n) {
    if (n > GetAvailable()) pdfengine::ThrowPdf("Data pointer is Length over.");
    m_position += static_cast<std::int64_t>(n);
}

// The origin is ignored: offset counts from the start. The length itself is allowed and means the
// end.
void BufferRandomInput::Seek(std::int64_t offset, int) {
    if (offset < 0 || offset > static_cast<std::int64_t>(m_length))
        pdfengine::ThrowPdf("Could not read from over EOF.");
    m_position = offset;
}

// Origin 0 counts from the start, 1 from the position, 2 from the end. With length 100 and
// position 40, offset 10 from origin 1 starts at 50, where size 50 fits and 51 throws.
void BufferRandomInput::LoadWindow(std::size_t size, std::int64_t offset, int origin) {
    std::int64_t length = static_cast<std::int64_t>(m_length);
    std::int64_t start;
    switch (origin) {
    case 0:
        start = offset;
        break;
    case 1:
        start = offset + m_position;
        break;
    case 2:
        start = offset + length;
        break;
    default:
        start = 0;
        break;
    }
    // start is checked first, so length - start cannot be negative when it is cast to unsigned.
    // The position moves only after all checks pass.
    if (start < 0 || start > length || size > static_cast<std::uint64_t>(length - start))
        pdfengine::ThrowPdf("Could not read from over EOF.");
    m_position = start;
}

const std::uint8_t* BufferRandomInput::GetData() { return m_data + m_position; }

std::size_t BufferRandomInput::GetAvailable() { return AtEnd() ? 0 : m_length - static_cast<std::size_t>(m_position); }

ContextRandomInput::ContextRandomInput(PDFContext* context) : m_context(context) {
    // Checked only here: later calls use GetFile without a test, so the context must keep its
    // file.
    if (context == nullptr || context->GetFile() == nullptr) pdfengine::ThrowPdf("cant initialize ContextRandomInput.");
}

ContextRandomInput::~ContextRandomInput() = default;

std::int64_t ContextRandomInput::Tell() { return m_context->GetFile()->Tell(); }
std::uint8_t ContextRandomInput::Peek() { return m_context->GetFile()->Peek(); }
void ContextRandomInput::Advance() { m_context->GetFile()->Advance(1); }
void ContextRandomInput::Skip(std::size_t n) { m_context->GetFile()->Advance(n); }
void ContextRandomInput::Seek(std::int64_t offset, int origin) { m_context->GetFile()->Seek(offset, origin); }

void ContextRandomInput::LoadWindow(std::size_t size, std::int64_t offset, int origin) {
    m_context->GetFile()->Fill(size, offset, origin);
}

const std::uint8_t* ContextRandomInput::GetData() {
    PDFile* file = m_context->GetFile();
    if (file->Remaining() == 0) file->Peek(); // loads the window the cursor stands before
    return file->GetCursor()->GetData();
}

bool ContextRandomInput::AtEnd() { return m_context->GetFile()->IsEOF(); }
bool ContextRandomInput::IsEOF() { return m_context->GetFile()->IsEOF(); }

std::size_t ContextRandomInput::GetAvailable() {
    PDFile* file = m_context->GetFile();
    if (file->Remaining() == 0) file->Peek();
    return file->Remaining();
}

void ContextRandomInput::ReturnTo(std::int64_t position) {
    PDFile* file = m_context->GetFile();
    // With a header offset of 8, a position of 108 from Tell becomes offset 100, to which Seek
    // adds the 8 again.
    file->Seek(position - file->GetHeaderOffset(), 0);
}
