// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes.
#ifndef TESTKIT_TEMPDIR_H
#define TESTKIT_TEMPDIR_H

#include <filesystem>
#include <string>

namespace lvtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Whole-file reads and writes; the read answers "" for a missing file, the write false on failure.
std::string ReadFileText(const std::string& path);
bool WriteFileText(const std::string& path, const std::string& bytes);

} // namespace lvtest

#endif
