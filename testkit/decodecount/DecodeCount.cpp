// Test-only: loaded with LD_PRELOAD into a program under test, it counts the program's decodings of
// certificates and CRLs (the OpenSSL entry points the system's code calls) and appends one line,
// "certificates N crls M", to the file LV_DECODE_LOG names when the program ends.
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

long g_certificates = 0;
long g_crls = 0;

template <typename Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

__attribute__((destructor)) void Report() {
    const char* log = ::getenv("LV_DECODE_LOG");
    if (log == nullptr || *log == '\0') return;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "certificates %ld crls %ld\n", g_certificates, g_crls);
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || length <= 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<std::size_t>(length));
    ::close(fd);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) X509* d2i_X509(X509** out, const unsigned char** in, long length) {
    static const auto next = Next<X509* (*)(X509**, const unsigned char**, long)>("d2i_X509");
    ++g_certificates;
    return next != nullptr ? next(out, in, length) : nullptr;
}

__attribute__((visibility("default"))) X509* d2i_X509_bio(BIO* bio, X509** out) {
    static const auto next = Next<X509* (*)(BIO*, X509**)>("d2i_X509_bio");
    ++g_certificates;
    return next != nullptr ? next(bio, out) : nullptr;
}

__attribute__((visibility("default"))) X509* PEM_read_bio_X509(BIO* bio, X509** out, pem_password_cb* cb, void* u) {
    static const auto next = Next<X509* (*)(BIO*, X509**, pem_password_cb*, void*)>("PEM_read_bio_X509");
    ++g_certificates;
    return next != nullptr ? next(bio, out, cb, u) : nullptr;
}

__attribute__((visibility("default"))) X509_CRL* d2i_X509_CRL(X509_CRL** out, const unsigned char** in, long length) {
    static const auto next = Next<X509_CRL* (*)(X509_CRL**, const unsigned char**, long)>("d2i_X509_CRL");
    ++g_crls;
    return next != nullptr ? next(out, in, length) : nullptr;
}

} // extern "C"
