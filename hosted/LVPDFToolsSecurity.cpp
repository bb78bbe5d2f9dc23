// LVPDFTools::HasNoSecurity, which reads the document's record. It has a unit of its own so that a
// plug-in that never asks (the Verifier) does not link the record and, through it, the PDF library.
#include "AcrobatDocumentInfo.h"
#include "HostCalls.h"
#include "LVPDFTools.h"

#include <cstdint>
#include <cstring>

bool LVPDFTools::HasNoSecurity(host::PDDoc doc) {
    void* record = nullptr;
    HOST_DURING
    record = host::Call<host::pdmodel::kDocNewSecurityData>(doc);
    HOST_HANDLER
    record = nullptr;
    HOST_END_HANDLER
    if (record != nullptr) {
        // A record the host gives counts as new security data only when it names an encryption.
        std::uint32_t encrypted = 0;
        std::memcpy(&encrypted, static_cast<const std::uint8_t*>(record) + host::kSecurityOffsetHostWord, 4);
        HOST_DURING
        host::Call<host::support::kFree>(record);
        HOST_HANDLER
        HOST_END_HANDLER
        if (encrypted == 1) return false;
    }
    const AcrobatDocumentInfo* own = AcrobatDocumentInfo::Of(doc);
    return !(own != nullptr && own->TestFlags(AcrobatDocumentInfo::kWillBeEncrypted));
}
