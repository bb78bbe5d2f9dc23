/*
 * Maps service types to their string-table texts, and policy OIDs back to service types. Both
 * directions use kServiceStrings, indexed by type, but they read from different modules:
 * GetServiceInfo from the call's resource module, ServiceOfPolicy from the library's own.
 * ServiceOfToken reads the policy out of a token and leaves the matching to ServiceOfPolicy.
 */
#include "ServiceDirectory.h"

#include "LVResultCodes.h"
#include "LibrarySettings.h"
#include "RecordChecks.h"

#include <cstring>
#include <string>

namespace keldorutil {

namespace {

struct ServiceStrings {
    UINT name;
    UINT policy;
    UINT url;
};

// The row index is the service type, so the order must not change. Rows 0 and 5 share name 5019
// and URL 5021 and differ only in the policy, 5020 against 6052.
const ServiceStrings kServiceStrings[kServiceTypeCount] = {
    {5019, 5020, 5021}, {5022, 5023, 5024}, {5048, 5049, 5050},
    {6023, 6024, 6025}, {6026, 6027, 6028}, {5019, 6052, 5021},
};

// Copies string id of the module into the field, at most `limit` characters; absent: empty.
template <std::size_t N>
void LoadField(HMODULE module, UINT id, char (&field)[N], std::size_t limit) {
    static_assert(N > 0);
    // The capacity includes the terminator: a limit of 255 asks for 256, or for N if the field is
    // smaller. LoadStringA cuts longer text to fit.
    const int capacity = static_cast<int>(limit + 1 <= N ? limit + 1 : N);
    LoadStringA(module, id, field, capacity);
}

} // namespace

int ServiceDirectory::GetServiceInfo(int serviceType, VeskoServiceInfo* out) {
    if (out == nullptr) return lv::kErrBadArgument;
    CallResources resources;
    // Zeroing comes before the range check, so a bad type still leaves a defined record, and a
    // string that is absent leaves its field empty.
    std::memset(out, 0, sizeof *out);
    if (serviceType < 0 || serviceType >= kServiceTypeCount) return lv::kErrBadArgument;
    const ServiceStrings& ids = kServiceStrings[serviceType];
    out->serviceType = static_cast<std::uint32_t>(serviceType);
    LoadField(resources.Module(), ids.name, out->name, 255);
    LoadField(resources.Module(), ids.policy, out->policyOid, 126);
    LoadField(resources.Module(), ids.url, out->url, 254);
    if (serviceType == ServiceTypeGovernment && std::strcmp(out->url, "about:blank") == 0) out->url[0] = '\0';
    return lv::kOk;
}

unsigned ServiceDirectory::NameStringId(int serviceType) {
    return serviceType >= 0 && serviceType < kServiceTypeCount ? kServiceStrings[serviceType].name : 0;
}

int ServiceDirectory::ServiceOfPolicy(const char* policyOid, int length, int* serviceType) {
    if (serviceType == nullptr || policyOid == nullptr || length == 0) return lv::kErrBadArgument;
    // Types in the order of the comparison: 0, 1, 2, then 3, 4 and 5.
    for (int type = 0; type < kServiceTypeCount; ++type) {
        std::string oid;
        // A policy text that is absent or empty is skipped, so it cannot match an empty argument.
        if (!lvwin32::LoadStringText(lvwin32::OwnModule(), kServiceStrings[type].policy, oid) || oid.empty()) continue;
        // The first match wins: if two types had the same policy text, the lower type would be
        // reported.
        if (std::strcmp(policyOid, oid.c_str()) == 0) {
            *serviceType = type;
            return lv::kOk;
        }
    }
    return lv::kErrUnknownServicePolicy;
}

int ServiceDirectory::ServiceOfToken(const TimeStampToken* token, int* serviceType) {
    if (!IsTokenPresent(token) || serviceType == nullptr) return lv::kErrBadArgument;
    KELDORTimeStampInfo info;
    std::memset(&info, 0, sizeof info);
    // Must follow the memset, which would otherwise wipe the size before the core library sees it.
    info.size = sizeof info;
    const int core = KELDORGetTimeStampInfoEx(token, &info);
    if (core != lv::kOk) {
        return core == lv::kErrBadArgument || core == lv::kErrUnexpected || core == lv::kErrNotAWindow
                   ? core
                   : lv::kErrUnexpected;
    }
    // Guarantees that strlen below stops inside the field even if it was filled to the end.
    info.policy[sizeof info.policy - 1] = '\0';
    // An empty policy has length 0 and therefore gives kErrBadArgument, not
    // kErrUnknownServicePolicy.
    const int rc = ServiceOfPolicy(info.policy, static_cast<int>(std::strlen(info.policy)), serviceType);
    if (rc == lv::kOk || rc == lv::kErrBadArgument || rc == lv::kErrNotAWindow || rc == lv::kErrUnknownServicePolicy)
        return rc;
    return lv::kErrUnexpected;
}

} // namespace keldorutil
