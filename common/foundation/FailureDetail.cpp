#include "FailureDetail.h"

#include "LVResultCodes.h"

#include <cstring>
#include <new>

namespace lv {
namespace {

constexpr int kNullArgument = 1006; // as both libraries answer a null pointer

// Per thread, as helper threads may call a library's exports. A plain buffer: a thread-local object
// with a destructor would keep the library from ever being unloaded.
struct DetailText {
    char text[1024];
    std::size_t length;
};

DetailText& Detail() {
    thread_local DetailText detail{};
    return detail;
}

void SetDetail(const char* text, std::size_t length) {
    DetailText& d = Detail();
    if (length >= sizeof d.text) length = sizeof d.text - 1; // a detail is a line, not a report
    std::memcpy(d.text, text, length);
    d.text[length] = '\0';
    d.length = length;
}

int& Depth() {
    thread_local int depth = 0;
    return depth;
}

} // namespace

void NoteFailureDetail(const std::string& text) {
    if (!text.empty()) SetDetail(text.data(), text.size());
}

void NoteExceptionDetail(const KELDORException& e) {
    if (Detail().length != 0) return;
    const auto* pdf = dynamic_cast<const KELDORPDFException*>(&e);
    if (pdf == nullptr) return;
    const std::string& text = pdf->m_detailText.empty() ? pdf->GetText() : pdf->m_detailText;
    std::size_t length = text.size();
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '.' || text[length - 1] == ' '))
        --length;
    if (length > 0) SetDetail(text.data(), length);
}

std::string FailureDetail() {
    try {
        return std::string(Detail().text, Detail().length);
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

void ClearFailureDetail() { SetDetail("", 0); }

int CopyFailureDetail(char* text, std::uint32_t* length) {
    if (text == nullptr || length == nullptr) return kNullArgument;
    const DetailText& detail = Detail();
    const std::uint32_t capacity = *length;
    *length = static_cast<std::uint32_t>(detail.length);
    if (detail.length >= capacity) return kErrBufferTooSmall;
    std::memcpy(text, detail.text, detail.length + 1);
    return kOk;
}

ExportDepth::ExportDepth() : m_outermost(Depth()++ == 0) {
    if (!m_outermost) return;
    // The earlier detail waits aside (a short copy; none when memory is short) and the call starts
    // with none.
    try {
        m_earlier.assign(Detail().text, Detail().length);
    } catch (const std::bad_alloc&) {
        m_earlier.clear();
    }
    SetDetail("", 0);
}

ExportDepth::~ExportDepth() {
    --Depth();
    if (m_outermost && !m_failed && Detail().length == 0) SetDetail(m_earlier.data(), m_earlier.size());
}

int ExportDepth::Result(int result) {
    m_failed = result != kOk;
    return result;
}

} // namespace lv
