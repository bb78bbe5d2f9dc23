/*
 * Hands a PDF to a Java program through files in a temporary directory, reads the result back into
 * memory and turns a failed run into an exception.
 */
#include "PeerWriters.h"

#include "TempDir.h"
#include "ToolProcess.h"
#include "ToolRunner.h"

#include <stdexcept>

namespace lvtest {

std::string PeerWrite(PeerWriter writer, const std::string& mode, const std::string& pdf,
                      const std::vector<std::string>& arguments) {
    TempDir dir;
    const std::string in = dir.File("in.pdf");
    const std::string out = dir.File("out.pdf");
    if (!WriteFileText(in, pdf)) throw std::runtime_error("peer writer: cannot write " + in);
    std::vector<std::string> argv{
        "java", "-cp", LV_PEER_WRITER_CLASSPATH, writer == PeerWriter::Itext ? "ItextWriter" : "PdfboxWriter", mode,
        in,     out};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ToolResult r = RunTool(argv);
    // A failed run leaves written empty, so a bad exit code and an empty output meet in one throw.
    // argv[3] there is the Java class name.
    std::string written = r.exitCode == 0 ? ReadFileText(out) : std::string();
    if (written.empty()) throw std::runtime_error("peer writer " + argv[3] + " " + mode + " failed: " + r.output);
    return written;
}

} // namespace lvtest
