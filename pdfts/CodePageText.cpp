#include "CodePageText.h"

#include <cerrno>
#include <iconv.h>

namespace keldorpdf {
namespace {

// One conversion, stopping at an invalid or incomplete sequence or when the output is full; the
// output ends at the last whole character written.
std::string Convert(const char* to, const char* from, const std::string& input, std::size_t maxOut) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    std::string out(maxOut, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        // iconv writes whole characters only, so E2BIG leaves no half character behind.
        if (::iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1)) break;
    }
    ::iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

std::string Utf16BEToCp932(const std::string& utf16, std::size_t maxBytes) {
    return Convert("CP932", "UTF-16BE", utf16, maxBytes);
}

std::string Cp932ToUtf16BE(const std::string& text, std::size_t maxUnits) {
    return Convert("UTF-16BE", "CP932", text, maxUnits * 2);
}

} // namespace keldorpdf
