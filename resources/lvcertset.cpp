// Builds the utility library's embedded certificate set from certificate files.
//
//   lvcertset LIST [LIST...] OUTDIR
//       LIST lines (blank lines and lines starting with '#' are skipped):
//           <service type> <order> <resource id> <certificate file, DER or PEM>
//       A relative file is taken from its LIST's folder. The lists are read in order; none need hold a
//       certificate (the set may be empty). Writes into OUTDIR:
//           <id>.der                  the certificate as DER, once per resource id
//           rootcerts.lvrc            a resource script with one "CERT #<id>" entry per id
//           RootCertificateTable.cpp  the table {service, order, id, SHA-1 of the resource bytes}
//           rootcerts.d               the certificate files read (a depfile for the build)
//       in the order of LIST. A file is rewritten only when its contents change.
//
//   lvcertset --tamper IN OUT
//       Writes IN as DER with one byte of its signature changed (test fixtures).
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

[[noreturn]] void Die(const std::string& where, const std::string& what) {
    std::cerr << "lvcertset: " << where << ": " << what << "\n";
    std::exit(1);
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Die(path, "cannot read");
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteIfChanged(const std::string& path, const std::string& text) {
    {
        std::ifstream old(path, std::ios::binary);
        if (old) {
            std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
            if (previous == text) return;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) Die(path, "cannot write");
}

// The certificate in the file as DER (the file may hold DER or one PEM certificate).
Bytes CertificateDer(const std::string& path) {
    const Bytes raw = ReadFile(path);
    const unsigned char* p = raw.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(raw.size()));
    if (cert == nullptr) {
        BIO* bio = BIO_new_mem_buf(raw.data(), static_cast<int>(raw.size()));
        if (bio != nullptr) cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    if (cert == nullptr) Die(path, "holds no certificate");
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    X509_free(cert);
    if (n <= 0) Die(path, "cannot encode the certificate");
    Bytes out(der, der + n);
    OPENSSL_free(der);
    return out;
}

Bytes Sha1(const Bytes& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), md, &n, EVP_sha1(), nullptr) != 1 || n != 20) Die("SHA-1", "failed");
    return Bytes(md, md + n);
}

int Tamper(const std::string& in, const std::string& out) {
    Bytes der = CertificateDer(in);
    der[der.size() - 2] ^= 0x5A; // inside the signature value
    WriteIfChanged(out, std::string(der.begin(), der.end()));
    return 0;
}

struct Row {
    long service, order, id;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--tamper") return Tamper(argv[2], argv[3]);
    if (argc < 3) {
        std::cerr << "usage: lvcertset LIST [LIST...] OUTDIR | lvcertset --tamper IN OUT\n";
        return 2;
    }
    const std::string outDir = argv[argc - 1];
    std::string lists;
    std::vector<Row> rows;
    std::map<long, std::string> fileOfId;
    std::map<long, Bytes> derOfId;
    for (int arg = 1; arg < argc - 1; ++arg) {
        const std::string list = argv[arg];
        lists += (lists.empty() ? "" : " ") + list;
        const std::string folder = list.rfind('/') == std::string::npos ? "" : list.substr(0, list.rfind('/') + 1);
        std::ifstream in(list);
        if (!in) Die(list, "cannot read");
        std::string line;
        for (int lineNo = 1; std::getline(in, line); ++lineNo) {
            const std::string where = list + ":" + std::to_string(lineNo);
            std::istringstream words(line);
            std::string first;
            if (!(words >> first) || first[0] == '#') continue;
            Row row{};
            std::string file;
            row.service = std::strtol(first.c_str(), nullptr, 10);
            if (!(words >> row.order >> row.id >> file)) Die(where, "expected: service order id file");
            if (row.service < 0 || row.service > 5 || row.order < 1 || row.id <= 0 || row.id > 65535)
                Die(where, "value out of range");
            const std::string path = file[0] == '/' ? file : folder + file;
            auto known = fileOfId.find(row.id);
            if (known != fileOfId.end() && known->second != path) Die(where, "resource id used for another file");
            if (known == fileOfId.end()) {
                fileOfId[row.id] = path;
                derOfId[row.id] = CertificateDer(path);
            }
            rows.push_back(row);
        }
    }

    std::ostringstream script, table;
    script << "# Generated by lvcertset from " << lists << "; do not edit.\n";
    for (const auto& [id, der] : derOfId) {
        const std::string derPath = outDir + "/" + std::to_string(id) + ".der";
        WriteIfChanged(derPath, std::string(der.begin(), der.end()));
        script << "CERT #" << id << " " << derPath << "\n";
    }
    table << "// Generated by lvcertset from " << lists << "; do not edit.\n"
          << "#include \"RootCertificateTable.h\"\n\nnamespace keldorutil {\n\n";
    if (rows.empty()) {
        table << "const RootCertificateTable& EmbeddedRootCertificates() {\n"
              << "    static const RootCertificateTable table{nullptr, 0};\n    return table;\n}\n\n"
              << "} // namespace keldorutil\n";
    } else {
        table << "namespace {\n\nconst RootCertificateEntry kEntries[] = {\n";
        for (const Row& row : rows) {
            const Bytes digest = Sha1(derOfId[row.id]);
            table << "    {" << row.service << ", " << row.order << ", " << row.id << ", {";
            for (std::size_t i = 0; i < digest.size(); ++i) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02x", digest[i]);
                table << (i ? ", " : "") << hex;
            }
            table << "}},\n";
        }
        table << "};\n\n} // namespace\n\nconst RootCertificateTable& EmbeddedRootCertificates() {\n"
              << "    static const RootCertificateTable table{kEntries, sizeof kEntries / sizeof kEntries[0]};\n"
              << "    return table;\n}\n\n} // namespace keldorutil\n";
    }
    WriteIfChanged(outDir + "/rootcerts.lvrc", script.str());
    WriteIfChanged(outDir + "/RootCertificateTable.cpp", table.str());
    std::ostringstream deps;
    deps << outDir << "/rootcerts.lvrc:";
    for (const auto& [id, path] : fileOfId)
        deps << " " << path;
    deps << "\n";
    WriteIfChanged(outDir + "/rootcerts.d", deps.str());
    return 0;
}
