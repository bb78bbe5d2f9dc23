// A document opened by the host program's library, for the time-stamp model's tests.
//
// HostedDocument installs the host's tables, opens a file through a scripted session and hands
// out its PDDoc. The digital-signature component's field walk and file operations are the host's
// own "DigSigHFT". The signature-handler plug-in's record of a document ("LVDigSigHFT" 4) is
// answered by a test provider, one AcrobatDocumentInfo per document, until that plug-in exists.
#ifndef TESTS_TIMESTAMP_HOSTED_HOSTEDDOCUMENT_H
#define TESTS_TIMESTAMP_HOSTED_HOSTEDDOCUMENT_H

#include "Acrohost.h"
#include "AcrobatDocumentInfo.h"

#include <memory>
#include <string>

namespace lvtest {

void InstallRecordProvider();
// Forgets every record the provider made.
void ResetRecordProvider();

class HostedDocument {
public:
    // Opens `path` (answering the password prompt with `password` when given).
    explicit HostedDocument(const std::string& path, const std::string& password = "");
    ~HostedDocument();
    bool Opened() const { return m_doc != nullptr; }
    host::PDDoc Doc() const { return m_doc; }
    AcrobatDocumentInfo* Record() const { return AcrobatDocumentInfo::Of(m_doc); }
    acrohost::Session& Session() { return *m_session; }

private:
    std::unique_ptr<acrohost::Session> m_session;
    host::PDDoc m_doc = nullptr;
};

// The bytes of a file.
std::string ReadFileBytes(const std::string& path);
// `openssl dgst -<algorithm>` of the bytes, as lower-case hex.
std::string OpensslDigestHex(const std::string& algorithm, const std::string& bytes);
std::string Hex(const unsigned char* bytes, std::size_t length);

} // namespace lvtest

#endif
