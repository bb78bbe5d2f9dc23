// The TSA services the library knows (service types 0 to 5): their texts from the string table
// (name, policy OID, URL) and the mapping from a policy OID to a service.
//
// Display texts follow the set language; the policy OIDs that identify a service are always read
// from the library's own table, so a satellite cannot change which service a token belongs to.
#ifndef UTILLIB_SERVICEDIRECTORY_H
#define UTILLIB_SERVICEDIRECTORY_H

#include "KeldorUtilRecords.h"

namespace keldorutil {

inline constexpr int kServiceTypeCount = 6;

class ServiceDirectory {
public:
    // KELDORUGetVeskoServiceInfo: 1; kErrBadArgument [1001] null out or a type outside 0..5 (record
    // zeroed).
    static int GetServiceInfo(int serviceType, VeskoServiceInfo* out);
    // KELDORUGetServiceId: 1; kErrUnknownServicePolicy [2651] no service has this policy;
    // kErrBadArgument [1001] bad argument.
    static int ServiceOfPolicy(const char* policyOid, int length, int* serviceType);
    // KELDORUGetServiceIdFromTimeStampToken: as ServiceOfPolicy for the token's policy;
    // kErrBadArgument [1001] no token; kErrUnexpected [1004] the token's information cannot be read.
    static int ServiceOfToken(const TimeStampToken* token, int* serviceType);
    // The string id of a service's display name; 0 for a type outside 0..5.
    static unsigned NameStringId(int serviceType);
};

} // namespace keldorutil

#endif
