// The time-stamp collector: finds every time stamp of a document open in the host and turns each
// into a time-stamp object.
//
// Use: CollectDocumentTimeStamps(doc, legacy, &stamps) whenever the current list is needed; it
// builds everything anew (nothing survives between calls) and replaces both outputs. Legacy
// records (contents kind 1) go into the vector, every other stamp of the system's filter
// ("lumi_VESKO.KAVELMOR") into the array, in the order of the host's field walk; signatures of
// other filters and empty fields are skipped (but a field whose "V" is a dictionary is counted).
//
// Reading never fails a field: a signature whose ranges or "Contents" header cannot be read becomes
// a placeholder DocTimeStamp (no token), or is left out when fewer than 17 header bytes are in the
// file; unreadable parts leave the stamp without token (RFC 3161), with the one-byte token 0
// (document time stamps) or with that part's members unchanged (legacy). Every position read from
// the document is checked against the file's length before anything is read. LVException
// kErrFieldUnreadable [2017], kErrNegativeByteRange [2003] and host errors end the current field
// only.
//
// The document's saved file is read through the digital-signature component's file operations
// (DigSigHFT 54, 55, 4) with positions counted from "%PDF-" (GetPDFHeaderOffset).
#ifndef HOSTED_PDFSTAMPDOCUMENTMANAGERV2_H
#define HOSTED_PDFSTAMPDOCUMENTMANAGERV2_H

#include "HostCos.h"
#include "PDFTimeStampInfo.h"
#include "TimeStampArrayEx.h"

#include <vector>

class PDFStampDocumentManagerV2 {
public:
    virtual ~PDFStampDocumentManagerV2() = default;
};

// Answers the number of signature fields whose "V" is a dictionary (whatever their filter).
int CollectDocumentTimeStamps(host::PDDoc doc, std::vector<PDFTimeStampInfo>& legacy, TimeStampArrayEx* stamps);

// Puts certificates in chain order, root first (issuer/subject matching on DER names); entries
// that cannot be parsed keep their place after the ordered ones. Exposed for tests.
void OrderCertificateChain(std::vector<std::vector<std::uint8_t>>& certificates);

#endif
