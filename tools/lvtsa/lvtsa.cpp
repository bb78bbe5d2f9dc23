// lvtsa DIR [--port N] [--max-requests N] [--lifetime SECONDS]
//
// A local time-stamping authority on 127.0.0.1. The first run makes a CA and a TSA certificate in
// DIR (root.pem, root.key, tsa.pem, tsa.key) and the CA's CRL (root.crl); later runs reuse them on
// the port that the TSA certificate's CRL distribution point names, with a fresh CRL. Prints
// "url: http://127.0.0.1:PORT/tsa" and serves until a limit runs out or it is interrupted.
#include "LoopbackHttpServer.h"
#include "TestPki.h"
#include "TsaResponder.h"

#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

int Usage() {
    std::cerr << "usage: lvtsa DIR [--port N] [--max-requests N] [--lifetime SECONDS]\n";
    return 2;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::filesystem::path dir = argv[1];
    int port = 0;
    lvtest::LoopbackHttpServer::Limits limits;
    limits.maxRequests = 0;
    limits.lifetime = std::chrono::milliseconds(0);
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const long value = std::strtol(argv[++i], nullptr, 10);
        if (value < 0) return Usage();
        if (arg == "--port") port = static_cast<int>(value);
        else if (arg == "--max-requests") limits.maxRequests = static_cast<int>(value);
        else if (arg == "--lifetime") limits.lifetime = std::chrono::seconds(value);
        else return Usage();
    }

    // SIGINT and SIGTERM end the wait below; block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        std::filesystem::create_directories(dir);
        lvtest::TestPki pki(dir);
        const bool first = !std::filesystem::exists(dir / "tsa.pem");
        std::string crlPath = "/root.crl";
        if (!first) {
            const lvtest::TestCert& tsaCert = pki.Load("tsa");
            int recorded = 0;
            if (!SplitLoopbackUrl(CrlUrlOf(tsaCert.Cert()), recorded, crlPath)) {
                std::cerr << "lvtsa: " << (dir / "tsa.pem").string() << " names no loopback CRL address\n";
                return 1;
            }
            if (port != 0 && port != recorded) {
                std::cerr << "lvtsa: this folder's TSA serves on port " << recorded << "\n";
                return 1;
            }
            port = recorded;
        }
        limits.port = port;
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
    } catch (const std::exception& e) {
        std::cerr << "lvtsa: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
