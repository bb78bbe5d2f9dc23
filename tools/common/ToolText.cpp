#include "ToolText.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace lvtool {
namespace {

// A conversion descriptor that is closed on every path.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
    ~Converter() {
        if (Ok()) ::iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Converts from *in on; false at a sequence that does not convert (*in then points at it).
    bool Run(char** in, std::size_t* inLeft, std::string& out) {
        char buffer[256];
        while (*inLeft > 0) {
            char* dst = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = ::iconv(m_cd, in, inLeft, &dst, &outLeft);
            out.append(buffer, sizeof buffer - outLeft);
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
        }
        return true;
    }

private:
    iconv_t m_cd;
};

// The length of the UTF-8 character at p (at most `left` bytes), 0 when the bytes there are no
// UTF-8.
std::size_t CharacterLength(const char* p, std::size_t left) {
    const auto first = static_cast<unsigned char>(*p);
    const std::size_t length = first < 0x80           ? 1
                               : (first >> 5) == 0x6  ? 2
                               : (first >> 4) == 0xE  ? 3
                               : (first >> 3) == 0x1E ? 4
                                                      : 0;
    if (length == 0 || length > left) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 0;
    return length;
}

} // namespace

std::string EscapedByte(unsigned char byte) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    return hex;
}

bool Utf8ToCp932(const std::string& utf8, std::string& cp932, std::string* offending) {
    cp932.clear();
    Converter there("CP932", "UTF-8"), back("UTF-8", "CP932");
    if (!there.Ok() || !back.Ok()) {
        if (offending != nullptr) *offending = "(no converter to code page 932)";
        return false;
    }
    // One character at a time, each read back: a character the code page holds only as another
    // (an em dash comes back as a horizontal bar) would be stored changed.
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = CharacterLength(utf8.data() + at, utf8.size() - at);
        if (length == 0) {
            if (offending != nullptr) *offending = EscapedByte(static_cast<unsigned char>(utf8[at]));
            cp932.clear();
            return false;
        }
        const std::string character = utf8.substr(at, length);
        std::string converted, again;
        char* in = const_cast<char*>(character.data());
        std::size_t left = character.size();
        bool kept = there.Run(&in, &left, converted);
        in = converted.data();
        left = converted.size();
        kept = kept && back.Run(&in, &left, again) && again == character;
        if (!kept) {
            if (offending != nullptr) *offending = character;
            cp932.clear();
            return false;
        }
        cp932 += converted;
        at += length;
    }
    return true;
}

namespace {

// Converts all of `text`, a unit of `unit` bytes that does not convert becoming U+FFFD.
std::string ConvertToUtf8(const char* from, const std::string& text, std::size_t unit) {
    std::string out;
    Converter converter("UTF-8", from);
    if (!converter.Ok()) return text;
    char* in = const_cast<char*>(text.data());
    std::size_t left = text.size();
    while (!converter.Run(&in, &left, out)) {
        out += "\xEF\xBF\xBD";
        const std::size_t skip = left < unit ? left : unit;
        in += skip;
        left -= skip;
    }
    return out;
}

} // namespace

std::string Cp932ToUtf8(const std::string& cp932) { return ConvertToUtf8("CP932", cp932, 1); }

std::string Utf16BEToUtf8(const std::string& utf16) { return ConvertToUtf8("UTF-16BE", utf16, 2); }

} // namespace lvtool
