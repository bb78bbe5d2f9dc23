// The certificate folders' settle time changed for one test and put back after it.
#ifndef TESTS_UTILLIB_VERIFY_SCOPEDSETTLETIME_H
#define TESTS_UTILLIB_VERIFY_SCOPEDSETTLETIME_H

#include "CertStoreFolders.h"

#include <chrono>

class ScopedSettleTime {
public:
    explicit ScopedSettleTime(std::chrono::nanoseconds settle)
        : m_previous(lvwin32::CertStoreFolder::SetSettleTime(settle)) {}
    ~ScopedSettleTime() { lvwin32::CertStoreFolder::SetSettleTime(m_previous); }
    ScopedSettleTime(const ScopedSettleTime&) = delete;
    ScopedSettleTime& operator=(const ScopedSettleTime&) = delete;

private:
    std::chrono::nanoseconds m_previous;
};

#endif
