/*
 * Raises the engine's exceptions, formats text and writes to archives. Both text writers end in
 * WriteBytes, which splits long output into pieces.
 */
#include "PDFEngineUtil.h"

#include "CArchive.h"
#include "CFile.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace pdfengine {

void ThrowPdf(const std::string& text) { throw KELDORPDFException(text); }

void ThrowKeldor(const std::string& text, int code) { throw KELDORException(text, code); }

void ThrowNoMemory() { throw KELDORPDFNoMemoryException(); }

std::string Format(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if (n < 0) return std::string();
    // The terminator needs a byte too: 255 characters still fit, 256 take the longer way.
    if (static_cast<std::size_t>(n) < sizeof(small)) return std::string(small, static_cast<std::size_t>(n));
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    // The first pass used up the argument list, so it is started again.
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

void WriteText(CArchive& archive, const char* text) {
    std::string s(text);
    WriteBytes(archive, s.data(), s.size());
}

void WriteText(CArchive& archive, const std::string& text) { WriteBytes(archive, text.data(), text.size()); }

void WriteBytes(CArchive& archive, const void* bytes, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (length > 0) {
        // Write gets its count as an unsigned: 0x50000000 bytes go out as 0x40000000 and then
        // 0x10000000.
        unsigned n = length > 0x40000000u ? 0x40000000u : static_cast<unsigned>(length);
        archive.Write(p, n);
        p += n;
        length -= n;
    }
}

std::uint64_t ArchivePosition(CArchive& archive) {
    // Bytes still buffered in the archive would be missing from the file's position.
    archive.Flush();
    return archive.GetFile()->GetPosition();
}

} // namespace pdfengine
