// Test-only fixtures made with the qpdf command: encrypted copies of a document in every
// Standard-handler flavour, and what qpdf itself reads back (page count, objects, parameters),
// so tests can compare the engine with an outside reader.
#ifndef TESTKIT_PDF_QPDFFIXTURES_H
#define TESTKIT_PDF_QPDFFIXTURES_H

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace lvtest {

enum class QpdfCrypt { R2, R3, R4Rc4, R4Aes, R5, R6 };

const char* QpdfCryptName(QpdfCrypt kind);
// What GoogleTest prints for a case of this kind (its name, not its bytes).
void PrintTo(const QpdfCrypt& kind, std::ostream* os);
std::vector<QpdfCrypt> AllQpdfCrypts();

// A small valid document of pages pages (classic table), with a text string in its /Info.
std::string MakeBasePdf(int pages);

// qpdf --encrypt (with objectStreams, the objects it can put in object streams go there); answers
// true when qpdf succeeded.
bool QpdfEncrypt(const std::string& in, const std::string& out, QpdfCrypt kind, const std::string& user,
                 const std::string& owner, bool objectStreams = false);
// Any qpdf command line (without "qpdf"); answers the exit code, output in *output.
int RunQpdf(const std::vector<std::string>& args, std::string* output = nullptr);
// qpdf --show-npages, -1 on failure.
int QpdfPageCount(const std::string& path, const std::string& password = "");
// qpdf --show-object=N (or "trailer").
std::string QpdfShowObject(const std::string& path, const std::string& object, const std::string& password = "");

// What qpdf reports about a file's Standard handler, read from its JSON and --show-encryption.
struct QpdfEncryptValues {
    int r = 0, v = 0, p = 0, length = 0;
    std::string cfm; // StdCF method or ""
    bool encryptMetadata = true;
    std::map<std::string, std::vector<unsigned char>> strings; // "/O", "/U", "/OE", "/UE", "/Perms"
    std::vector<unsigned char> id0;
    std::vector<unsigned char> key; // file key (--show-encryption-key)
};
bool QpdfReadEncryptValues(const std::string& path, const std::string& password, QpdfEncryptValues& out);

std::vector<unsigned char> HexToBytes(const std::string& hex);
// The DER element at the start of bytes (a token in zero-padded /Contents): its length is read
// from its header, so a token whose last byte is zero keeps it. Empty when the header is cut.
std::vector<unsigned char> LeadingDerElement(const std::string& bytes);

} // namespace lvtest

#endif
