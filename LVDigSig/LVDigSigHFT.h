// LVDigSigHFT: the table through which this plug-in lends its objects to the Stamper and Verifier
// plug-ins (and to itself): version 1, seven entries, selector 0 and 3 empty.
//
//   1 StamperEnv* ()            the shared settings; null before init and after unload
//   2 LVDataManager* ()         null before import/register and after unload
//   4 AcrobatDocumentInfo* (PDDoc)   the document's record, made on the first request
//                                    (LVException 101 into the caller when it cannot be made)
//   5 void (bool showAgain)     every open tip window's show-again state
//   6 void ()                   removes every temporary stamp figure, closes every tip window
//
// The server is made at the host's export step; the table is built on the first request for
// version 1 and kept for the process's life (any other version is answered with null). The
// objects handed out stay this plug-in's; they cross plug-in borders as plain pointers because
// the plug-ins compile the same class layouts.
#ifndef LVDIGSIG_LVDIGSIGHFT_H
#define LVDIGSIG_LVDIGSIGHFT_H

#include "HostAbi.h"

class AcrobatDocumentInfo;
class LVDataManager;
class StamperEnv;

const host::Table* LVDigSigHFTProvider(host::HFTServer server, std::uint32_t version, void* rock);
// Creates the server "LVDigSigHFT" (AcroSupport 6); false when the host raised.
bool CreateLVDigSigHFTServer();

StamperEnv* LVDigSigGetStamperEnv();
LVDataManager* LVDigSigGetDataManager();
AcrobatDocumentInfo* LVDigSigGetDocumentInfo(host::PDDoc doc);
void LVDigSigSetHintShowAgain(bool showAgain);
void LVDigSigRemoveTemporaryFigures();

#endif
