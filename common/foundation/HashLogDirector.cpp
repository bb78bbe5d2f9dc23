/*
 * Appends entries to a log that ends in a masked SHA-1 digest line. Add loads the file, lets
 * Verify check and drop the old digest line, trims the oldest entries, appends the new one with a
 * fresh digest and saves. These steps share the line list in memory, so the old digest has to be
 * off the list before anything is hashed. Limit, backup path and mask must be set beforehand.
 */
#include "HashLogDirector.h"

#include "BinaryTextConverter.h"
#include "LVException.h"
#include "LVMessageManager.h"
#include "LVResultCodes.h"
#include "VKMessageDigest.h"

#include <cstring>
#include <iostream>
#include <stdexcept>

namespace {
constexpr UINT kStrLogFileFailed = 5192;
constexpr std::size_t kDigestHexLength = 40;
} // namespace

HashLogDirector::~HashLogDirector() = default;

void HashLogDirector::SetMaxLines(int entries) {
    if (entries >= 0) LogDirector::SetMaxLines(entries + 1);
}

void HashLogDirector::SetBackupPath(const char* path) {
    if (path != nullptr) m_backupPath = path;
}

std::string HashLogDirector::ComputeDigestLine() const {
    VKSHA1 sha1;
    for (POSITION pos = m_lines.GetHeadPosition(); pos;) {
        const CString& line = m_lines.GetNext(pos);
        if (!sha1.Update(line.GetString(), static_cast<std::size_t>(line.GetLength())))
            ThrowLVException(lv::kErrAllocation);
    }
    std::uint8_t digest[VKSHA1::kLength];
    if (!sha1.Final(digest, sizeof digest)) ThrowLVException(lv::kErrAllocation);
    // The mask must be the same when the log is written and when it is checked: with mask 0xFF a
    // digest byte 0x3A is stored as C5, and another mask makes an intact log fail.
    for (std::uint8_t& b : digest)
        b ^= m_mask;
    return lvhex::Encode(digest, sizeof digest);
}

void HashLogDirector::CopyAside() {
    if (m_backupPath.IsEmpty()) return;
    if (CopyFileA(m_path, m_backupPath, FALSE)) m_copiedAside = true;
}

bool HashLogDirector::Verify() {
    if (m_lines.IsEmpty()) return true;
    bool intact = false;
    try {
        std::string stored = m_lines.GetTail().GetString();
        std::vector<std::uint8_t> expected;
        // A last line of another length leaves expected empty, which fails the size test below and
        // counts as damage.
        if (stored.size() == kDigestHexLength) expected = lvhex::Decode(stored); // raises on a bad digit
        m_lines.RemoveTail();
        if (expected.size() == VKSHA1::kLength) {
            std::vector<std::uint8_t> actual = lvhex::Decode(ComputeDigestLine());
            intact = actual == expected;
        }
    } catch (const LVException&) {
        intact = false;
    }
    if (intact) return true;
    // The copy has to come before Save, which overwrites the file with the emptied list.
    CopyAside();
    m_lines.RemoveAll();
    Save();
    return false;
}

bool HashLogDirector::Add(const char* entry) {
    if (m_maxLines < 1) return false;
    HWND focus = GetFocus();
    bool intact = true;
    try {
        if (Load() > 0) intact = Verify();
        if (m_maxLines == 1) {
            m_lines.RemoveAll();
        } else {
            // Leaves room for the new entry and its digest: with m_maxLines 4 the list shrinks to
            // 2 lines and ends at 4. A limit of 1 has its own branch, as the bound here would be
            // -1, which even an empty list exceeds.
            while (m_lines.GetCount() > m_maxLines - 2)
                m_lines.RemoveHead();
        }
        if (m_maxLines >= 2) {
            m_lines.AddTail(AsLogLine(entry));
            std::string digest = ComputeDigestLine();
            m_lines.AddTail(digest.c_str());
        }
    } catch (const LogReadError& e) {
        // A file that exists but cannot be read is no damage to repair: it stays as it is.
        std::cerr << "error at add log : " << e.what() << "\n";
        CString text;
        LoadResourceString(static_cast<int>(kStrLogFileFailed), text);
        ShowProductMessage(focus, text, MB_OK | MB_ICONWARNING);
        return false;
    } catch (const std::exception& e) {
        // A log whose lines cannot even be taken apart is damaged as well: keep a copy, start again.
        std::cerr << "error at add log : " << e.what() << "\n";
        intact = false;
        CopyAside();
        m_lines.RemoveAll();
        if (m_maxLines >= 2) {
            m_lines.AddTail(AsLogLine(entry));
            try {
                std::string digest = ComputeDigestLine();
                m_lines.AddTail(digest.c_str());
            } catch (const LVException&) {
                // The entry goes too: saved alone, it would be taken for the digest line by the
                // next check.
                m_lines.RemoveAll();
            }
        }
    } catch (const LVException&) {
        // The digest could not be made: leave the file as it is.
        return false;
    }
    if (!Save()) {
        CString text;
        LoadResourceString(static_cast<int>(kStrLogFileFailed), text);
        ShowProductMessage(focus, text, MB_OK | MB_ICONWARNING);
    }
    return intact;
}
