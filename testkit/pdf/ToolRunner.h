// Test-only helpers around outside tools (qpdf): run a program without a shell and collect what it
// prints, and a temporary folder removed with its contents when the object goes.
#ifndef TESTKIT_PDF_TOOLRUNNER_H
#define TESTKIT_PDF_TOOLRUNNER_H

#include <string>
#include <vector>

namespace lvtest {

struct ToolResult {
    int exitCode = -1; // -1 when the program could not be started or was killed
    std::string output; // stdout and stderr together
};

// argv[0] is looked up in PATH. Never goes through a shell.
ToolResult RunTool(const std::vector<std::string>& argv);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

} // namespace lvtest

#endif
