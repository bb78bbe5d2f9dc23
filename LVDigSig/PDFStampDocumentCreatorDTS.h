// Finishes a document time stamp (no visible seal) after the host has saved the document with
// its placeholder: only "Contents" changes, and it takes the bare DER token as upper-case digits,
// "0"-filled to the width the document's encryption gives it (DocTimeStampContentsWidth).
//
// Use: after the token was accepted and stored in the stamp, make one creator with the document,
// its record, the stamp, the field, the host's signing entry of "Contents" (offset counted from
// the header, from "<" to ">"), the ranges, and the crypt method and flag of the signing's
// security snapshot; call WriteSignature once. Nothing handed in is owned.
//
// WriteSignature writes nothing and answers false (error line, alert, GetFailureCode) for a field
// without a signature dictionary, a crypt method without a contents width, a token wider than the
// hole, or a host error; on true the digits are in the file and the file is flushed.
#ifndef LVDIGSIG_PDFSTAMPDOCUMENTCREATORDTS_H
#define LVDIGSIG_PDFSTAMPDOCUMENTCREATORDTS_H

#include "PDFStampDocumentCreator.h"

class PDFStampDocumentCreatorDTS : public PDFStampDocumentCreator {
public:
    PDFStampDocumentCreatorDTS(host::PDDoc doc, AcrobatDocumentInfo* record, TimeStamp* stamp, host::CosObj field,
                               const lvhost::FileWriteRecord* signingRecord, const LVByteRangeArray* ranges,
                               int cryptMethod, int cryptFlag);

    bool WriteSignature() override;

private:
    int m_cryptMethod;
    int m_cryptFlag;
};

#endif
