// The platform tests' names for testkit's temporary folder, whole-file helpers and build folder.
#ifndef TESTKIT_WIN32TESTSUPPORT_H
#define TESTKIT_WIN32TESTSUPPORT_H

#include "TempDir.h"
#include "ToolProcess.h"

#include <string>

class TempDir : public lvtest::TempDir {
public:
    std::string Path() const { return lvtest::TempDir::Path().string(); }
    std::string operator/(const std::string& name) const { return File(name); }
};

using lvtest::ReadFileText;
using lvtest::WriteFileText;

inline std::string BuildDir() { return lvtest::BuildDir().string(); }

#endif
