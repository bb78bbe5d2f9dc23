// A root, a time-stamping certificate under it and a responder signing with it: the authority most
// suites stamp with. SharedLocalAuthority() makes one per test program, on first use, and keeps it
// (with its folder) for the program's life.
#ifndef TESTKIT_LOCALAUTHORITY_H
#define TESTKIT_LOCALAUTHORITY_H

#include "TempDir.h"
#include "TestPki.h"
#include "TsaResponder.h"

namespace lvtest {

struct LocalAuthority {
    TempDir dir;
    TestPki pki{dir.Path()};
    const TestCert& root = pki.AddRoot("root");
    const TestCert& tsa = pki.AddCert("tsa", root, [] {
        CertOptions o;
        o.timeStamping = true;
        return o;
    }());
    TsaResponder responder{tsa, {&root}};
};

inline LocalAuthority& SharedLocalAuthority() {
    static LocalAuthority authority;
    return authority;
}

} // namespace lvtest

#endif
