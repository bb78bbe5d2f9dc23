// One temporary file per process for targets whose parser only reads from a path (ini files, zone
// files, the host's files). Each input overwrites it; the file goes when the process exits.
#ifndef FUZZ_FUZZTEMPFILE_H
#define FUZZ_FUZZTEMPFILE_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

class FuzzTempFile {
public:
    // The file's path, holding exactly `bytes`.
    static const std::string& Write(std::string_view bytes) {
        static FuzzTempFile file;
        std::FILE* f = std::fopen(file.m_path.c_str(), "wb");
        if (f == nullptr) std::abort();
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
        if (std::fclose(f) != 0) std::abort();
        return file.m_path;
    }

private:
    FuzzTempFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/lvfuzzXXXXXX";
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) std::abort();
        ::close(fd);
        m_path = pattern;
    }
    ~FuzzTempFile() { ::unlink(m_path.c_str()); }

    std::string m_path;
};

#endif
