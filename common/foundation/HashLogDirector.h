// A tamper-evident log: the entry lines followed by one digest line, the upper-case hexadecimal
// SHA-1 of all entry lines (concatenated without line ends), each digest byte XORed with the
// owner's mask. Every addition checks the digest first; a log that fails the check (or holds a line
// too long to read) is copied to the backup path, when one is set, and started afresh with the new
// entry. A file that exists but cannot be read is left as it is: the user is warned, Add answers
// false.
//
// The owner makes one director per use: SetPath, SetMaxLines, SetBackupPath, SetDigestMask, then
// one Add, or Load and Verify to read the entries (the digest line is then gone from the list).
#ifndef COMMON_FOUNDATION_HASHLOGDIRECTOR_H
#define COMMON_FOUNDATION_HASHLOGDIRECTOR_H

#include "LogDirector.h"

#include <cstdint>
#include <string>

class HashLogDirector : public LogDirector {
public:
    // Answers false when the existing log was found damaged (it was then copied aside and
    // replaced; the new entry is in the new file all the same) or before SetMaxLines.
    bool Add(const char* entry) override;
    ~HashLogDirector() override;
    // Entries allowed; one more line holds the digest.
    void SetMaxLines(int entries) override;
    // Checks the digest line of the lines in memory and removes it; on a mismatch copies the file
    // aside, empties the list and the file, and answers false. No lines: true.
    virtual bool Verify();

    void SetBackupPath(const char* path); // null is ignored
    void SetDigestMask(std::uint8_t mask) { m_mask = mask; }
    bool WasCopiedAside() const { return m_copiedAside; }

    // The digest line for the lines in memory (all of them taken as entries).
    std::string ComputeDigestLine() const;

private:
    void CopyAside();

    CString m_backupPath;
    bool m_copiedAside = false;
    std::uint8_t m_mask = 0;
};

#endif
