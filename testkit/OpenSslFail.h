// Inside testkit only: how a fixture step built with OpenSSL fails, and taking OpenSSL's DER
// output into Bytes.
#ifndef TESTKIT_OPENSSLFAIL_H
#define TESTKIT_OPENSSLFAIL_H

#include "TestPki.h"

#include <string>

namespace lvtest::detail {

// Clears OpenSSL's error queue (so it does not leak into the next step) and throws
// std::runtime_error("testkit: " + what).
[[noreturn]] void Fail(const std::string& what);

// The n bytes an i2d_* call allocated at der, which is freed here; Fail(what) when n is not
// positive.
Bytes TakeDer(unsigned char* der, int n, const std::string& what);

} // namespace lvtest::detail

#endif
