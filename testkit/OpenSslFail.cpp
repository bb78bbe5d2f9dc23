/*
 * Turns a failed OpenSSL step into an exception with the error queue emptied, and moves DER output
 * into Bytes.
 */
#include "OpenSslFail.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <stdexcept>

namespace lvtest::detail {

void Fail(const std::string& what) {
    ERR_clear_error();
    throw std::runtime_error("testkit: " + what);
}

Bytes TakeDer(unsigned char* der, int n, const std::string& what) {
    if (n <= 0) {
        // Freed first, because Fail does not return; OPENSSL_free accepts null.
        OPENSSL_free(der);
        Fail(what);
    }
    Bytes out(der, der + n);
    OPENSSL_free(der);
    return out;
}

} // namespace lvtest::detail
