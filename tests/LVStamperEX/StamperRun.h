// The Stamper plug-in in acrohost as the plug-in suites run it: a folder with the real plug-ins
// (each may be left out), their image library and zone file, and the test client; the settings
// file the Generate command reads; and what the outside readers say about the file it saved.
#ifndef TESTS_LVSTAMPEREX_STAMPERRUN_H
#define TESTS_LVSTAMPEREX_STAMPERRUN_H

#include "LibraryVerification.h"
#include "PdfFixtureBuilder.h"
#include "PluginRun.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "ToolRunner.h"

#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace stampertest {

namespace fs = std::filesystem;

constexpr char kToolbar[] = "lumi:lumivane_KAVELMOR_Stamper";

struct Launch {
    bool digsig = true;
    bool stamper = true;
    bool client = false;
    bool verifier = false;      // the Verifier plug-in and its button too
    bool verifierFirst = false; // the client puts the Verifier's button up before the Stamper starts
    std::string hostVersion;
    std::vector<std::string> withheld;
    std::vector<std::string> answers; // answered during start-up
    std::vector<std::string> script;
};

using Outcome = lvtest::PluginRunOutcome;

class StamperPluginTest : public ::testing::Test {
protected:
    std::string Pdf(const std::string& name) {
        const std::string path = dir_.File(name);
        if (!fs::exists(path)) lvtest::WriteFileText(path, lvtest::MakeBasePdf(1));
        return path;
    }

    Outcome Run(const Launch& launch) { return lvtest::RunPlugins(dir_, ACROHOST_PROGRAM, Request(launch)); }
    // The same run started and left running: its process id (see lvtest::StartPlugins).
    int Start(const Launch& launch) { return lvtest::StartPlugins(dir_, ACROHOST_PROGRAM, Request(launch)); }

    lvtest::PluginRunRequest Request(const Launch& launch) {
        const fs::path plugins = lvtest::NewPluginFolder(dir_, runs_);
        if (launch.digsig) lvtest::PlaceDigSig(plugins, DIGSIG_PLUGIN, DIGSIG_IMAGES, DIGSIG_ZONES);
        if (launch.stamper) lvtest::PlacePlugin(STAMPER_PLUGIN, plugins, "lumivane_KAVELMOR_Stamper.so");
        if (launch.client) lvtest::PlacePlugin(STAMPER_CLIENT, plugins, "StamperClient.so");
        if (launch.verifier) lvtest::PlacePlugin(VERIFIER_PLUGIN, plugins, "lumivane_KAVELMOR_Verifier.so");
        if (launch.verifierFirst) {
            ::setenv("LVCLIENT_VERIFY", "1", 1);
        } else {
            ::unsetenv("LVCLIENT_VERIFY");
        }
        return lvtest::PluginRunRequest{plugins,        launch.hostVersion, false, launch.withheld,
                                        launch.answers, launch.script,      {}};
    }

    lvtest::TempDir dir_;
    int runs_ = 0;
};

// The bytes the newest signature's token covers and the token itself: the ranges of its
// /ByteRange in order; a visible seal (eight range values, its token after a 12-byte head in
// /Contents) also covers its text layer without the date and time slots of /ImprintInfo.
inline bool NewestSignedData(const std::string& path, std::string& signedBytes, std::vector<std::uint8_t>& token,
                             const std::string& password = "") {
    QPDF q;
    q.processFile(path.c_str(), password.c_str());
    QPDFObjectHandle fields = q.getRoot().getKey("/AcroForm").getKey("/Fields");
    if (!fields.isArray() || fields.getArrayNItems() < 1) return false;
    QPDFObjectHandle v = fields.getArrayItem(fields.getArrayNItems() - 1).getKey("/V");
    if (!v.isDictionary()) return false;
    QPDFObjectHandle br = v.getKey("/ByteRange");
    const int n = br.isArray() ? br.getArrayNItems() : 0;
    if (n != 4 && n != 8) return false;
    const std::string bytes = lvtest::ReadFileText(path);
    signedBytes.clear();
    for (int i = 0; i < n; i += 2) {
        const auto at = static_cast<std::size_t>(br.getArrayItem(i).getIntValue());
        const auto length = static_cast<std::size_t>(br.getArrayItem(i + 1).getIntValue());
        if (at + length > bytes.size()) return false;
        signedBytes += bytes.substr(at, length);
    }
    // /Contents as the file holds it: the longest hole between the ranges, "<digits>" never
    // encrypted (qpdf would decrypt a document time stamp's).
    std::vector<std::pair<std::size_t, std::size_t>> sorted;
    for (int i = 0; i < n; i += 2)
        sorted.emplace_back(static_cast<std::size_t>(br.getArrayItem(i).getIntValue()),
                            static_cast<std::size_t>(br.getArrayItem(i + 1).getIntValue()));
    std::sort(sorted.begin(), sorted.end());
    std::string contents;
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        const std::size_t from = sorted[i].first + sorted[i].second;
        const std::size_t to = sorted[i + 1].first;
        if (to > bytes.size() || to <= from) continue;
        std::string digits = bytes.substr(from, to - from);
        if (digits.size() >= 2 && digits.front() == '<' && digits.back() == '>')
            digits = digits.substr(1, digits.size() - 2);
        if (digits.size() <= 2 * contents.size() || digits.size() % 2 != 0 ||
            digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
            continue;
        contents.clear();
        for (std::size_t at = 0; at < digits.size(); at += 2)
            contents.push_back(static_cast<char>(std::stoi(digits.substr(at, 2), nullptr, 16)));
    }
    token.clear();
    if (n == 4) {
        // The token is the DER sequence at the start of the zero-padded /Contents.
        if (contents.empty() || static_cast<std::uint8_t>(contents[0]) != 0x30) return false;
        const std::vector<unsigned char> der = lvtest::LeadingDerElement(contents);
        token.assign(der.begin(), der.end());
        return !token.empty();
    }
    QPDFObjectHandle imprint = v.getKey("/ImprintInfo");
    QPDFObjectHandle normal = fields.getArrayItem(fields.getArrayNItems() - 1).getKey("/AP").getKey("/N");
    if (imprint.getArrayNItems() != 17 || !normal.isStream()) return false;
    QPDFObjectHandle text = normal.getDict()
                                .getKey("/Resources")
                                .getKey("/XObject")
                                .getKey("/FRM")
                                .getDict()
                                .getKey("/Resources")
                                .getKey("/XObject")
                                .getKey("/n2");
    if (!text.isStream()) return false;
    auto item = [&](int i) { return static_cast<std::size_t>(imprint.getArrayItem(i).getIntValue()); };
    std::shared_ptr<Buffer> decoded = text.getStreamData(qpdf_dl_all);
    const std::string layer(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize());
    if (item(13) + item(14) > layer.size() || item(10) + item(11) > item(13)) return false;
    signedBytes += layer.substr(0, item(10)) + layer.substr(item(10) + item(11), item(13) - item(10) - item(11)) +
                   layer.substr(item(13) + item(14));
    if (contents.size() <= 12) return false;
    const std::uint32_t length = static_cast<std::uint8_t>(contents[8]) |
                                 static_cast<std::uint32_t>(static_cast<std::uint8_t>(contents[9])) << 8;
    if (12 + length > contents.size()) return false;
    token.assign(contents.begin() + 12, contents.begin() + 12 + length);
    return true;
}

class GenerateTest : public StamperPluginTest {
protected:
    static stamptest::Authority& Authority() { return stamptest::SharedAuthority(); }

    fs::path Settings() const { return lvtest::PluginSettingsFolder(dir_, 20); }

    // The settings: the TSA, the plain RFC 3161 road, save over the file, invisible seal face, and
    // `sections` after them.
    void Configure(const std::string& tsa = "", int numMaxLog = 1000, const std::string& sections = "") {
        fs::create_directories(Settings());
        lvtest::WriteFileText(
            (Settings() / "lumivane_KAVELMOR.ini").string(),
            "[Init]\nFirstInit=0\n[Action]\nTSServer=" + (tsa.empty() ? Authority().server.Url() : tsa) +
                "\nProtocol=1\n[BASE]\nSaveOverWrite=1\nReadOnly=0\nNumMaxLog=" + std::to_string(numMaxLog) +
                "\n[SealFace]\nVisible=0\n" + sections);
    }

    // A one-page document; `catalogExtra` goes into the catalogue, `pageExtra` into the page,
    // `objects` are added from number 5 on.
    std::string Document(const std::string& name, const std::string& catalogExtra, const std::string& pageExtra,
                         const std::vector<std::string>& objects = {}) {
        lvtest::PdfFixtureBuilder b("1.7");
        b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
        b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + pageExtra + " >>");
        b.AddStream(4, "", "BT /F1 12 Tf 72 720 Td (Stamp me) Tj ET");
        for (std::size_t i = 0; i < objects.size(); ++i)
            b.AddObject(static_cast<int>(5 + i), objects[i]);
        b.EndRevision({}, "/Root 1 0 R");
        const std::string path = dir_.File(name);
        EXPECT_TRUE(b.WriteTo(path));
        return path;
    }

    // Presses Generate on the document with the answers given (the root-certificate question
    // is answered first when `root` is not empty).
    Outcome Generate(const std::string& path, const std::vector<std::string>& answers,
                     const std::vector<std::string>& after = {}) {
        // The token check trusts the root from the user's ROOT store only.
        lvtest::CertStoreSandbox stores;
        stamptest::TrustPki(stores, Authority().pki);
        Launch launch;
        launch.script = {"open " + path};
        for (const std::string& a : answers)
            launch.script.push_back("answer " + a);
        launch.script.push_back(std::string("press ") + kToolbar);
        launch.script.insert(launch.script.end(), after.begin(), after.end());
        launch.script.push_back("close");
        return Run(launch);
    }

    fs::path StampLogPath() const { return Settings() / "log" / "StampLog.txt"; }

    // openssl accepts the newest signature's token over the bytes it covers: the ranges of its
    // /ByteRange and, for a visible seal, its text layer without the date and time slots.
    void ExpectOpensslAcceptsTheToken(const std::string& path, const std::string& password = "") {
        std::string signedBytes;
        std::vector<std::uint8_t> token;
        ASSERT_TRUE(NewestSignedData(path, signedBytes, token, password));
        lvtest::TempDir work;
        lvtest::ToolResult ts = stamptest::OpensslVerifyToken(Authority(), work, signedBytes, token);
        EXPECT_EQ(ts.exitCode, 0) << ts.output;
    }
};

constexpr char kRootYes[] = "YES|Security Warning";

} // namespace stampertest

#endif
