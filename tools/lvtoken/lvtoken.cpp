// lvtoken request --url URL [--hash sha256|sha384|sha512|sha1] FILE -o TOKEN
// lvtoken info TOKEN
// lvtoken verify TOKEN (--file FILE [--hash NAME] | --digest HEX --hash NAME) [--policy N]
//
// A thin driver of the core library and the utility library: the digest of FILE and an RFC 3161
// token for it; the token information record as text; the verification status of a token by
// policy (1 when not given), printed as "status: <code>" whatever the status. TOKEN is written only
// when a token was obtained.
#include "BinaryTextConverter.h"
#include "Win32Api.h"
#include "keldor.h"
#include "keldorutil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::cerr << "usage: lvtoken request --url URL [--hash sha256|sha384|sha512|sha1] FILE -o TOKEN\n"
                 "       lvtoken info TOKEN\n"
                 "       lvtoken verify TOKEN (--file FILE [--hash NAME] | --digest HEX --hash NAME) [--policy N]\n";
    return 2;
}

int Fail(const std::string& what, int code) {
    std::cerr << "lvtoken: " << what << " (" << code << ")\n";
    return 1;
}

int AlgorithmByName(const std::string& hash) {
    return hash == "sha256" ? KELDOR_HASH_SHA256
         : hash == "sha384" ? KELDOR_HASH_SHA384
         : hash == "sha512" ? KELDOR_HASH_SHA512
         : hash == "sha1"   ? KELDOR_HASH_SHA1
         : hash == "md5"    ? KELDOR_HASH_MD5
                            : 0;
}

// Tokens are a few KiB; a larger file (or a device such as /dev/zero) is no token.
constexpr std::size_t kMaxTokenFileSize = 1u << 20;

// Reads a token file within the cap; on failure the text says why.
bool ReadTokenFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& why) {
    int error = 0;
    if (lvwin32::ReadFileBounded(path, kMaxTokenFileSize, out, &error)) return true;
    why = error == EFBIG ? "cannot read " + path + ": larger than " + std::to_string(kMaxTokenFileSize) + " bytes"
                         : "cannot read " + path + ": " + std::strerror(error);
    return false;
}

// The digest of a file through the core library.
int DigestFile(const std::string& file, int algorithm, DigestRecord& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return KELDOR_ERR_BAD_ARGUMENT;
    KELDORHashHandle ctx = nullptr;
    int rc = KELDORHashInitEx(&ctx, algorithm);
    if (rc != KELDOR_OK) return rc;
    std::vector<char> chunk(64 * 1024);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
        KELDORHashUpdateEx(ctx, chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        KELDORHashFinalEx(ctx, nullptr);
        return KELDOR_ERR_BAD_ARGUMENT;
    }
    return KELDORHashFinalEx(ctx, &out);
}

// The core library's algorithm id of a dotted digest OID (0 when unknown).
int AlgorithmByOid(const char* oid) {
    for (int algorithm = KELDOR_HASH_SHA1; algorithm <= KELDOR_HASH_SHA512; ++algorithm) {
        DigestRecord probe{};
        KELDORHashHandle ctx = nullptr;
        if (KELDORHashInitEx(&ctx, algorithm) != KELDOR_OK) continue;
        if (KELDORHashFinalEx(ctx, &probe) == KELDOR_OK && std::strcmp(probe.oid, oid) == 0) return algorithm;
    }
    return 0;
}

int Verify(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string tokenPath = argv[2];
    std::string file, hex, hash, policyText = "1";
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        if (arg == "--file") file = argv[++i];
        else if (arg == "--digest") hex = argv[++i];
        else if (arg == "--hash") hash = argv[++i];
        else if (arg == "--policy") policyText = argv[++i];
        else return Usage();
    }
    if (file.empty() == hex.empty() || (!hex.empty() && hash.empty())) return Usage();
    char* end = nullptr;
    const long policy = std::strtol(policyText.c_str(), &end, 10);
    // Any number is handed on: the library itself answers a policy it does not know.
    if (policyText.empty() || *end != '\0' || policy < INT_MIN || policy > INT_MAX) return Usage();

    std::vector<std::uint8_t> tokenBytes;
    std::string why;
    if (!ReadTokenFile(tokenPath, tokenBytes, why)) return Fail(why, KELDOR_ERR_BAD_ARGUMENT);
    if (tokenBytes.empty()) return Fail("cannot read " + tokenPath, KELDOR_ERR_BAD_ARGUMENT);
    const TimeStampToken token{tokenBytes.data(), static_cast<std::uint32_t>(tokenBytes.size())};

    int algorithm = 0;
    if (!hash.empty()) {
        if ((algorithm = AlgorithmByName(hash)) == 0) return Usage();
    } else {
        // Without --hash a file is hashed with the token's own algorithm.
        KELDORTimeStampInfo info{};
        info.size = sizeof info;
        const int rc = KELDORGetTimeStampInfoEx(&token, &info);
        if (rc != KELDOR_OK) return Fail("not a readable token", rc);
        if ((algorithm = AlgorithmByOid(info.hashAlgorithm)) == 0) return Fail("unknown digest algorithm", KELDOR_ERR_BAD_ARGUMENT);
    }

    DigestRecord digest{};
    int rc = KELDOR_OK;
    if (!file.empty()) {
        if ((rc = DigestFile(file, algorithm, digest)) != KELDOR_OK) return Fail("cannot hash " + file, rc);
    } else {
        // The OID comes with an empty digest of the algorithm; the bytes are the caller's.
        KELDORHashHandle ctx = nullptr;
        if ((rc = KELDORHashInitEx(&ctx, algorithm)) != KELDOR_OK || (rc = KELDORHashFinalEx(ctx, &digest)) != KELDOR_OK)
            return Fail("digest", rc);
        std::vector<std::uint8_t> bytes;
        try {
            bytes = lvhex::Decode(hex);
        } catch (...) {
            return Fail("not a hexadecimal digest", KELDOR_ERR_BAD_ARGUMENT);
        }
        if (bytes.empty() || hex.size() % 2 != 0 || bytes.size() > sizeof digest.digest)
            return Fail("not a hexadecimal digest", KELDOR_ERR_BAD_ARGUMENT);
        std::memset(digest.digest, 0, sizeof digest.digest);
        std::memcpy(digest.digest, bytes.data(), bytes.size());
        digest.length = static_cast<std::uint32_t>(bytes.size());
    }

    const int status = KELDORUVerifyTimeStampTokenByPolicy(&token, &digest, 0, nullptr, nullptr, static_cast<int>(policy));
    std::cout << "status: " << status << "\n";
    return 0;
}

int Request(int argc, char** argv) {
    std::string url;
    std::string hash = "sha256";
    std::string file;
    std::string out;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--url" || arg == "--hash" || arg == "-o") && i + 1 < argc) {
            (arg == "--url" ? url : arg == "--hash" ? hash : out) = argv[++i];
        } else if (file.empty() && arg.rfind("-", 0) != 0) {
            file = arg;
        } else {
            return Usage();
        }
    }
    if (url.empty() || file.empty() || out.empty()) return Usage();
    const int algorithm = hash == "sha256" ? KELDOR_HASH_SHA256
                        : hash == "sha384" ? KELDOR_HASH_SHA384
                        : hash == "sha512" ? KELDOR_HASH_SHA512
                        : hash == "sha1"   ? KELDOR_HASH_SHA1
                                           : 0;
    if (algorithm == 0) return Usage();

    KELDORConnection connection{};
    if (url.size() >= sizeof connection.url) return Fail("URL too long", KELDOR_ERR_BAD_ARGUMENT);
    std::memcpy(connection.url, url.c_str(), url.size() + 1);

    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail("cannot read " + file, KELDOR_ERR_BAD_ARGUMENT);
    KELDORHashHandle ctx = nullptr;
    int rc = KELDORHashInitEx(&ctx, algorithm);
    if (rc != KELDOR_OK) return Fail("digest", rc);
    std::vector<char> chunk(64 * 1024);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
        KELDORHashUpdateEx(ctx, chunk.data(), static_cast<std::size_t>(in.gcount()));
    TimeStampRequest request{};
    if ((rc = KELDORHashFinalEx(ctx, &request.digest)) != KELDOR_OK) return Fail("digest", rc);
    request.option1 = 1;
    request.option2 = 1;

    std::vector<std::uint8_t> buffer(64 * 1024);
    TimeStampTokenBuffer token{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0, 0};
    rc = KELDORHTTP3161CreateTimeStampToken(&connection, &request, &token);
    if (rc != KELDOR_OK) return Fail("token request failed", rc);

    // The old TOKEN stays whole unless the new one is written in full.
    int error = 0;
    if (!lvwin32::ReplaceFileContents(out, token.data, token.length, 0644, &error))
        return Fail("cannot write " + out + ": " + std::strerror(error), KELDOR_ERR_INTERNAL);
    return 0;
}

int Info(int argc, char** argv) {
    if (argc != 3) return Usage();
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!ReadTokenFile(argv[2], bytes, why)) return Fail(why, KELDOR_ERR_BAD_ARGUMENT);
    const TimeStampToken token{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    KELDORTimeStampInfo info{};
    info.size = sizeof info;
    const int rc = KELDORGetTimeStampInfoEx(&token, &info);
    if (rc != KELDOR_OK) return Fail("not a readable token", rc);
    std::string serial;
    char hex[3];
    for (int i = 0; i < info.serialLength; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", info.serial[i]);
        serial += hex;
    }
    std::cout << "policy: " << info.policy << "\n"
              << "gentime: " << info.genTime << "\n"
              << "digest-oid: " << info.hashAlgorithm << "\n"
              << "serial: " << serial << "\n"
              << "tsa: " << info.tsaName << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "request") == 0) return Request(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0) return Info(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "verify") == 0) return Verify(argc, argv);
    return Usage();
}
