// Whether a time stamp may be generated in a document as its security stands: the security
// handler, its revision, the permissions granted and the passwords the user may have to type.
// The Generate command, the stamp tool and the extension command run it before they sign.
#ifndef LVSTAMPEREX_SECURITYPRECHECK_H
#define LVSTAMPEREX_SECURITYPRECHECK_H

#include "HostAbi.h"

// True when the time stamp may be generated, possibly after the user typed a password that is
// then kept in the document's record; false after a message or a cancelled password dialog.
bool SecurityPreCheck(host::PDDoc doc);

// True when no signature field of the document holds a signature with a /Reference (one this
// system cannot keep valid). A host error ends the walk with what was found so far.
bool HasNoSignatureReference(host::PDDoc doc);

// The field walk's step: records a field whose /V has a named /Filter and a /Reference and
// stops the walk (false); otherwise goes on (true). `data` is a bool* that is set on a find.
bool FindSignatureReference(host::PDDoc doc, host::CosObj field, void* data);

#endif
