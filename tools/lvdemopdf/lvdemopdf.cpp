// lvdemopdf sample OUT
// lvdemopdf change-page IN OUT
//
// The demo's documents, so that no binary sample is kept in the tree. "sample" writes a small
// two-page PDF with text on each page. "change-page" copies IN and appends one incremental update
// that gives the first page new content: a change after a time stamp that a verifier must report.
// It reads only what an update needs from IN (the newest startxref, /Size, /Root and the first
// page's object), so it works on any classic or cross-reference-stream file whose first page is a
// plain object.
#include "ToolCli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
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

bool WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// The last match of pattern's first group, or empty.
std::string LastMatch(const std::string& text, const std::regex& pattern) {
    std::string found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found = (*it)[1].str();
    return found;
}

int ChangePage(const std::string& in, const std::string& out) {
    std::vector<std::uint8_t> bytes;
    if (!kTool.ReadInput(in, bytes, "a PDF")) return 1;
    const std::string pdf(bytes.begin(), bytes.end());
    const std::size_t header = pdf.find("%PDF-");
    if (header == std::string::npos) return kTool.Fail("not a PDF", in);
    const std::string startxref = LastMatch(pdf, std::regex(R"(startxref\s+(\d+))"));
    const std::string size = LastMatch(pdf, std::regex(R"(/Size\s+(\d+))"));
    const std::string root = LastMatch(pdf, std::regex(R"(/Root\s+(\d+\s+\d+\s+R))"));
    // The first page: the first object that is a /Type /Page (not /Pages), kept as it is but for
    // its /Contents.
    std::smatch page;
    if (startxref.empty() || size.empty() || root.empty() ||
        !std::regex_search(
            pdf, page,
            std::regex(R"((\d+) 0 obj\s*(<<(?:(?!endobj)[\s\S])*?/Type\s*/Page[^s](?:(?!endobj)[\s\S])*?)endobj)")))
        return kTool.Fail("cannot find the trailer or a first page written as a plain object", in);
    const int pageNumber = std::atoi(page[1].str().c_str());
    const int contents = std::atoi(size.c_str());
    // Its newest definition: a later update (a stamp's widget in /Annots, say) is kept.
    std::string pageDict = page[2].str();
    const std::regex definition("(^|\\s)" + std::to_string(pageNumber) +
                                R"( 0 obj\s*(<<(?:(?!endobj)[\s\S])*?)endobj)");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), definition); it != std::sregex_iterator(); ++it)
        pageDict = (*it)[2].str();
    const std::regex contentsEntry(R"(/Contents\s*(\d+\s+\d+\s+R|\[[^\]]*\]))");
    const std::string newContents = "/Contents " + std::to_string(contents) + " 0 R";
    if (std::regex_search(pageDict, contentsEntry)) {
        pageDict = std::regex_replace(pageDict, contentsEntry, newContents, std::regex_constants::format_first_only);
    } else {
        const std::size_t open = pageDict.find("<<");
        pageDict.insert(open + 2, " " + newContents);
    }
    const std::string stream = "BT /F1 18 Tf 72 700 Td (This page was changed after the time stamp) Tj ET";

    std::string update = pdf.back() == '\n' ? "" : "\n";
    const std::size_t base = pdf.size() - header;
    const std::size_t contentsOffset = base + update.size();
    update += std::to_string(contents) + " 0 obj\n<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" +
              stream + "\nendstream\nendobj\n";
    const std::size_t pageOffset = base + update.size();
    update += std::to_string(pageNumber) + " 0 obj\n" + pageDict + "endobj\n";
    const std::size_t xref = base + update.size();
    char line[64];
    update += "xref\n";
    std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", pageNumber, pageOffset);
    update += line;
    std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", contents, contentsOffset);
    update += line;
    update += "trailer\n<< /Size " + std::to_string(contents + 1) + " /Root " + root + " /Prev " + startxref +
              " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    if (!WriteAll(out, pdf + update)) return kTool.Fail("cannot write", out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    lvtool::ParsedArgs args;
    if (!kTool.ParseArgs(argc, argv, 1, {}, args)) return 2;
    if (args.help) return kTool.Help();
    if (args.operands.empty()) return kTool.UsageError("missing the command");
    const std::string& command = args.operands[0];
    if (command == "sample") {
        if (args.operands.size() != 2) return kTool.UsageError("sample takes OUT");
        return WriteAll(args.operands[1], SamplePdf()) ? 0 : kTool.Fail("cannot write", args.operands[1]);
    }
    if (command == "change-page") {
        if (args.operands.size() != 3) return kTool.UsageError("change-page takes IN OUT");
        return ChangePage(args.operands[1], args.operands[2]);
    }
    return kTool.UsageError("unknown command", command);
}
