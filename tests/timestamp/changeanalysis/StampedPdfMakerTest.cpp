// The stamped-document maker writes files an outside reader accepts, and tokens that an outside
// verifier finds valid over exactly the signed byte ranges.
#include "ChangeAnalysisSupport.h"
#include "QpdfFixtures.h"
#include "ToolRunner.h"

using lvtest::StampedPdfMaker;
using lvtest::StampKind;
using lvtest::StampOptions;

namespace {

TEST(StampedPdfMaker, FilesPassQpdfAndTokensVerifyOverTheSignedRanges) {
    const auto& authority = catest::SharedAuthority();
    for (auto kind : {lvtest::PdfFixtureBuilder::XRefKind::Table, lvtest::PdfFixtureBuilder::XRefKind::Stream}) {
        lvtest::StampedPdfOptions options;
        options.xref.kind = kind;
        // Compression goes with the stream run only, so the loop covers two of the four
        // combinations.
        options.compress = kind != lvtest::PdfFixtureBuilder::XRefKind::Table;
        StampedPdfMaker maker(catest::Responder(), options);
        StampOptions own;
        own.fieldName = "Own";
        lvtest::MadeStamp first = maker.AddStamp(own);
        maker.AddValidationData(authority.tsa.Der(), lvtest::ToBytes("crl"));
        StampOptions ext;
        ext.fieldName = "Extension";
        ext.kind = StampKind::DocTimeStamp;
        lvtest::MadeStamp second = maker.AddStamp(ext);
        // These additions come after the second stamp, so both stamps are verified in a file that
        // has grown past what they signed.
        maker.AddAnnotation(1);
        maker.AddEmbeddedFile();

        lvtest::TempDir dir;
        const std::string path = dir.File("stamped.pdf");
        ASSERT_TRUE(maker.WriteTo(path));
        std::string output;
        EXPECT_EQ(lvtest::RunQpdf({"--check", path}, &output), 0) << output;

        for (const lvtest::MadeStamp* made : {&first, &second}) {
            // The signed bytes: every range of the stamp's /ByteRange, as the file holds them.
            std::string signedBytes;
            // The numbers are pairs of offset and length: [0 10 20 30] gives bytes 0 to 9 and 20
            // to 49, leaving out the gap between them that holds the signature's contents. The
            // ranges are cut from the finished file, so an update that moved earlier bytes would
            // break the digest here.
            for (std::size_t i = 0; i + 1 < made->byteRange.size(); i += 2)
                signedBytes += maker.Pdf().substr(static_cast<std::size_t>(made->byteRange[i]),
                                                  static_cast<std::size_t>(made->byteRange[i + 1]));
            const std::string data = dir.File("signed.bin");
            const std::string token = dir.File("token.der");
            ASSERT_TRUE(lvtest::WriteFileText(data, signedBytes));
            lvtest::WriteFileBytes(token, made->token);
            // The option -token_in says that the input is a bare token and not a whole time stamp
            // response, and only the root is given as trust anchor.
            lvtest::ToolResult r = lvtest::RunTool({"openssl", "ts", "-verify", "-data", data, "-in", token,
                                                    "-token_in", "-CAfile", authority.root.CertPath().string()});
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_NE(r.output.find("Verification: OK"), std::string::npos) << r.output;
        }
    }
}

} // namespace
