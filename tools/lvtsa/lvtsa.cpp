// lvtsa DIR [--port N] [--max-requests N] [--lifetime SECONDS]
//
// A local time-stamping authority on 127.0.0.1. The first run creates DIR (only its last component:
// the parent must exist) and makes a CA and a TSA certificate in it (root.pem, root.key, tsa.pem,
// tsa.key) and the CA's CRL (root.crl); later runs reuse them on the port that the TSA
// certificate's CRL distribution point names, with a fresh CRL. Everything it writes is private to
// the user (keys mode 0600). Prints "url: http://127.0.0.1:PORT/tsa" and serves until a limit runs
// out or it is interrupted.
#include "LoopbackHttpServer.h"
#include "TestPki.h"
#include "ToolCli.h"
#include "TsaResponder.h"

#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

const lvtool::Tool kTool("lvtsa",
                         "usage: lvtsa DIR [--port N] [--max-requests N] [--lifetime SECONDS]\n"
                         "A local RFC 3161 time-stamping authority on 127.0.0.1. The first run creates DIR (its\n"
                         "parent must exist) with a CA, a TSA certificate, their keys and the CA's CRL; later runs\n"
                         "reuse them on the same port. Prints \"url: http://127.0.0.1:PORT/tsa\" and serves until\n"
                         "interrupted or a limit runs out (0: no limit).\n"
                         "example: lvtsa ~/lvtsa --max-requests 100\n");

// The files of a TSA folder; keys are kept at mode 0600.
const char* const kFolderFiles[] = {"root.pem", "root.key", "tsa.pem", "tsa.key"};

// Creates the folder itself, never its parents; an existing folder is used as it is. False after
// the message.
bool MakeFolder(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && ::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        kTool.Fail("not a folder", dir.string());
    } else if (error == ENOENT) {
        kTool.Fail("the parent folder does not exist", dir.string());
    } else {
        kTool.Fail(std::string("cannot create the folder (") + std::strerror(error) + ")", dir.string());
    }
    return false;
}

// A folder made by an earlier run holds all four files; a key readable by others is closed again.
// False after the message. A folder without tsa.pem but with any other of them is refused rather
// than overwritten.
bool CheckFolder(const std::filesystem::path& dir, bool& first) {
    first = !std::filesystem::exists(dir / "tsa.pem");
    for (const char* name : kFolderFiles) {
        const std::filesystem::path path = dir / name;
        struct stat st {};
        const bool present = ::lstat(path.c_str(), &st) == 0;
        if (first) {
            if (present) {
                kTool.Fail("tsa.pem is missing but the folder holds " + std::string(name) + "; not overwritten",
                           dir.string());
                return false;
            }
            continue;
        }
        if (!present) {
            kTool.Fail("missing file of the TSA folder", path.string());
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            kTool.Fail("not a regular file", path.string());
            return false;
        }
        if (path.extension() == ".key" && (st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0600) != 0) {
            kTool.Fail(std::string("cannot make the key private (") + std::strerror(errno) + ")", path.string());
            return false;
        }
    }
    return true;
}

// A message of the kit without the kit's own prefix: the user only knows lvtsa.
std::string KitMessage(const std::exception& e) {
    std::string text = e.what();
    const std::string prefix = "testkit: ";
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    return text;
}

// The first URI of the certificate's CRL distribution points.
std::string CrlUrlOf(X509* cert) {
    std::string url;
    auto* points = static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
    for (int i = 0; points != nullptr && url.empty() && i < sk_DIST_POINT_num(points); ++i) {
        DIST_POINT* dp = sk_DIST_POINT_value(points, i);
        if (dp->distpoint == nullptr || dp->distpoint->type != 0) continue;
        GENERAL_NAMES* names = dp->distpoint->name.fullname;
        for (int j = 0; url.empty() && j < sk_GENERAL_NAME_num(names); ++j) {
            GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, j);
            if (gn->type == GEN_URI)
                url.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(gn->d.uniformResourceIdentifier)),
                           static_cast<std::size_t>(ASN1_STRING_length(gn->d.uniformResourceIdentifier)));
        }
    }
    CRL_DIST_POINTS_free(points);
    return url;
}

// "http://127.0.0.1:PORT/path" -> PORT and /path.
bool SplitLoopbackUrl(const std::string& url, int& port, std::string& path) {
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return false;
    const std::size_t slash = url.find('/', prefix.size());
    if (slash == std::string::npos) return false;
    port = std::atoi(url.substr(prefix.size(), slash - prefix.size()).c_str());
    path = url.substr(slash);
    return port > 0 && port < 65536;
}

} // namespace

int main(int argc, char** argv) {
    if (kTool.VersionCall(argc, argv)) return 0;
    lvtool::ParsedArgs args;
    if (!kTool.ParseArgs(argc, argv, 1, {{"--port", true}, {"--max-requests", true}, {"--lifetime", true}}, args))
        return 2;
    if (args.help) return kTool.Help();
    if (args.operands.empty()) return kTool.UsageError("missing DIR");
    if (args.operands.size() > 1) return kTool.UsageError("unexpected argument", args.operands[1]);
    if (args.operands[0].empty() || args.operands[0][0] == '-')
        return kTool.UsageError("a folder name must not start with '-'", args.operands[0]);
    const std::filesystem::path dir = args.operands[0];
    long long port = 0, maxRequests = 0, lifetime = 0;
    if (!kTool.Number("--port", args.Get("--port", "0"), 0, 65535, port) ||
        !kTool.Number("--max-requests", args.Get("--max-requests", "0"), 0, INT_MAX, maxRequests) ||
        !kTool.Number("--lifetime", args.Get("--lifetime", "0"), 0, INT_MAX, lifetime))
        return 2;
    lvtest::LoopbackHttpServer::Limits limits;
    limits.maxRequests = static_cast<int>(maxRequests);
    limits.lifetime = std::chrono::seconds(lifetime);

    // Nothing this program writes is for other users: keys, certificates and the CRL alike.
    ::umask(077);
    bool first = true;
    if (!MakeFolder(dir) || !CheckFolder(dir, first)) return 1;

    // SIGINT and SIGTERM end the wait below; block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        lvtest::TestPki pki(dir);
        std::string crlPath = "/root.crl";
        if (!first) {
            const lvtest::TestCert& tsaCert = pki.Load("tsa");
            int recorded = 0;
            if (!SplitLoopbackUrl(CrlUrlOf(tsaCert.Cert()), recorded, crlPath)) {
                return kTool.Fail("the TSA certificate names no loopback CRL address", (dir / "tsa.pem").string());
            }
            if (port != 0 && port != recorded) {
                return kTool.Fail("this folder's TSA serves on port " + std::to_string(recorded) + ", not on --port",
                                  std::to_string(port));
            }
            port = recorded;
        }
        limits.port = static_cast<int>(port);
        lvtest::TestTsaServer server(limits);
        const std::string crlUrl = server.Http().Url(crlPath);
        if (first) {
            lvtest::CertOptions ca;
            ca.key = lvtest::KeyKind::Rsa2048;
            ca.organization = "LV Local TSA";
            ca.notBefore = -86400;
            ca.notAfter = 10LL * 365 * 86400;
            const lvtest::TestCert& root = pki.AddRoot("root", ca);
            lvtest::CertOptions tsaOptions = ca;
            tsaOptions.isCa = false;
            tsaOptions.timeStamping = true;
            tsaOptions.notAfter = 5LL * 365 * 86400;
            tsaOptions.crlUrls = {crlUrl};
            pki.AddCert("tsa", root, tsaOptions);
        }
        const lvtest::TestCert& root = pki.Load("root");
        const lvtest::TestCert& tsaCert = pki.Load("tsa");
        lvtest::CrlOptions crlOptions;
        crlOptions.nextUpdate = 30LL * 86400;
        const lvtest::Bytes crl = pki.MakeCrl(root, crlOptions);
        lvtest::WriteFileBytes(dir / "root.crl", crl);

        lvtest::TsaOptions options;
        options.tsaName = true;
        options.accuracySeconds = 1;
        server.SetOptions(options);
        server.SetSigner(tsaCert, {});
        server.ServeCrl(crlPath, crl);
        std::cout << "url: " << server.Url() << std::endl;

        const timespec tick{0, 200 * 1000 * 1000};
        while (server.Http().Running()) {
            if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) break;
        }
        server.Http().Stop();
    } catch (const lvtest::TestPkiFileError& e) {
        return kTool.Fail(e.Problem(), e.File().string());
    } catch (const std::exception& e) {
        return kTool.Fail(KitMessage(e));
    }
    return 0;
}
