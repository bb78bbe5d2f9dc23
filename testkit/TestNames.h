// Readable names for table-driven tests. GoogleTest allows only letters, digits and '_' in a
// case's name, and CTest lists that name, so a case named from its own fields is found at a glance.
#ifndef TESTKIT_TESTNAMES_H
#define TESTKIT_TESTNAMES_H

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace lvtest {

// Text as a part of a test name: letters and digits stay, a sign becomes "Minus" or "Plus" (the
// sign is often what the case is about), and any other run of characters becomes one '_'.
inline std::string TestNamePart(std::string_view text) {
    std::string out;
    bool gap = false;
    auto put = [&](std::string_view piece) {
        if (gap && !out.empty()) out += '_';
        gap = false;
        out += piece;
    };
    for (char ch : text) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u < 0x80 && std::isalnum(u))
            put(std::string_view(&ch, 1));
        else if (ch == '-')
            put("Minus");
        else if (ch == '+')
            put("Plus");
        else
            gap = true;
    }
    return out.empty() ? "Empty" : out;
}

// Text as a case prints it: in double quotes on one line (CTest lists one case a line), control
// characters escaped as in C, and anything past maxLength cut off with its full length noted.
inline std::string QuotedForTest(std::string_view text, std::size_t maxLength = 60) {
    std::size_t cut = text.size() < maxLength ? text.size() : maxLength;
    // Cut between characters, not inside one.
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    std::string out = "\"";
    for (std::size_t i = 0; i < cut; ++i) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        switch (u) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", u);
                out += hex;
            } else {
                out += static_cast<char>(u);
            }
        }
    }
    out += '"';
    if (cut < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

} // namespace lvtest

#endif
