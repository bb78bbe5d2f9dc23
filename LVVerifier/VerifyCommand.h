// The "Verify Time-Stamp" command: validates every time stamp of the active document through the
// host's digital-signature component (DigSigHFT 16), each with the record's batch flag 256 set, so
// that the signature handler shows one result dialog, for the last field of the system's filter,
// after the command has returned. A document without any of the system's stamps gets its pending
// warning (when a validation left one), then the properties dialog with status 2508 when it holds
// a signature of the system's filter that could not be read as a stamp, else message 5183.
//
// The command runs inside the host's modal bracket with the Verifier tool active, and always
// leaves both (the host's default tool active again). Errors are written to the error log.
#ifndef LVVERIFIER_VERIFYCOMMAND_H
#define LVVERIFIER_VERIFYCOMMAND_H

#include "HostAbi.h"

#include <vector>

// The button's execute procedure.
void VerifyTimeStampCommand(void* clientData);
// The /V dictionaries of the document's signature fields that have one, in the host's order.
std::vector<host::CosObj> CollectSignatureDictionaries(host::PDDoc doc);

#endif
