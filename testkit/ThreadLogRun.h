// Runs programs of this process's children under the thread log (threadlog/ThreadLog.cpp): while
// the object lives, every program started inherits LD_PRELOAD of the log's shim and LV_THREAD_LOG
// naming a file in `dir`; Threads() answers the programs (by path) that started a thread since.
#ifndef TESTKIT_THREADLOGRUN_H
#define TESTKIT_THREADLOGRUN_H

#include "ScopedEnv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lvtest {

class ThreadLogRun {
public:
    ThreadLogRun(const std::filesystem::path& shim, const std::filesystem::path& dir)
        : m_log((dir / "threads.log").string()),
          m_preload("LD_PRELOAD", shim.c_str()),
          m_file("LV_THREAD_LOG", m_log.c_str()),
          // The sanitizers' runtime then comes second in the list of libraries: it does not mind.
          m_asan("ASAN_OPTIONS", AsanOptions().c_str()) {
        std::filesystem::remove(m_log);
    }
    std::vector<std::string> Threads() const {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    static std::string AsanOptions() {
        const char* old = std::getenv("ASAN_OPTIONS");
        return (old != nullptr && *old != '\0' ? std::string(old) + ":" : std::string()) + "verify_asan_link_order=0";
    }
    std::string m_log;
    ScopedEnv m_preload;
    ScopedEnv m_file;
    ScopedEnv m_asan;
};

} // namespace lvtest

#endif
