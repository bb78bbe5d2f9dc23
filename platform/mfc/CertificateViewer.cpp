/*
 * Records a text summary of a certificate or revocation list through LVUIRecord and, when a viewer
 * command is set, runs that program on a temporary copy of the same bytes.
 * AfxShowCertificateViewer drives it: a Describe function parses and formats, ViewerCommand picks
 * the command, SplitCommand makes words of it and RunViewer starts it and blocks until it exits.
 * Bytes that fail to parse become a message in the summary, not an error, and still reach the
 * viewer. The configured command is the one piece of state kept between calls, and no lock guards
 * it.
 */
#include "CertificateViewer.h"

#include "CertStoreFolders.h"
#include "UiBroker.h"
#include "Win32Api.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The optional is allocated once and never deleted, so it stays usable even while other static
// objects are being destroyed.
std::optional<std::string>& ConfiguredCommand() {
    static auto* command = new std::optional<std::string>();
    return *command;
}

// Runs an OpenSSL print callback against a memory BIO and returns what it wrote, or an empty
// string when the BIO can't be allocated. The callback's own result is not looked at.
std::string Printed(const std::function<void(BIO*)>& print) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) return std::string();
    print(bio);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // BIO_get_mem_data hands out a pointer into the BIO's own buffer, so the text must be copied
    // before BIO_free.
    std::string out(data != nullptr && n > 0 ? data : "", data != nullptr && n > 0 ? static_cast<std::size_t>(n) : 0);
    BIO_free(bio);
    return out;
}

std::string NameText(const X509_NAME* name) {
    return Printed([&](BIO* b) { X509_NAME_print_ex(b, name, 0, XN_FLAG_RFC2253); });
}

std::string TimeText(const ASN1_TIME* t) {
    // A revocation list may omit its next update, in which case the getter returns null.
    if (t == nullptr) return "(none)";
    return Printed([&](BIO* b) { ASN1_TIME_print(b, t); });
}

std::string DescribeCertificate(const unsigned char* data, std::size_t size) {
    lvwin32::X509Ptr owned = lvwin32::ParseCertificateFile(data, size);
    X509* cert = owned.get();
    if (cert == nullptr) return "This file is not a valid certificate.";
    std::string serial;
    // Both the BIGNUM and the hex string are separate allocations released here. A serial of 255
    // prints as "FF"; if either conversion fails, the field stays empty.
    if (BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
        if (char* hex = BN_bn2hex(bn)) {
            serial = hex;
            OPENSSL_free(hex);
        }
        BN_free(bn);
    }
    std::string out = "Subject: " + NameText(X509_get_subject_name(cert)) +
                      "\nIssuer: " + NameText(X509_get_issuer_name(cert)) + "\nSerial number: " + serial +
                      "\nValid from: " + TimeText(X509_get0_notBefore(cert)) +
                      "\nValid to: " + TimeText(X509_get0_notAfter(cert));
    return out;
}

std::string DescribeRevocationList(const unsigned char* data, std::size_t size) {
    // d2i_X509_CRL advances the pointer it is given, so it works on a copy and data still marks
    // the start for the PEM attempt below.
    const unsigned char* p = data;
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(size));
    if (crl == nullptr) {
        BIO* bio = BIO_new_mem_buf(data, static_cast<int>(size));
        if (bio != nullptr) {
            crl = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
        }
    }
    if (crl == nullptr) return "This file is not a valid certificate revocation list.";
    // The stack belongs to crl and is null when the list has no revoked entries, hence the 0
    // below. The text has to be built before crl is freed.
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
    std::string out = "Issuer: " + NameText(X509_CRL_get_issuer(crl)) +
                      "\nEffective date: " + TimeText(X509_CRL_get0_lastUpdate(crl)) +
                      "\nNext update: " + TimeText(X509_CRL_get0_nextUpdate(crl)) + "\nRevoked certificates: " +
                      std::to_string(revoked != nullptr ? sk_X509_REVOKED_num(revoked) : 0);
    X509_CRL_free(crl);
    return out;
}

// A command line split into words: blanks separate, quotes keep blanks, nothing is expanded.
std::vector<std::string> SplitCommand(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    // Tracked apart from word being empty, so that a quoted empty string still yields an argument:
    // view "a b" '' gives three words, the last one empty.
    bool inWord = false;
    char quote = 0;
    for (char c : command) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word += c;
            continue;
        }
        // A quote may open in the middle of a word, so a"b c"d becomes the single word ab cd.
        if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::string ViewerCommand() {
    // A configured command wins even when it is empty, which is how the environment variable can
    // be overridden with no viewer.
    if (ConfiguredCommand().has_value()) return *ConfiguredCommand();
    const char* env = std::getenv("LV_CERT_VIEWER");
    return env != nullptr ? env : "";
}

// Starts the viewer on a private copy of the bytes and waits for it; the copy goes afterwards.
bool RunViewer(const std::vector<std::string>& command, const unsigned char* data, std::size_t size, bool crl) {
    char base[MAX_PATH];
    DWORD n = GetTempPathA(sizeof base, base);
    if (n == 0 || n >= sizeof base) return false;
    // No separator is added here, so this relies on the temporary path ending in one.
    std::string folderPattern = std::string(base) + "lvviewerXXXXXX";
    // mkdtemp replaces the X characters in place; only after it succeeds does the string hold the
    // real folder name.
    if (::mkdtemp(folderPattern.data()) == nullptr) return false;
    const std::string folder = folderPattern;
    std::string file = folder + "/keldorutilXXXXXX" + (crl ? ".crl" : ".cer");
    // The 4 is the length of the ".crl" or ".cer" suffix that follows the X characters and must
    // change with it.
    int fd = ::mkstemps(file.data(), 4);
    bool ok = fd >= 0;
    if (ok) {
        ok = lvwin32::WriteAll(fd, data, size);
        // close stands first in the expression so that it also runs after a failed write.
        ok = ::close(fd) == 0 && ok;
    }
    if (ok) {
        std::vector<std::string> args = command;
        args.push_back(file);
        // argv points into the strings of args, so args must be complete before this loop and
        // outlive the spawn call.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ok = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
        if (ok) {
            int status = 0;
            // A signal can interrupt the wait, so it is retried on EINTR. The exit status is not
            // examined: a viewer that starts and then fails still counts as success.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // fd is closed by now but still tells whether the file was created. The file goes first
    // because rmdir removes only an empty folder.
    if (fd >= 0) ::unlink(file.c_str());
    ::rmdir(folder.c_str());
    return ok;
}

} // namespace

BOOL AfxShowCertificateViewer(CWnd*, const void* data, std::size_t size, LVViewerItem item) {
    // Null or empty input returns before anything is recorded.
    if (data == nullptr || size == 0) return FALSE;
    const auto* bytes = static_cast<const unsigned char*>(data);
    bool crl = item == LVViewerItem::RevocationList;
    std::string text = crl ? DescribeRevocationList(bytes, size) : DescribeCertificate(bytes, size);
    LVUIRecord("CertificateViewer", crl ? "Certificate Revocation List" : "Certificate", text.c_str(), 1, 0);
    std::vector<std::string> command = SplitCommand(ViewerCommand());
    if (command.empty()) return TRUE; // no viewer configured: the transcript is the display
    return RunViewer(command, bytes, size, crl) ? TRUE : FALSE;
}

void AfxSetCertificateViewerCommand(LPCTSTR command) {
    if (command == nullptr)
        ConfiguredCommand().reset();
    else
        ConfiguredCommand() = std::string(command);
}
