// What the creation and verification tests share: the standard PKI with a TSA server that signs
// with its time-stamping certificate and serves its CRLs, the exports' passwords record, and the
// stamps the stamped-PDF maker writes as the library and as other signers do.
#ifndef TESTS_PDFTS_STAMPTESTSUPPORT_H
#define TESTS_PDFTS_STAMPTESTSUPPORT_H

#include "CertStoreSandbox.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "TestPki.h"
#include "TsaResponder.h"
#include "keldorpdf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace stamptest {

struct Authority {
    lvtest::TempDir dir;
    lvtest::TestTsaServer server;
    lvtest::StandardPki pki{dir.Path() / "pki", server.Http().BaseUrl()};
    Authority() {
        server.SetSigner(pki.tsa, {&pki.inter});
        server.ServeLists(pki);
    }
};

// The /M the stamped-PDF maker writes on every stamp (2025-03-01 12:00:00 UTC); tokens meant to
// match it carry this time.
inline constexpr std::int64_t kMakerSigningTime = 1740830400;

// The PKI trusted as a user's stores would: its root in ROOT (the only anchors), its intermediate
// in CA.
inline void TrustPki(lvtest::CertStoreSandbox& stores, const lvtest::StandardPki& pki) { stores.Trust(pki); }

// One per test program, made on first use and kept for the program's life.
inline Authority& SharedAuthority() {
    static Authority authority;
    return authority;
}

// The passwords record of the exports for user and owner ("" for none).
inline PDFPasswordsEx3 Passwords(const std::string& user, const std::string& owner) {
    PDFPasswordsEx3 passwords{};
    const std::size_t userLength = std::min(user.size(), sizeof passwords.userPassword);
    const std::size_t ownerLength = std::min(owner.size(), sizeof passwords.ownerPassword);
    std::memcpy(passwords.userPassword, user.data(), userLength);
    passwords.userPasswordLength = static_cast<std::uint32_t>(userLength);
    std::memcpy(passwords.ownerPassword, owner.data(), ownerLength);
    passwords.ownerPasswordLength = static_cast<std::uint32_t>(ownerLength);
    return passwords;
}

// openssl ts -verify of token over signedBytes (both written into dir) with the authority's root
// trusted and its intermediate given.
inline lvtest::ToolResult OpensslVerifyToken(const Authority& authority, const lvtest::TempDir& dir,
                                             const std::string& signedBytes, const std::vector<std::uint8_t>& token) {
    const std::string data = dir.File("signed.bin");
    const std::string tokenPath = dir.File("token.der");
    lvtest::WriteFileText(data, signedBytes);
    lvtest::WriteFileText(tokenPath, std::string(token.begin(), token.end()));
    return lvtest::RunTool({"openssl", "ts", "-verify", "-data", data, "-in", tokenPath, "-token_in", "-CAfile",
                            authority.pki.root.CertPath().string(), "-untrusted",
                            authority.pki.inter.CertPath().string()});
}

// Every entry's status of a list the library answered (none for an empty head), then its result.
template <typename Entry>
std::vector<int> StatusesThen(const Entry& head, int rc) {
    std::vector<int> out;
    if (head.tokenLength != 0 || head.status != 0)
        for (const Entry* e = &head; e != nullptr; e = e->next)
            out.push_back(e->status);
    out.push_back(rc);
    return out;
}

// Opens in for reading and out for the result, runs write(source, output) and closes both: the
// failed open's result, write's failure, or else the close of out (which publishes it).
template <typename Write>
int WriteFromTo(const std::string& in, const std::string& out, Write write) {
    KELDORPDFDocument* source = nullptr;
    KELDORPDFDocument* output = nullptr;
    int rc = KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &source);
    if (rc != 1) return rc;
    rc = KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate | DocumentOpenOverwrite, &output);
    if (rc != 1) {
        KELDORPDFDocClose(source);
        return rc;
    }
    rc = write(source, output);
    KELDORPDFDocClose(source);
    const int closed = KELDORPDFDocClose(output);
    return rc == 1 ? closed : rc;
}

// The library's own invisible stamp.
inline lvtest::StampOptions OwnStamp(const std::string& name) {
    lvtest::StampOptions o;
    o.fieldName = name;
    o.imprintInfo = "[1 1 100 200 1 2 0 0 0 9 0 0 3 0 0 0 0]"; // invisible
    return o;
}

// A document time stamp as other programs write it: /Type /DocTimeStamp, /Filter /Adobe.PPKLite,
// /SubFilter /ETSI.RFC3161, no build dictionary.
inline lvtest::StampOptions ForeignDocTimeStamp(const std::string& name) {
    lvtest::StampOptions o;
    o.fieldName = name;
    o.kind = lvtest::StampKind::DocTimeStamp;
    o.filter = "Adobe.PPKLite";
    o.buildName.clear();
    return o;
}

// A document time stamp of another writer's layout that carries the system's filter.
inline lvtest::StampOptions DocumentTimeStamp(const std::string& name) {
    lvtest::StampOptions o;
    o.fieldName = name;
    o.kind = lvtest::StampKind::DocTimeStamp;
    o.filterRevision = 301;
    return o;
}

// One byte of the first page's content flipped: a byte the stamp signs.
inline std::string FlipSignedByte(std::string bytes) {
    const std::size_t at = bytes.find("stream\n") + 7;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    return bytes;
}

} // namespace stamptest

#endif
