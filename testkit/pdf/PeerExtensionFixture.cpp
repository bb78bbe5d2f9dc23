/*
 * Adds a further validation store to a stamped document and computes the signature keys under
 * which the store files its entries. AddStoreAgain adds the certificate and CRL streams first,
 * then one entry per key from ContentsKeys, then the /VRI and /DSS dictionaries and last the
 * catalog entry, because each step names object numbers taken in the steps before it.
 */
#include "PeerExtensionFixture.h"

#include "QpdfFixtures.h"
#include "TsaResponder.h"

#include <string>

namespace lvtest {
namespace {

std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

} // namespace

std::vector<std::string> ContentsKeys(const std::string& pdf) {
    std::vector<std::string> keys;
    // The search text includes the opening bracket, so a page's "/Contents 5 0 R" does not match.
    // Its 11 characters lead to the first hex digit.
    for (std::size_t at = pdf.find("/Contents <"); at != std::string::npos; at = pdf.find("/Contents <", at + 1)) {
        const std::size_t open = at + 11;
        const std::size_t close = pdf.find('>', open);
        if (close == std::string::npos) break;
        // The digest covers the whole string between the brackets, zero padding included; cutting
        // the padding off would give another key.
        keys.push_back(UpperHexOf(TsaResponder::Digest(HexToBytes(pdf.substr(open, close - open)), "sha1")));
    }
    return keys;
}

int AddStoreAgain(StampedPdfMaker& maker, const std::vector<Bytes>& certificates, const std::vector<Bytes>& crls) {
    PdfFixtureBuilder& builder = maker.Builder();
    std::string certRefs, crlRefs;
    for (const Bytes& certificate : certificates) {
        const int number = maker.NextObjectNumber();
        builder.AddStream(number, "", std::string(certificate.begin(), certificate.end()));
        certRefs += Ref(number) + " ";
    }
    for (const Bytes& crl : crls) {
        const int number = maker.NextObjectNumber();
        builder.AddStream(number, "", std::string(crl.begin(), crl.end()));
        crlRefs += Ref(number) + " ";
    }
    std::string entries;
    for (const std::string& key : ContentsKeys(maker.Pdf())) {
        const int entry = maker.NextObjectNumber();
        builder.AddObject(entry, "<< /Cert [" + certRefs + "] /CRL [" + crlRefs + "] /TU (D:20250301120000Z) >>");
        entries += " /" + key + " " + Ref(entry);
    }
    const int vri = maker.NextObjectNumber();
    builder.AddObject(vri, "<<" + entries + " >>");
    const int dss = maker.NextObjectNumber();
    builder.AddObject(dss, "<< /VRI " + Ref(vri) + " /Certs [" + certRefs + "] /CRLs [" + crlRefs + "] >>");
    maker.SetCatalogEntry("DSS", Ref(dss));
    return dss;
}

} // namespace lvtest
