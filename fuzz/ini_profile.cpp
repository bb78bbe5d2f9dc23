// Fuzz target: the private-profile (ini) reader over an arbitrary file: the section list, each
// section's key list and every key's text and number, into buffers of the exact size asked for
// (on the heap, so that a write past the end is caught) both roomy and cut short.
#include "FuzzTempFile.h"
#include "Win32Api.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr DWORD kRoomy = 8192;

// The names of a NUL-separated list ended by a second NUL.
std::vector<std::string> Names(const std::vector<char>& list, DWORD length) {
    std::vector<std::string> names;
    for (DWORD at = 0; at < length;) {
        std::string name(&list[at]);
        at += static_cast<DWORD>(name.size()) + 1;
        names.push_back(name);
    }
    return names;
}

// Asks for a list or a value into a buffer of `size` bytes; checks what the answer promises.
DWORD Ask(const char* section, const char* key, DWORD size, const std::string& path, std::vector<char>& out) {
    out.assign(size, '\x7f');
    const DWORD n =
        GetPrivateProfileStringA(section, key, "default  ", size ? out.data() : nullptr, size, path.c_str());
    if (size == 0) {
        if (n != 0) std::abort();
        return n;
    }
    // Whatever was copied ends inside the buffer, with a NUL.
    if (n >= size || out[n] != '\0') std::abort();
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16 * 1024) return 0;
    const std::string& path = FuzzTempFile::Write(std::string(reinterpret_cast<const char*>(data), size));
    const DWORD cut = static_cast<DWORD>(size % 48);
    std::vector<char> buffer;

    Ask(nullptr, nullptr, cut, path, buffer);
    std::vector<std::string> sections = Names(buffer, Ask(nullptr, nullptr, kRoomy, path, buffer));
    sections.push_back("missing section");
    if (sections.size() > 8) sections.resize(8);
    for (const std::string& section : sections) {
        Ask(section.c_str(), nullptr, cut, path, buffer);
        std::vector<std::string> keys = Names(buffer, Ask(section.c_str(), nullptr, kRoomy, path, buffer));
        keys.push_back("missing key");
        if (keys.size() > 8) keys.resize(8);
        for (const std::string& key : keys) {
            Ask(section.c_str(), key.c_str(), cut, path, buffer);
            Ask(section.c_str(), key.c_str(), kRoomy, path, buffer);
            GetPrivateProfileIntA(section.c_str(), key.c_str(), -7, path.c_str());
        }
    }
    return 0;
}
