// lvtoken request --url URL [--hash sha256|sha384|sha512|sha1] FILE -o TOKEN
// lvtoken info TOKEN
//
// A thin driver of the core library: the digest of FILE and an RFC 3161 token for it; the token
// information record as text. TOKEN is written only when a token was obtained.
#include "keldor.h"

#include <cstdio>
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
                 "       lvtoken info TOKEN\n";
    return 2;
}

int Fail(const std::string& what, int code) {
    std::cerr << "lvtoken: " << what << " (" << code << ")\n";
    return 1;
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

    const std::string partial = out + ".part";
    {
        std::ofstream o(partial, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char*>(token.data), token.length);
        if (!o) {
            std::remove(partial.c_str());
            return Fail("cannot write " + out, KELDOR_ERR_INTERNAL);
        }
    }
    std::error_code ec;
    std::filesystem::rename(partial, out, ec);
    if (ec) {
        std::remove(partial.c_str());
        return Fail("cannot write " + out, KELDOR_ERR_INTERNAL);
    }
    return 0;
}

int Info(int argc, char** argv) {
    if (argc != 3) return Usage();
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) return Fail(std::string("cannot read ") + argv[2], KELDOR_ERR_BAD_ARGUMENT);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    return Usage();
}
