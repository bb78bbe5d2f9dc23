/*
 * Makes a small PDF, has the qpdf program encrypt it, and reads back what qpdf reports about a
 * file, so that tests can compare against an independent tool. MakeBasePdf answers bytes while the
 * qpdf helpers take paths, so a caller stores the bytes in a file in between. RunQpdf is the one
 * place that starts the tool. HexToBytes and LeadingDerElement decode values found in reports and
 * files.
 */
#include "QpdfFixtures.h"

#include "PdfFixtureBuilder.h"
#include "ToolRunner.h"

#include <ostream>
#include <regex>

namespace lvtest {

const char* QpdfCryptName(QpdfCrypt kind) {
    switch (kind) {
    case QpdfCrypt::R2:
        return "R2";
    case QpdfCrypt::R3:
        return "R3";
    case QpdfCrypt::R4Rc4:
        return "R4Rc4";
    case QpdfCrypt::R4Aes:
        return "R4Aes";
    case QpdfCrypt::R5:
        return "R5";
    case QpdfCrypt::R6:
        return "R6";
    }
    return "?";
}

void PrintTo(const QpdfCrypt& kind, std::ostream* os) { *os << QpdfCryptName(kind); }

std::vector<QpdfCrypt> AllQpdfCrypts() {
    return {QpdfCrypt::R2, QpdfCrypt::R3, QpdfCrypt::R4Rc4, QpdfCrypt::R4Aes, QpdfCrypt::R5, QpdfCrypt::R6};
}

// Page i is object 4 + 2i and its content stream the number after it, so two pages take 4 to 7 and
// /Kids reads "4 0 R 6 0 R". The kids text is built first because object 2 is added before the
// pages.
std::string MakeBasePdf(int pages) {
    PdfFixtureBuilder b("1.4");
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    b.AddObject(3, "<< /Title (Fixture title) /Producer (lvtest) >>");
    for (int i = 0; i < pages; ++i) {
        const int page = 4 + 2 * i;
        b.AddObject(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                              " 0 R >>");
        b.AddStream(page + 1, "", "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET");
    }
    // Revisions 2 to 4 of the standard security handler mix the first /ID string into the key, so
    // the trailer carries a fixed one.
    b.EndRevision(
        {}, "/Root 1 0 R /Info 3 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
    return b.Bytes();
}

int RunQpdf(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv{"qpdf"};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolResult r = RunTool(argv);
    if (output != nullptr) *output = r.output;
    return r.exitCode;
}

bool QpdfEncrypt(const std::string& in, const std::string& out, QpdfCrypt kind, const std::string& user,
                 const std::string& owner, bool objectStreams) {
    std::vector<std::string> args{"--allow-weak-crypto", "--encrypt", user, owner};
    // This goes in front because qpdf reads what stands between --encrypt and "--" as encryption
    // arguments: user password, owner password, key length, then options.
    if (objectStreams) args.insert(args.begin(), "--object-streams=generate");
    // The key length picks the family and the options pick the revision within it: 128 without AES
    // is R3 until --force-V4 lifts it to R4, and 256 is R6 unless --force-R5 is given.
    switch (kind) {
    case QpdfCrypt::R2:
        args.insert(args.end(), {"40"});
        break;
    case QpdfCrypt::R3:
        args.insert(args.end(), {"128", "--use-aes=n"});
        break;
    case QpdfCrypt::R4Rc4:
        args.insert(args.end(), {"128", "--use-aes=n", "--force-V4"});
        break;
    case QpdfCrypt::R4Aes:
        args.insert(args.end(), {"128", "--use-aes=y"});
        break;
    case QpdfCrypt::R5:
        args.insert(args.end(), {"256", "--force-R5"});
        break;
    case QpdfCrypt::R6:
        args.insert(args.end(), {"256"});
        break;
    }
    args.insert(args.end(), {"--", in, out});
    int rc = RunQpdf(args);
    return rc == 0 || rc == 3; // 3: succeeded with warnings
}

int QpdfPageCount(const std::string& path, const std::string& password) {
    std::string out;
    std::vector<std::string> args{"--show-npages"};
    if (!password.empty()) args.push_back("--password=" + password);
    args.push_back(path);
    int rc = RunQpdf(args, &out);
    if (rc != 0 && rc != 3) return -1;
    // Warnings may come first on the shared output: take the first line that is a number.
    std::smatch m;
    // The digits must fill a whole line, so a number inside a warning does not count: "WARNING:
    // page 9 damaged", then "3" on its own line, gives 3.
    if (std::regex_search(out, m, std::regex("(^|\n)([0-9]+)\n"))) return std::stoi(m[2]);
    return -1;
}

std::string QpdfShowObject(const std::string& path, const std::string& object, const std::string& password) {
    std::string out;
    std::vector<std::string> args{"--show-object=" + object};
    if (!password.empty()) args.push_back("--password=" + password);
    args.push_back(path);
    // The exit code is dropped, so after a failure the answer is qpdf's error text.
    RunQpdf(args, &out);
    return out;
}

std::vector<unsigned char> HexToBytes(const std::string& hex) {
    std::vector<unsigned char> out;
    // Two digits make a byte and an odd last digit is dropped: "abc" gives the single byte 0xAB.
    // Writing the bound as i + 1 also keeps an empty string from wrapping below zero.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Cuts off whatever follows the first element, such as padding, by reading its length after a
// one-byte tag. For 30 82 01 0A, count is 2, length 0x010A = 266 and head 4, so 270 bytes are
// answered, or none if bytes is shorter.
std::vector<unsigned char> LeadingDerElement(const std::string& bytes) {
    if (bytes.size() < 2) return {};
    std::size_t length = static_cast<unsigned char>(bytes[1]);
    std::size_t head = 2;
    if (length >= 0x80) {
        const std::size_t count = length & 0x7F;
        // A count of 0 is the indefinite form, which DER does not allow.
        if (count == 0 || count > 4 || 2 + count > bytes.size()) return {};
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
        head += count;
    }
    if (head + length > bytes.size()) return {};
    return std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head + length));
}

// True means that the Encrypt dictionary was found, not that each value was: a value that is not
// matched leaves its field in out as the caller set it.
bool QpdfReadEncryptValues(const std::string& path, const std::string& password, QpdfEncryptValues& out) {
    std::string json;
    std::vector<std::string> args{"--json", "--json-key=qpdf", "--json-stream-data=none"};
    if (!password.empty()) args.push_back("--password=" + password);
    args.push_back(path);
    int rc = RunQpdf(args, &json);
    if (rc != 0 && rc != 3) return false;
    std::smatch m;
    auto intOf = [&](const char* key, int& v) {
        std::regex re(std::string("\"") + key + "\": (-?[0-9]+)");
        if (std::regex_search(json, m, re)) v = std::stoi(m[1]);
    };
    // The Encrypt dictionary is the object holding /Filter /Standard.
    std::size_t at = json.find("\"/Filter\": \"/Standard\"");
    if (at == std::string::npos) return false;
    std::size_t start = json.rfind("\"obj:", at);
    std::size_t end = json.find("\"obj:", at);
    std::size_t trailerAt = json.find("\"trailer\"");
    // The slice runs up to the next object, or to the trailer when that comes sooner, so values of
    // a neighbour are not taken for the dictionary's.
    if (end == std::string::npos || (trailerAt != std::string::npos && trailerAt > at && trailerAt < end))
        end = trailerAt;
    std::string dict = json.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // intOf searches json by reference, so the swap confines it to the Encrypt dictionary; names
    // like /Length also occur in other objects. The swap back restores the full text for /ID,
    // which stands in the trailer.
    std::swap(json, dict);
    intOf("/R", out.r);
    intOf("/V", out.v);
    intOf("/P", out.p);
    intOf("/Length", out.length);
    if (std::regex_search(json, m, std::regex("\"/CFM\": \"/(\\w+)\""))) out.cfm = m[1];
    if (json.find("\"/EncryptMetadata\": false") != std::string::npos) out.encryptMetadata = false;
    for (const char* key : {"/O", "/U", "/OE", "/UE", "/Perms"}) {
        if (std::regex_search(json, m, std::regex(std::string("\"") + key + "\": \"b:([0-9a-f]*)\"")))
            out.strings[key] = HexToBytes(m[1]);
    }
    std::swap(json, dict);
    if (std::regex_search(json, m, std::regex("\"/ID\": \\[\\s*\"b:([0-9a-f]*)\""))) out.id0 = HexToBytes(m[1]);
    std::string shown;
    // The file key is not in the JSON read above, so a second run asks for it.
    args = {"--show-encryption", "--show-encryption-key"};
    if (!password.empty()) args.push_back("--password=" + password);
    args.push_back(path);
    RunQpdf(args, &shown);
    if (std::regex_search(shown, m, std::regex("Encryption key = ([0-9a-f]+)"))) out.key = HexToBytes(m[1]);
    return true;
}

} // namespace lvtest
