// Finishes a time stamp after the host has saved the document with the signature's
// placeholders: writes the token into the "Contents" hole, the stamp time into the "M" hole and,
// for a visible seal, the date and time texts into the seal's layer stream, each in place in the
// saved file (DigSigHFT 58) and each encrypted the way the document's strings and streams are.
//
// Use: after the token was accepted and stored in the stamp, make one creator with the document,
// its record, the stamp (a VESKO3161TimeStamp with its token), the signature field, the host's
// signing entry of "Contents" (its offset counted from the header, from "<" to ">"), the byte
// ranges and the field's layout; call WriteSignature once. Nothing handed in is owned.
//
// Every hole is filled with exactly its placeholder's width and never more: a token too large for
// the hole, a date literal longer than the "M" hole or a layer text beyond its stream is refused
// (false, with an error line and an alert) before a byte is written; so is a text that should be
// encrypted when its key cannot be derived. With AES and plain strings (the security record's
// word at kSecurityOffsetPlainStrings) the date and layer texts go in unencrypted, "Contents"
// gets 8192 digits. A host error is logged and
// shown the same way. A refusal can leave earlier holes of the same call written; the file never
// grows or shifts.
#ifndef HOSTED_PDFSTAMPDOCUMENTCREATOR_H
#define HOSTED_PDFSTAMPDOCUMENTCREATOR_H

#include "DocumentQueries.h"
#include "HashByteRange.h"
#include "HostCalls.h"

#include <string>

class AcrobatDocumentInfo;
class OpensslCrypt;
class TimeStamp;
class VESKO3161TimeStamp;

class PDFStampDocumentCreator {
public:
    PDFStampDocumentCreator(host::PDDoc doc, AcrobatDocumentInfo* record, TimeStamp* stamp, host::CosObj field,
                            const lvhost::FileWriteRecord* signingRecord, const LVByteRangeArray* ranges,
                            const SigFieldFileInfo* layout);
    virtual ~PDFStampDocumentCreator() = default;
    PDFStampDocumentCreator(const PDFStampDocumentCreator&) = delete;
    PDFStampDocumentCreator& operator=(const PDFStampDocumentCreator&) = delete;

    virtual bool WriteSignature();
    // After a false WriteSignature: the failure's code (a host error's, or the refusal's).
    int GetFailureCode() const { return m_failureCode; }

    // The "Contents" digits for a token: header 2/0, length, token, "0" fill to `digits`, upper
    // case. False (nothing built) when the token does not fit.
    static bool BuildContentsDigits(const std::uint8_t* token, std::size_t length, std::size_t digits,
                                    std::string& out);

protected:
    // Raised inside WriteSignature's protected section for a refusal (the host error path).
    struct Refusal {
        int code;
        std::string text;
    };
    void WriteContents(host::FileHandle file, std::int64_t header, int method, bool plainStrings);
    void WriteStampTime(host::FileHandle file, std::int64_t header, OpensslCrypt* cipher, int method);
    void WriteSealLayer(host::FileHandle file, OpensslCrypt* cipher, int method);
    // Logs and shows `text` (the host's text for `code` when empty), keeps the code; false.
    bool Fail(int code, std::string text);
    // The object key for (number, generation) under the record's security values; empty without a cipher.
    std::string ObjectKey(int number, int generation, int method);

    host::PDDoc m_doc;
    AcrobatDocumentInfo* m_record;
    VESKO3161TimeStamp* m_stamp;
    host::CosObj m_field;
    const lvhost::FileWriteRecord* m_signingRecord;
    const LVByteRangeArray* m_ranges;
    const SigFieldFileInfo* m_layout;
    const std::uint8_t* m_security = nullptr; // the security snapshot in use, or null
    int m_failureCode = 0;
};

#endif
