// Exports of the root-certificate store and the service of a policy.
#include "ExportFrame.h"
#include "RootCertificateStore.h"
#include "ServiceDirectory.h"
#include "keldorutil.h"

using keldorutil::RootCertificateStore;
using keldorutil::RootStoreMode;

// The work is passed as a lambda so that it runs inside lv::RunExport; RunForService does the
// range check of the type.
extern "C" KELDORU_API int KELDORUIsRootCertificateInStore(int serviceType) {
    return lv::RunExport([&] { return RootCertificateStore::RunForService(serviceType, RootStoreMode::Query); });
}

extern "C" KELDORU_API int KELDORUAddRootCertificateToStore(int serviceType) {
    return lv::RunExport([&] { return RootCertificateStore::RunForService(serviceType, RootStoreMode::Add); });
}

extern "C" KELDORU_API int KELDORUDeleteRootCertificateFromStore(int serviceType) {
    return lv::RunExport([&] { return RootCertificateStore::RunForService(serviceType, RootStoreMode::Delete); });
}

// Looks only at certificates matched to this token's TSA certificate, so it can answer
// kRootAllInstalled while the query by service type still reports one missing.
extern "C" KELDORU_API int KELDORUIsRootCertificateOfTimeStampInStore(const TimeStampToken* token) {
    return lv::RunExport([&] { return RootCertificateStore::RunForToken(token, RootStoreMode::Query); });
}

// A first call that adds something answers kOk; repeating it finds the certificates present and
// answers kRootAllInstalled.
extern "C" KELDORU_API int KELDORUAddRootCertificateOfTimeStampToStore(const TimeStampToken* token) {
    return lv::RunExport([&] { return RootCertificateStore::RunForToken(token, RootStoreMode::Add); });
}

// The policy text must be null-terminated, because length is only tested for 0 and does not bound
// the comparison.
extern "C" KELDORU_API int KELDORUGetServiceId(const char* policyOid, int length, int* serviceType) {
    return lv::RunExport([&] { return keldorutil::ServiceDirectory::ServiceOfPolicy(policyOid, length, serviceType); });
}

// serviceType is written only on success, so callers must check the result before using it.
extern "C" KELDORU_API int KELDORUGetServiceIdFromTimeStampToken(const TimeStampToken* token, int* serviceType) {
    return lv::RunExport([&] { return keldorutil::ServiceDirectory::ServiceOfToken(token, serviceType); });
}
