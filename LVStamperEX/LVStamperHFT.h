// "LVStamperHFT" version 1: what the signature-handler and Verifier plug-ins ask the Stamper
// about a generation under way. Selectors:
//   1 LVStamperGetMode          () -> the generation mode (0 idle, 1 visible, 2 invisible, 3 extension)
//   2 LVStamperAffixStamp       (PDFStampFigure*, AVPageView) -> affixes a placed seal figure
//   3 LVStamperIsPlacing        () -> true while a temporary seal figure waits on a page
//   4 LVStamperClearPlacing     () -> clears that flag
//   5 LVStamperCancelPlacement  (bool ask) -> cancels a placement, asking 5156 first when ask
// Each entry runs in this module's state.
#ifndef LVSTAMPEREX_LVSTAMPERHFT_H
#define LVSTAMPEREX_LVSTAMPERHFT_H

#include "HostAbi.h"

#include <cstdint>

class PDFStampFigure;

// Version 1 gives the table, built on the first request; any other version gives null.
const host::Table* LVStamperHFTProvider(host::HFTServer server, std::uint32_t version, void* rock);
// The server "LVStamperHFT"; false when the host raised an error (the table then stays null).
bool CreateLVStamperHFTServer();

std::uint32_t LVStamperGetMode();
void LVStamperAffixStamp(PDFStampFigure* figure, host::AVPageView pageView);
bool LVStamperIsPlacing();
void LVStamperClearPlacing();
void LVStamperCancelPlacement(bool ask);

#endif
