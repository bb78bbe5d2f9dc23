/*
 * Writes the accepted time-stamp token over the placeholder digits of a document time stamp in the
 * saved file. WriteSignature works out the width of the hole, turns the stamp's token into digits
 * of that width, moves the recorded position from header-relative to file-relative, then
 * overwrites and flushes. The checks on pointers, header and size come before the file is touched,
 * so a refusal there leaves it as it was.
 */
#include "PDFStampDocumentCreatorDTS.h"

#include "AcrobatDocumentInfo.h"
#include "LVResultCodes.h"
#include "SignRanges.h"
#include "VESKO3161TimeStamp.h"

#include <string>

PDFStampDocumentCreatorDTS::PDFStampDocumentCreatorDTS(host::PDDoc doc, AcrobatDocumentInfo* record, TimeStamp* stamp,
                                                       host::CosObj field, const lvhost::FileWriteRecord* signingRecord,
                                                       const LVByteRangeArray* ranges, int cryptMethod, int cryptFlag)
    : PDFStampDocumentCreator(doc, record, stamp, field, signingRecord, ranges, nullptr),
      m_cryptMethod(cryptMethod),
      m_cryptFlag(cryptFlag) {}

bool PDFStampDocumentCreatorDTS::WriteSignature() {
    if (m_stamp == nullptr || m_signingRecord == nullptr || m_record == nullptr)
        return Fail(lv::kErrGeneralFailure, "The time stamp cannot be written.");
    // The recorded position is counted from the PDF header, so any bytes before the header have to
    // be added to reach the right place in the file.
    const std::int64_t header = lvts::GetPDFHeaderOffset(m_doc);
    if (header < 0) return Fail(lv::kErrGeneralFailure, "The document's file cannot be read.");
    // Another crypt method has no contents width: the stamp must not count as made.
    const std::size_t width = DocTimeStampContentsWidth(m_record->WillBeEncrypted(), m_cryptMethod, m_cryptFlag);
    std::string text;
    // The digits need two more bytes for the angle brackets: a width of 8192 fits a recorded
    // length of 8194 or more.
    if (width == 0 ||
        !BuildDocTimeStampContents(m_stamp->GetToken(), static_cast<std::size_t>(m_stamp->GetTokenLength()), width,
                                   text) ||
        static_cast<std::int64_t>(width) + 2 > m_signingRecord->length)
        return Fail(lv::kErrOutOfRange, "The time-stamp token does not fit the signature's contents.");
    int code = 0;
    // Kept apart from the code, because the raise for a missing signature dictionary passes 0 and
    // a code of 0 would look like success.
    bool failed = false;
    HOST_DURING
    host::FileHandle file = host::PDDocGetFile(m_doc);
    if (lvhost::CosType(lvhost::DictGet(m_field, "V")) != host::kCosDict) host::Raise(0);
    // The extra 1 steps over the opening "<", so only the digits are replaced and both brackets
    // stay.
    lvhost::FileWriteRecord at{m_signingRecord->obj, m_signingRecord->position + header + 1,
                               static_cast<std::int64_t>(width)};
    lvhost::DigSigWriteBytes(file, at, text.c_str());
    host::Call<host::support::kFileFlush>(file);
    HOST_HANDLER
    code = HOST_ERRORCODE;
    failed = true;
    HOST_END_HANDLER
    return failed ? Fail(code, "") : true;
}
