// The current user's system certificate stores ("ROOT", "CA", ...), kept as folders of files.
//
// A store named NAME is the folder
//   $LV_CERTSTORE_DIR/NAME/                                         when LV_CERTSTORE_DIR is set,
//   ${XDG_CONFIG_HOME:-$HOME/.config}/VESKO lumivane/certstores/NAME/   otherwise,
// holding one certificate per file, DER or PEM. A missing folder is an empty store.
//
// CertStoreFolder::Open gives a snapshot of the folder, read in file-name order (so "the first
// match" is repeatable); a snapshot never sees later changes. Hidden files, files larger than
// 1 MiB and files that hold no certificate are skipped. Entries and their X509 objects belong to
// the snapshot and live as long as it does; treat the X509 objects as read-only.
//
// A snapshot is shared: Open hands out the one it read before as long as the folder and every
// visible name in it still stat the same (device, inode, type, size, modification and change
// times to the nanosecond) and none of them changed within the settle time before that reading,
// so a store changed between two calls (a root added or removed, a file replaced even by one of
// the same size) is always read again. The settle time covers clocks and file systems coarser
// than the nanosecond: a change in the same tick as the reading could not be told apart.
//
// Names are compared the way the Windows simple-name text compares them: the attribute values in
// their stored order, "," between RDNs and "+" inside one; the string types do not matter, the
// order does. Every name comparison of the product goes through CertNamesEqual.
#ifndef PLATFORM_WIN32_CERTSTOREFOLDERS_H
#define PLATFORM_WIN32_CERTSTOREFOLDERS_H

#include "OsslHandles.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lvwin32 {

inline constexpr const char* kRootStoreName = "ROOT";
inline constexpr const char* kCaStoreName = "CA";

using ossl::X509Ptr;

// The folder that holds all stores (no trailing "/"); empty when no home folder can be found.
std::string CertStoresDirectory();
// The folder of one store; empty for a name that is not a plain folder name.
std::string CertStoreDirectory(std::string_view storeName);

class CertStoreFolder {
public:
    struct Entry {
        std::string fileName;          // name inside the store folder
        std::vector<std::uint8_t> der; // the certificate's DER encoding
        X509Ptr cert;
    };

    // Null only for a store name that is not a plain folder name (empty, "." or "..", or with "/").
    static std::shared_ptr<const CertStoreFolder> Open(std::string_view storeName);

    // How many stores this process has opened so far (diagnostics: which paths touch the stores).
    static unsigned long OpenCount();
    // How many times a folder was read from the disk rather than handed out again (diagnostics).
    static unsigned long ReadCount();
    // The settle time (3 s unless changed); tests set it to zero to see snapshots handed out
    // again right after they made the folder. Answers the previous value.
    static std::chrono::nanoseconds SetSettleTime(std::chrono::nanoseconds settle);

    const std::string& Name() const { return m_name; }
    const std::vector<Entry>& Entries() const { return m_entries; }

    // First entry at or after `from` whose subject name equals `name`, or null.
    const Entry* FindBySubject(const X509_NAME* name, std::size_t from = 0) const;
    // First entry whose DER encoding equals the given bytes, or null.
    const Entry* FindByEncoding(const std::uint8_t* der, std::size_t length) const;

private:
    std::string m_name;
    std::vector<Entry> m_entries;
};

// Parses one certificate file's bytes: DER, or the first PEM "CERTIFICATE" block. Null on failure.
X509Ptr ParseCertificateFile(const std::uint8_t* data, std::size_t length);

// The Windows simple-name text of a name (values only). False when the name cannot be read.
bool CertNameToSimpleText(const X509_NAME* name, std::string& text);
bool CertNameToSimpleText(const std::uint8_t* der, std::size_t length, std::string& text);

// True when both names read and their simple-name texts are equal.
bool CertNamesEqual(const X509_NAME* a, const X509_NAME* b);
bool CertNamesEqual(const std::uint8_t* derA, std::size_t lengthA, const std::uint8_t* derB, std::size_t lengthB);

} // namespace lvwin32

#endif
