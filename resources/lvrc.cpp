// Resource compiler: turns a resource script into a C++ source holding an LVResourceTable.
//
//   lvrc SCRIPT OUTPUT.cpp export|embed [NAMES.h]
//
// Script lines (blank lines and lines starting with '#' are skipped):
//   STRING <id> [IDS_NAME] "<text>"
//                               a string-table entry; escapes \n \t \r \" \\ and \xHH; the
//                               optional name goes to NAMES.h as "#define IDS_NAME <id>", as a
//                               resource header does (a repeated identical define is allowed, so
//                               two modules' headers may name the same text)
//   <type> <name> <file>        a file's bytes; type RCDATA, BITMAP, DIALOG (a dialog template,
//                               see platform/mfc/DialogTemplate.h), a number or a text such as
//                               CERT; name a number, "#number" or a text (kept upper-case);
//                               the file is relative to the script's folder
// "export" makes the table the object's exported LVGetResourceTable (resource-only libraries);
// "embed" registers it with the module it is linked into. A depfile OUTPUT.cpp.d lists the files.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    unsigned typeId = 0;
    std::string typeName; // empty for an integer type
    unsigned nameId = 0;
    std::string name; // empty for an integer name
    std::string bytes;
    bool isString = false;
    std::string symbol; // the string's name in NAMES.h; empty when it has none
};

[[noreturn]] void Die(const std::string& where, const std::string& what) {
    std::cerr << where << ": " << what << "\n";
    std::exit(1);
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string ParseQuoted(const std::string& rest, const std::string& where) {
    std::size_t q = rest.find('"');
    if (q == std::string::npos) Die(where, "string text must be in double quotes");
    std::string out;
    std::size_t i = q + 1;
    for (; i < rest.size() && rest[i] != '"'; ++i) {
        char c = rest[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= rest.size()) Die(where, "escape at end of line");
        switch (rest[i]) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x': {
            if (i + 2 >= rest.size()) Die(where, "bad \\x escape");
            out += static_cast<char>(std::strtol(rest.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
            break;
        }
        default:
            Die(where, std::string("unknown escape \\") + rest[i]);
        }
    }
    if (i >= rest.size()) Die(where, "unterminated string");
    return out;
}

std::string ReadFile(const std::string& path, const std::string& where) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Die(where, "cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string CString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// Only a changed file is written, so what includes it is not rebuilt for nothing.
void WriteIfChanged(const std::string& path, const std::string& text) {
    std::ifstream old(path, std::ios::binary);
    std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (previous == text) return;
    std::ofstream o(path, std::ios::binary);
    o << text;
    if (!o) Die(path, "cannot write");
}

bool IsSymbol(const std::string& s) {
    if (s.size() <= 4 || s.compare(0, 4, "IDS_") != 0) return false;
    for (char c : s)
        if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: lvrc SCRIPT OUTPUT.cpp export|embed [NAMES.h]\n";
        return 2;
    }
    std::string script = argv[1], output = argv[2], mode = argv[3];
    if (mode != "export" && mode != "embed") Die(mode, "mode must be export or embed");
    std::string folder = script.substr(0, script.rfind('/') == std::string::npos ? 0 : script.rfind('/') + 1);
    std::ifstream in(script, std::ios::binary);
    if (!in) Die(script, "cannot read");
    std::vector<Entry> entries;
    std::vector<std::string> deps;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string where = script + ":" + std::to_string(lineNo);
        std::istringstream words(line);
        std::string type, name;
        if (!(words >> type) || type[0] == '#') continue;
        if (!(words >> name)) Die(where, "a name is missing");
        Entry e;
        std::string utype = Upper(type);
        if (utype == "STRING") {
            if (!AllDigits(name)) Die(where, "string id must be a number");
            e.typeId = 6;
            e.nameId = static_cast<unsigned>(std::stoul(name));
            std::string rest;
            std::getline(words, rest);
            std::size_t start = rest.find_first_not_of(" \t");
            if (start != std::string::npos && rest[start] != '"') {
                std::size_t end = rest.find_first_of(" \t", start);
                e.symbol = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
                if (!IsSymbol(e.symbol)) Die(where, "a string name is IDS_ and upper-case letters, digits or _");
                rest = end == std::string::npos ? std::string() : rest.substr(end);
            }
            e.bytes = ParseQuoted(rest, where);
            e.isString = true;
        } else {
            if (utype == "RCDATA")
                e.typeId = 10;
            else if (utype == "BITMAP")
                e.typeId = 2;
            else if (utype == "DIALOG")
                e.typeId = 5;
            else if (AllDigits(type))
                e.typeId = static_cast<unsigned>(std::stoul(type));
            else
                e.typeName = utype;
            if (name[0] == '#' && AllDigits(name.substr(1)))
                e.nameId = static_cast<unsigned>(std::stoul(name.substr(1)));
            else if (AllDigits(name))
                e.nameId = static_cast<unsigned>(std::stoul(name));
            else
                e.name = Upper(name);
            std::string file;
            if (!(words >> file)) Die(where, "a file is missing");
            std::string path = file[0] == '/' ? file : folder + file;
            e.bytes = ReadFile(path, where);
            deps.push_back(path);
        }
        for (const Entry& other : entries)
            if (other.typeId == e.typeId && other.typeName == e.typeName && other.nameId == e.nameId &&
                other.name == e.name)
                Die(where, "duplicate resource " + type + " " + name);
        entries.push_back(std::move(e));
    }

    std::ostringstream out;
    out << "// Generated by lvrc from " << script << "; do not edit.\n";
    out << "#include \"ResourceTable.h\"\n";
    if (mode == "embed") out << "#include \"Win32Api.h\"\n";
    out << "namespace {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& b = entries[i].bytes;
        out << "const unsigned char kData" << i << "[] = {";
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (j % 16 == 0) out << "\n   ";
            out << " " << static_cast<unsigned>(static_cast<unsigned char>(b[j])) << ",";
        }
        out << (entries[i].isString || b.empty() ? "\n    0};\n" : "\n};\n");
    }
    out << "const LVResourceEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        out << "    {" << e.typeId << "u, " << (e.typeName.empty() ? "nullptr" : CString(e.typeName)) << ", "
            << e.nameId << "u, " << (e.name.empty() ? "nullptr" : CString(e.name)) << ", kData" << i << ", "
            << e.bytes.size() << "u},\n";
    }
    if (entries.empty()) out << "    {0u, nullptr, 0u, nullptr, nullptr, 0u},\n";
    out << "};\n";
    out << "const LVResourceTable kTable{kLVResourceTableMagic, " << entries.size() << "u, kEntries};\n";
    if (mode == "embed") out << "const bool kRegistered = lvwin32::RegisterOwnResources(&kTable);\n";
    out << "} // namespace\n";
    if (mode == "export")
        out << "extern \"C\" __attribute__((visibility(\"default\"))) const LVResourceTable* LVGetResourceTable(void) "
               "{ return &kTable; }\n";

    WriteIfChanged(output, out.str());
    if (argc == 5) {
        std::ostringstream names;
        names << "// Generated by lvrc from " << script << "; do not edit.\n";
        names << "// The names of the string ids (" << script.substr(script.rfind('/') + 1) << ").\n";
        names << "#pragma once\n";
        for (const Entry& e : entries)
            if (!e.symbol.empty()) names << "#define " << e.symbol << " " << e.nameId << "\n";
        WriteIfChanged(argv[4], names.str());
    }
    std::ofstream d(output + ".d", std::ios::binary);
    d << output << ":";
    for (const std::string& p : deps)
        d << " " << p;
    d << "\n";
    return 0;
}
