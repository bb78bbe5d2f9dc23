// lvtoken request --url URL [--hash sha256|sha384|sha512|sha1] FILE -o TOKEN
// lvtoken info TOKEN
// lvtoken verify TOKEN (--file FILE [--hash NAME] | --digest HEX --hash NAME) [--policy N]
//
// A thin driver of the core library and the utility library: the digest of FILE and an RFC 3161
// token for it; the token information record as text; the verification status of a token by
// policy (1 when not given), printed as "status: <code> <meaning>" and answered with exit status 0
// for "2501 valid" only, 1 otherwise. TOKEN is written only when a token was obtained.
#include "BinaryTextConverter.h"
#include "FetchNote.h"
#include "LVResultCodes.h"
#include "ResultMeaning.h"
#include "ToolCli.h"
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
#include <string>
#include <vector>

namespace {

const lvtool::Tool kTool(
    "lvtoken",
    "usage: lvtoken request --url URL [--hash sha256|sha384|sha512|sha1] FILE -o TOKEN\n"
    "       lvtoken info TOKEN\n"
    "       lvtoken verify TOKEN (--file FILE [--hash NAME] | --digest HEX --hash NAME) [--policy N]\n"
    "  --hash NAME  sha256, sha384, sha512 or sha1: the digest request makes of FILE (default\n"
    "               sha256); for verify, the algorithm of FILE's or HEX's digest (default: the\n"
    "               token's own; md5 too, for old tokens)\n"
    "  --policy N   1 issuer chain from the certificate stores and the chain's CRLs, fetched from the\n"
    "               URLs the certificates name (default); 2 issuer chain without CRLs; 3 the token's\n"
    "               own signature and certificate only\n"
    "verify prints \"status: CODE MEANING\" and exits 0 only for 2501 (valid); trust anchors come\n"
    "from the ROOT certificate store ($LV_CERTSTORE_DIR/ROOT, else\n"
    "${XDG_CONFIG_HOME:-$HOME/.config}/VESKO lumivane/certstores/ROOT).\n"
    "lvtoken --version prints the version.\n"
    "example: lvtoken request --url http://127.0.0.1:8080/tsa doc.txt -o doc.tst\n");

int AlgorithmByName(const std::string& hash) {
    return hash == "sha256"   ? KELDOR_HASH_SHA256
           : hash == "sha384" ? KELDOR_HASH_SHA384
           : hash == "sha512" ? KELDOR_HASH_SHA512
           : hash == "sha1"   ? KELDOR_HASH_SHA1
           : hash == "md5"    ? KELDOR_HASH_MD5
                              : 0;
}

// Tokens are a few KiB; a larger file (or a device such as /dev/zero) is no token.
constexpr std::size_t kMaxTokenFileSize = 1u << 20;

// The digest of a file through the core library; false after the tool's message.
bool DigestFile(const std::string& file, int algorithm, DigestRecord& out) {
    KELDORHashHandle ctx = nullptr;
    const int rc = KELDORHashInitEx(&ctx, algorithm);
    if (rc != KELDOR_OK) {
        kTool.FailCode(rc, file);
        return false;
    }
    const bool read = kTool.StreamInput(
        file, [ctx](const std::uint8_t* data, std::size_t size) { KELDORHashUpdateEx(ctx, data, size); });
    if (!read) {
        KELDORHashFinalEx(ctx, nullptr);
        return false;
    }
    const int final = KELDORHashFinalEx(ctx, &out);
    if (final != KELDOR_OK) kTool.FailCode(final, file);
    return final == KELDOR_OK;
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

// Exactly one operand, the one the command is about.
bool OneOperand(const lvtool::ParsedArgs& args, const char* name) {
    if (args.operands.empty()) {
        kTool.UsageError(std::string("missing ") + name);
        return false;
    }
    if (args.operands.size() > 1) {
        kTool.UsageError("unexpected argument", args.operands[1]);
        return false;
    }
    return true;
}

int Verify(int argc, char** argv) {
    lvtool::ParsedArgs args;
    if (!kTool.ParseArgs(argc, argv, 2, {{"--file", true}, {"--digest", true}, {"--hash", true}, {"--policy", true}},
                         args))
        return 2;
    if (args.help) return kTool.Help();
    if (!OneOperand(args, "TOKEN")) return 2;
    const std::string tokenPath = args.operands[0];
    const std::string file = args.Get("--file"), hex = args.Get("--digest"), hash = args.Get("--hash");
    if (args.Has("--file") == args.Has("--digest")) return kTool.UsageError("give either --file FILE or --digest HEX");
    if (args.Has("--digest") && hash.empty()) return kTool.UsageError("--digest needs --hash NAME");
    long long policy = 1;
    // 1 full check, 2 without revocation lists, 3 the token's own signature and certificate only.
    if (args.Has("--policy") && !kTool.Number("--policy", args.Get("--policy"), 1, 3, policy)) return 2;
    int algorithm = 0;
    if (!hash.empty() && (algorithm = AlgorithmByName(hash)) == 0)
        return kTool.UsageError("unknown digest algorithm for --hash", hash);

    DigestRecord digest{};
    if (args.Has("--digest")) {
        // The OID and the length come with an empty digest of the named algorithm; the bytes are
        // the caller's and must be as long as that algorithm's, so a digest named with the wrong
        // algorithm is refused here whichever way it was given, not handed on as another record.
        KELDORHashHandle ctx = nullptr;
        int rc = KELDORHashInitEx(&ctx, algorithm);
        if (rc != KELDOR_OK || (rc = KELDORHashFinalEx(ctx, &digest)) != KELDOR_OK) return kTool.FailCode(rc, hash);
        std::vector<std::uint8_t> bytes;
        try {
            bytes = lvhex::Decode(hex);
        } catch (...) {
            return kTool.UsageError("not a hexadecimal digest", hex);
        }
        if (hex.size() % 2 != 0 || bytes.size() != digest.length)
            return kTool.UsageError(
                "not a " + hash + " digest (" + std::to_string(2 * digest.length) + " hexadecimal digits)", hex);
        std::memset(digest.digest, 0, sizeof digest.digest);
        std::memcpy(digest.digest, bytes.data(), bytes.size());
    }

    std::vector<std::uint8_t> tokenBytes;
    if (!kTool.ReadInput(tokenPath, tokenBytes, "a token", kMaxTokenFileSize)) return 1;
    const TimeStampToken token{tokenBytes.data(), static_cast<std::uint32_t>(tokenBytes.size())};

    if (args.Has("--file")) {
        if (algorithm == 0) {
            // Without --hash a file is hashed with the token's own algorithm.
            KELDORTimeStampInfo info{};
            info.size = sizeof info;
            const int rc = KELDORGetTimeStampInfoEx(&token, &info);
            if (rc != KELDOR_OK) return kTool.FailCode(rc, tokenPath);
            if ((algorithm = AlgorithmByOid(info.hashAlgorithm)) == 0)
                return kTool.Fail("the token's digest algorithm is not supported", info.hashAlgorithm);
        }
        if (!DigestFile(file, algorithm, digest)) return 1;
    }

    const int status =
        KELDORUVerifyTimeStampTokenByPolicy(&token, &digest, 0, nullptr, nullptr, static_cast<int>(policy));
    std::string detail;
    if (status != lv::kStatusValid) {
        char text[1024];
        std::uint32_t length = sizeof text;
        if (KELDORUPRVGetFailureDetail(text, &length) == lv::kOk) detail.assign(text, length);
    }
    std::cout << "status: " << status << " " << lvtool::WithDetail(lvtool::ResultMeaning(status), detail) << "\n";
    const std::string unfetched = UnfetchedNote(status, tokenBytes.data(), tokenBytes.size());
    if (!unfetched.empty()) std::cout << unfetched << "\n";
    return status == lv::kStatusValid ? 0 : 1;
}

int Request(int argc, char** argv) {
    lvtool::ParsedArgs args;
    if (!kTool.ParseArgs(argc, argv, 2, {{"--url", true}, {"--hash", true}, {"-o", true}}, args)) return 2;
    if (args.help) return kTool.Help();
    if (!OneOperand(args, "FILE")) return 2;
    const std::string url = args.Get("--url"), hash = args.Get("--hash", "sha256"), out = args.Get("-o");
    const std::string file = args.operands[0];
    if (url.empty()) return kTool.UsageError("missing --url URL");
    if (out.empty()) return kTool.UsageError("missing -o TOKEN");
    if (hash == "md5")
        return kTool.UsageError("md5 is too weak to request a token with (sha256, sha384, sha512 or sha1)", "--hash");
    const int algorithm = AlgorithmByName(hash);
    if (algorithm == 0) return kTool.UsageError("unknown digest algorithm for --hash", hash);

    KELDORConnection connection{};
    if (!kTool.Url("--url", url, sizeof connection.url - 1)) return 2;
    std::memcpy(connection.url, url.c_str(), url.size() + 1);

    TimeStampRequest request{};
    if (!DigestFile(file, algorithm, request.digest)) return 1;
    request.option1 = 1;
    request.option2 = 1;

    std::vector<std::uint8_t> buffer(64 * 1024);
    TimeStampTokenBuffer token{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0, 0};
    const int rc = KELDORHTTP3161CreateTimeStampToken(&connection, &request, &token);
    if (rc != KELDOR_OK)
        return kTool.Fail(std::string("the token request failed (") + lvtool::ResultMeaning(rc) + ")", url, rc);

    // The old TOKEN stays whole unless the new one is written in full.
    int error = 0;
    if (!lvwin32::ReplaceFileContents(out, token.data, token.length, 0644, &error))
        return kTool.Fail("cannot write the token (" + lvtool::OutputErrorText(error) + ")", out, KELDOR_ERR_INTERNAL);
    return 0;
}

int Info(int argc, char** argv) {
    lvtool::ParsedArgs args;
    if (!kTool.ParseArgs(argc, argv, 2, {}, args)) return 2;
    if (args.help) return kTool.Help();
    if (!OneOperand(args, "TOKEN")) return 2;
    std::vector<std::uint8_t> bytes;
    if (!kTool.ReadInput(args.operands[0], bytes, "a token", kMaxTokenFileSize)) return 1;
    const TimeStampToken token{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    KELDORTimeStampInfo info{};
    info.size = sizeof info;
    const int rc = KELDORGetTimeStampInfoEx(&token, &info);
    if (rc != KELDOR_OK) return kTool.FailCode(rc, args.operands[0]);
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

} // namespace

int main(int argc, char** argv) {
    if (kTool.VersionCall(argc, argv)) return 0;
    if (argc < 2) return kTool.UsageError();
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") return kTool.Help();
    if (command == "request") return Request(argc, argv);
    if (command == "info") return Info(argc, argv);
    if (command == "verify") return Verify(argc, argv);
    return kTool.UsageError("unknown command", command);
}
