// Test-only maker of time-stamped PDF files: a small document, then incremental updates that add
// the system's time stamps exactly as it lays them out, and updates of every other kind that the
// change analysis has to judge.
//
// A stamp update writes the signature field merged with its invisible widget (on a page's
// /Annots), the signature dictionary with filter "lumi_VESKO.KAVELMOR", /SubFilter, /ByteRange,
// /Contents (kind 2: header, length and token; or a document time stamp: the DER token itself),
// /M, /TimeZoneInfo, /TimeStampFlags, /ImprintInfo and /Prop_Build, and the /AcroForm with
// /SigFlags 3. After the revision is written its /ByteRange is filled in, the signed ranges are
// digested and the responder's real token over them goes into /Contents. Every other update is
// one revision of its own.
//
// Object numbers: 1 catalog, 2 page tree, then per page its dictionary and content stream (and
// its /Annots array when the pages keep it in an object of its own).
#ifndef TESTKIT_PDF_STAMPEDPDFMAKER_H
#define TESTKIT_PDF_STAMPEDPDFMAKER_H

#include "PdfFixtureBuilder.h"
#include "TsaResponder.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lvtest {

struct StampedPdfOptions {
    int pages = 2;
    bool annotsAsObject = false;         // /Annots arrays as objects of their own instead of direct arrays
    PdfFixtureBuilder::XRefOptions xref; // the form of every cross-reference section
    bool compress = false;               // stream forms: dictionaries go into object streams (never a signature)
    int firstObjectNumber = 1;           // the catalog's number; the others follow
    std::string pageExtra;               // more entries of every page dictionary (PDF text)
    std::string pageResources = "<< >>"; // every page's /Resources (PDF text)
    // /VRI keys over the whole decoded /Contents (padding included) instead of the token alone.
    bool vriKeyOverContents = false;
    // The /AcroForm dictionary held in the catalog itself instead of an object of its own.
    bool acroFormInCatalog = false;
};

enum class StampKind { Token, DocTimeStamp };

struct StampOptions {
    std::string fieldName = "Stamp";
    StampKind kind = StampKind::Token;
    std::string filter = "lumi_VESKO.KAVELMOR";
    // Empty: no /Prop_Build.
    std::string buildName = "lumi_VESKO.KAVELMOR.for_Acrobat";
    int page = 0;
    // /ImprintInfo element 6 (1 marks a seal that comes with new page content).
    int imprintSeal = 0;
    // A fixed object number for the widget (0: the next free one).
    int widgetNumber = 0;
    // The whole /ImprintInfo array text (empty: 17 integers, all 0 but element 6).
    std::string imprintInfo;
    // The digest the token is requested over ("sha256", "md5", "sha224", ...).
    std::string hash = "sha256";
    // The /SubFilter value as PDF text (a name, or a string as a faulty writer puts it).
    std::string subFilter = "/ETSI.RFC3161";
    // A document time stamp's build: "/R" of "/Prop_Build" "/Filter".
    int filterRevision = 2;
    // The /TimeZoneInfo array text: zone key, offset in minutes, label.
    std::string timeZoneInfo = "[1 0 (UTC)]";
    // false: the widget names its page with /P but is not put on the page's /Annots (as some
    // writers add a document time stamp).
    bool onPage = true;
    // The widget's /F: Hidden with Print and Locked (134), or (false) the writer's Print and Locked
    // (132). These tokens are no whole stamps to the verifier, so a later stamp of the maker that is
    // not hidden reads as an unverified signature that shows.
    bool hidden = true;
    // Annotations the stamp's revision takes off its page's /Annots while it adds its widget.
    std::vector<int> dropAnnotations;
    // Text replacements in the signature dictionary and the widget as written (another writer's
    // spelling of the same names, "/FT /Sig" to "/F#54 /S#69g"); never of /ByteRange, /Contents or
    // /M, which the maker finds by their text.
    std::vector<std::pair<std::string, std::string>> spellings;
};

struct MadeStamp {
    int widget = 0;
    int signature = 0;
    Bytes token;
    std::vector<std::int64_t> byteRange;
};

class StampedPdfMaker {
public:
    explicit StampedPdfMaker(const TsaResponder& tsa, StampedPdfOptions options = {});

    MadeStamp AddStamp(const StampOptions& options);
    // A document security store: /DSS with /Certs, /CRLs and one /VRI entry (key: upper-case
    // hex SHA-1 of the token) per stamp made so far. The first call adds /DSS to the catalog;
    // later ones rewrite the same /DSS and /VRI objects with the entries of the newer stamps.
    void AddValidationData(const Bytes& certificate, const Bytes& crl);
    // The same with several certificates and CRLs in every new /VRI entry (a TSA certificate with
    // its chain).
    void AddValidationData(const std::vector<Bytes>& certificates, const std::vector<Bytes>& crls);
    // The next AddValidationData writes the store under new object numbers (a new /DSS and /VRI,
    // the catalog naming them), keeping every entry the old store had, as some writers do.
    void RenumberValidationData() {
        m_dss = 0;
        m_vri = 0;
    }
    // Rewrites the page's content stream object in place.
    void ChangeContentStream(int page);
    // A new content stream object that replaces the page's /Contents.
    void ReplacePageContents(int page);
    // A text annotation on the page (or one of the given body, PDF text without /P); answers its
    // object number.
    int AddAnnotation(int page, const std::string& body = std::string());
    // Takes the annotation off the page's /Annots; freeObject also frees its object.
    void RemoveAnnotation(int page, int annotation, bool freeObject);
    // An /OpenAction JavaScript action of its own in the catalog (actionNumber 0: the next free).
    void AddJavaScript(int actionNumber = 0);
    // The catalog's /OpenAction set to value (PDF text: a destination, or an action dictionary
    // held in the catalog itself).
    void SetOpenAction(const std::string& value);
    // Any catalog entry set to value (PDF text), in an update of its own.
    void SetCatalogEntry(const std::string& key, const std::string& value);
    // The /AcroForm written again with more entries (PDF text), in an update of its own.
    void SetAcroFormExtra(const std::string& extra);
    // /Names /EmbeddedFiles with one file specification and its stream.
    void AddEmbeddedFile();
    // An outline with one item.
    void AddOutlineItem();
    // The page gains /Rotate 90.
    void RotatePage(int page);
    // Two pages rewritten in one update.
    void RotateTwoPages();
    // The page tree node rewritten (its /Kids reversed).
    void ChangePageTree();
    // A new /Info dictionary (an update the rules accept but that is no stamp).
    void UpdateInfo();
    // One update that names object `number` as the trailer's /Info and writes it as `body`.
    void SetInfo(int number, const std::string& body);
    // Writes arbitrary objects (bodies in PDF syntax) and streams (dictionary entries without
    // /Length, and data) in an update of its own.
    struct RawStream {
        std::string dict;
        std::string data;
    };
    void AddRawUpdate(const std::map<int, std::string>& objects, const std::map<int, RawStream>& streams = {});
    // An update that only frees objects (number, next generation).
    void FreeObjects(const std::vector<std::pair<int, int>>& objects);
    // Replaces the extra entries of a page's dictionary; written with the page's next update.
    void SetPageExtra(int page, const std::string& extra) { m_pages.at(static_cast<std::size_t>(page)).extra = extra; }
    int PageNumber(int page) const { return m_pages.at(static_cast<std::size_t>(page)).number; }
    int ContentsNumber(int page) const { return m_pages.at(static_cast<std::size_t>(page)).contents; }
    int CatalogNumber() const { return m_catalog; }
    int AcroFormNumber() const { return m_acroForm; }
    int PageTreeNumber() const { return m_pageTree; }
    int ValidationDataNumber() const { return m_dss; }

    int Revisions() const { return m_revisions; }
    int NextObjectNumber() { return m_builder.NextObjectNumber() > m_next ? m_builder.NextObjectNumber() : m_next; }
    PdfFixtureBuilder& Builder() { return m_builder; }
    const std::string& Pdf() const { return m_builder.Bytes(); }
    bool WriteTo(const std::string& path) const { return m_builder.WriteTo(path); }

private:
    struct Page {
        int number = 0;
        int contents = 0;
        int annotsObject = 0;
        std::vector<int> annots;
        std::string extra;
    };

    int Allocate();
    void Put(int number, const std::string& body, bool compressible = true);
    void PutPage(std::size_t index);
    void PutCatalog();
    void PutPageTree();
    void PutAcroForm();
    void EndUpdate();
    std::string TrailerEntries() const;

    const TsaResponder& m_tsa;
    StampedPdfOptions m_options;
    PdfFixtureBuilder m_builder;
    int m_next = 1;
    int m_catalog = 0;
    int m_pageTree = 0;
    std::vector<Page> m_pages;
    bool m_kidsReversed = false;
    std::map<std::string, std::string> m_catalogEntries;
    int m_acroForm = 0;
    std::vector<int> m_fields;
    std::string m_acroFormExtra;
    std::vector<Bytes> m_tokens;
    std::vector<Bytes> m_contents; // decoded /Contents of every stamp
    int m_dss = 0;
    int m_vri = 0;
    std::string m_dssCerts;
    std::string m_dssCrls;
    std::vector<std::string> m_vriEntries;
    int m_info = 0;
    int m_revisions = 0;
};

// Bytes as upper-case hexadecimal digits (how /VRI keys and hex strings are written).
std::string UpperHexOf(const Bytes& bytes);

} // namespace lvtest

#endif
