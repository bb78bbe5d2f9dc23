// lvdemopdf sample OUT
// lvdemopdf change-page IN OUT
//
// The demo's documents, so that no binary sample is kept in the tree. "sample" writes a small
// two-page PDF with text on each page. "change-page" copies IN and appends one incremental update
// that gives the first page new content: a change after a time stamp that a verifier must report.
// IN is read through qpdf's object model, so the first page is found wherever it is kept (a plain
// object, an object stream, behind a cross-reference stream); the update follows the newest
// section's form (a table after a table, a stream after a stream). OUT replaces nothing until it
// is written whole, and only after qpdf has read it back with the new page.
#include "ToolCli.h"
#include "Win32Api.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

const lvtool::Tool kTool("lvdemopdf",
                         "usage: lvdemopdf sample OUT\n"
                         "       lvdemopdf change-page IN OUT\n"
                         "Writes the demo's two-page sample PDF, or appends to a copy of IN one incremental update\n"
                         "that replaces the first page's content.\n"
                         "example: lvdemopdf sample sample.pdf\n");

// Objects numbered from 1, each with its offset, then the table and the trailer.
std::string SamplePdf() {
    const char* texts[] = {"Sample document for RFC 3161 time stamps", "Page two: nothing changes here"};
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 595 842] >>");
    for (int page = 0; page < 2; ++page) {
        const int contents = 4 + 2 * page;
        objects.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 7 0 R >> >> /Contents " +
                          std::to_string(contents) + " 0 R >>");
        const std::string stream = std::string("BT /F1 18 Tf 72 760 Td (") + texts[page] + ") Tj ET";
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
    }
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// OUT in one step: a new file's mode under the umask, or the mode of the file it replaces.
int WriteResult(const std::string& path, const std::string& bytes) {
    int error = 0;
    if (lvwin32::ReplaceFileContents(path, bytes.data(), bytes.size(), lvwin32::OutputFileMode(path), &error)) return 0;
    return kTool.Fail("cannot write the file (" + lvtool::OutputErrorText(error) + ")", path);
}

// The offset the newest "startxref" names, counted as the file counts it; -1 when there is none.
long long NewestStartXref(const std::string& pdf) {
    const std::size_t at = pdf.rfind("startxref");
    if (at == std::string::npos) return -1;
    std::size_t i = at + 9;
    while (i < pdf.size() && (pdf[i] == ' ' || pdf[i] == '\t' || pdf[i] == '\r' || pdf[i] == '\n' || pdf[i] == '\f'))
        ++i;
    long long value = 0;
    std::size_t digits = 0;
    for (; i < pdf.size() && pdf[i] >= '0' && pdf[i] <= '9' && digits < 18; ++i, ++digits)
        value = value * 10 + (pdf[i] - '0');
    return digits == 0 ? -1 : value;
}

// The page's dictionary as PDF text with /Contents pointing at `contents`; every other entry kept
// as it is (indirect values as references).
std::string ChangedPageDictionary(QPDFObjectHandle page, int contents) {
    std::string dict = "<<";
    for (const std::string& key : page.getKeys()) {
        if (key == "/Contents") continue;
        dict += " " + QPDFObjectHandle::newName(key).unparse() + " " + page.getKey(key).unparse();
    }
    return dict + " /Contents " + std::to_string(contents) + " 0 R >>";
}

struct Entry {
    int number;
    int generation;
    std::size_t offset;
};

// A cross-reference stream (/W [1 4 2]) for the entries, numbered `self`, written at `offset`.
std::string XRefStream(std::vector<Entry> entries, int self, std::size_t offset, const std::string& trailer) {
    entries.push_back({self, 0, offset});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
    std::string index, data;
    for (const Entry& e : entries) {
        index += " " + std::to_string(e.number) + " 1";
        data += '\x01';
        for (int shift = 24; shift >= 0; shift -= 8)
            data += static_cast<char>((e.offset >> shift) & 0xFF);
        data += static_cast<char>((e.generation >> 8) & 0xFF);
        data += static_cast<char>(e.generation & 0xFF);
    }
    return std::to_string(self) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Index [" + index + " ] " + trailer + " /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

// The first page's /Contents after qpdf read `pdf`, or empty.
std::string FirstPageContents(const std::string& pdf) {
    QPDF check;
    check.setSuppressWarnings(true);
    check.setAttemptRecovery(false);
    check.processMemoryFile("result", pdf.data(), pdf.size());
    const std::vector<QPDFObjectHandle>& pages = check.getAllPages();
    if (pages.empty()) return std::string();
    QPDFObjectHandle first = pages.front();
    QPDFObjectHandle contents = first.getKey("/Contents");
    if (!contents.isStream()) return std::string();
    const auto data = contents.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

const char kChangedText[] = "BT /F1 18 Tf 72 700 Td (This page was changed after the time stamp) Tj ET";

int ChangePage(const std::string& in, const std::string& out) {
    std::vector<std::uint8_t> bytes;
    if (!kTool.ReadInput(in, bytes, "a PDF")) return 1;
    const std::string pdf(bytes.begin(), bytes.end());
    const std::size_t header = pdf.find("%PDF-");
    if (header == std::string::npos) return kTool.Fail("not a PDF (no %PDF- header)", in);
    const long long startxref = NewestStartXref(pdf);
    if (startxref < 0) return kTool.Fail("not a PDF (no startxref)", in);

    std::string update;
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        // An update must continue the chain as written: a file qpdf would have to rebuild is refused.
        document.setAttemptRecovery(false);
        document.processMemoryFile(in.c_str(), pdf.data(), pdf.size());
        if (document.isEncrypted()) return kTool.Fail("an encrypted document cannot be changed here", in);
        const std::vector<QPDFObjectHandle>& pages = document.getAllPages();
        if (pages.empty()) return kTool.Fail("the document has no page", in);
        QPDFObjectHandle page = pages.front();
        QPDFObjectHandle trailer = document.getTrailer();
        QPDFObjectHandle size = trailer.getKey("/Size");
        QPDFObjectHandle root = trailer.getKey("/Root");
        if (!size.isInteger() || !root.isIndirect() || !page.isIndirect())
            return kTool.Fail("the trailer has no /Size or /Root, or the first page is no object", in);
        const int contents = std::max(size.getIntValueAsInt(), static_cast<int>(document.getObjectCount()) + 1);
        const int pageNumber = page.getObjGen().getObj();
        const int pageGeneration = page.getObjGen().getGen();
        // Offsets count from the header, as the file's own sections do.
        const std::size_t base = pdf.size() - header;
        const bool streamSection = static_cast<std::size_t>(startxref) + header < pdf.size() &&
                                   pdf.compare(static_cast<std::size_t>(startxref) + header, 4, "xref") != 0;

        update = pdf.back() == '\n' ? "" : "\n";
        const std::size_t contentsOffset = base + update.size();
        update += std::to_string(contents) + " 0 obj\n<< /Length " + std::to_string(std::strlen(kChangedText)) +
                  " >>\nstream\n" + kChangedText + "\nendstream\nendobj\n";
        const std::size_t pageOffset = base + update.size();
        update += std::to_string(pageNumber) + " " + std::to_string(pageGeneration) + " obj\n" +
                  ChangedPageDictionary(page, contents) + "\nendobj\n";
        const std::size_t xref = base + update.size();
        const std::string rootRef = root.unparse();
        if (streamSection) {
            const int self = contents + 1;
            update += XRefStream(
                {{pageNumber, pageGeneration, pageOffset}, {contents, 0, contentsOffset}}, self, xref,
                "/Size " + std::to_string(self + 1) + " /Root " + rootRef + " /Prev " + std::to_string(startxref));
        } else {
            char line[64];
            update += "xref\n";
            std::snprintf(line, sizeof line, "%d 1\n%010zu %05d n \n", pageNumber, pageOffset, pageGeneration);
            update += line;
            std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", contents, contentsOffset);
            update += line;
            update += "trailer\n<< /Size " + std::to_string(contents + 1) + " /Root " + rootRef + " /Prev " +
                      std::to_string(startxref) + " >>\n";
        }
        update += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
        if (FirstPageContents(pdf + update) != kChangedText)
            return kTool.Fail("the changed document does not read back with the new page", in);
    } catch (const std::exception& e) {
        std::string why = e.what();
        const std::size_t colon = why.find(": ");
        if (colon != std::string::npos && why.compare(0, colon, in) == 0) why = why.substr(colon + 2);
        return kTool.Fail("not a PDF qpdf can read without repairing it (" + why + ")", in);
    }
    return WriteResult(out, pdf + update);
}

} // namespace

int main(int argc, char** argv) {
    if (kTool.VersionCall(argc, argv)) return 0;
    lvtool::ParsedArgs args;
    if (!kTool.ParseArgs(argc, argv, 1, {}, args)) return 2;
    if (args.help) return kTool.Help();
    if (args.operands.empty()) return kTool.UsageError("missing the command");
    const std::string& command = args.operands[0];
    if (command == "sample") {
        if (args.operands.size() != 2) return kTool.UsageError("sample takes OUT");
        return WriteResult(args.operands[1], SamplePdf());
    }
    if (command == "change-page") {
        if (args.operands.size() != 3) return kTool.UsageError("change-page takes IN OUT");
        return ChangePage(args.operands[1], args.operands[2]);
    }
    return kTool.UsageError("unknown command", command);
}
