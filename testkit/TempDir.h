// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes.
#ifndef TESTKIT_TEMPDIR_H
#define TESTKIT_TEMPDIR_H

#include <filesystem>

namespace lvtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace lvtest

#endif
