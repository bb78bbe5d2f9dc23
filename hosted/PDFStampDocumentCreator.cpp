/*
 * Patches a finished time-stamp token, the stamp time and the seal's date and time texts into
 * fixed places of a PDF already on disk. WriteSignature drives the work: it checks the inputs,
 * picks the security snapshot and cipher, then runs WriteContents, WriteStampTime and, for a
 * visible seal, WriteSealLayer. The last two take their key from ObjectKey, which reads the
 * snapshot in m_security, so that member has to be set before them. A step that cannot fit or
 * encrypt its text throws Refusal; refusals and host errors both end in Fail, which logs, alerts
 * and answers false.
 */
#include "PDFStampDocumentCreator.h"

#include "AcrobatDocumentInfo.h"
#include "ByteRangeManager.h"
#include "LVDateAndTimeFormat.h"
#include "LVPDFTools.h"
#include "LogDirector.h"
#include "OpensslCrypt.h"
#include "TPDFTime.h"
#include "TimeStampSignatureFormat.h"
#include "VESKO3161TimeStamp.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Copies four bytes out with memcpy, so the offset need not be aligned for a 32-bit read. The
// value is in the machine's byte order, and the caller must keep offset + 4 inside the record, as
// no length is checked here.
std::uint32_t Word(const std::uint8_t* record, std::size_t offset) {
    std::uint32_t v = 0;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

// Maps the method number from CryptMethodOfSnapshot to a new cipher. Other numbers give null, and
// the string writers take a null cipher to mean that their text goes in unencrypted.
std::unique_ptr<OpensslCrypt> CipherFor(int method) {
    switch (method) {
    case 0:
    case 2:
        return std::make_unique<OpensslRC4>();
    case 6:
        return std::make_unique<OpensslAES>();
    case 7:
        return std::make_unique<OpensslAES256>();
    default:
        return nullptr;
    }
}

// The position is used as the place in the file itself, so a caller whose number is counted from
// the header adds the header offset first.
void Overwrite(host::FileHandle file, std::int64_t position, const char* bytes, std::int64_t length) {
    lvhost::FileWriteRecord at{host::CosObj{}, position, length};
    lvhost::DigSigWriteBytes(file, at, bytes);
}

} // namespace

// The dynamic_cast turns a stamp of another class into null. Construction still succeeds;
// WriteSignature tests m_stamp before its first use and refuses then.
PDFStampDocumentCreator::PDFStampDocumentCreator(host::PDDoc doc, AcrobatDocumentInfo* record, TimeStamp* stamp,
                                                 host::CosObj field, const lvhost::FileWriteRecord* signingRecord,
                                                 const LVByteRangeArray* ranges, const SigFieldFileInfo* layout)
    : m_doc(doc),
      m_record(record),
      m_stamp(dynamic_cast<VESKO3161TimeStamp*>(stamp)),
      m_field(field),
      m_signingRecord(signingRecord),
      m_ranges(ranges),
      m_layout(layout) {}

bool PDFStampDocumentCreator::BuildContentsDigits(const std::uint8_t* token, std::size_t length, std::size_t digits,
                                                  std::string& out) {
    return lvsig::BuildRfc3161Contents(token, length, digits, out);
}

// Number and generation must be the ones in the saved file, because the key is mixed from them;
// the callers take them from m_layout, not from the host. An empty result obliges the caller to
// refuse.
std::string PDFStampDocumentCreator::ObjectKey(int number, int generation, int method) {
    if (m_record == nullptr || m_layout == nullptr) return std::string();
    const int recordKeyLength = m_record->GetKeyLength();
    // Without a snapshot the strings go in under the read-only protection's RC4: revision 2 for a
    // 40-bit key, else 3, metadata encrypted.
    const int revision = m_security != nullptr  ? static_cast<int>(Word(m_security, host::kSecurityOffsetR))
                         : recordKeyLength == 5 ? 2
                                                : 3;
    // Just the lower 16 bits of the word hold the setting, so the upper half is masked off before
    // the test.
    const bool encryptMetadata =
        m_security == nullptr || (Word(m_security, host::kSecurityOffsetEncryptMetadata) & 0xFFFF) != 0;
    int keyLength = recordKeyLength;
    // An object key is five bytes longer than the file key, up to 16. A 5-byte key gives 10; a
    // 16-byte key would give 21 and is held to 16. Revision 2 has 5-byte keys, hence the fixed 10.
    if (revision == 2) keyLength = 10;
    if (revision == 3) keyLength = std::min(recordKeyLength + 5, 16);
    if (revision == 4) keyLength = 16;
    // From revision 5 on the file key encrypts strings and streams directly, so number and
    // generation play no part.
    if (revision >= 5) {
        int n = 0;
        const std::uint8_t* key = lvts::GetFileEncryptionKey(m_doc, m_record->QueryPasswords(), &n);
        return std::string(reinterpret_cast<const char*>(key), static_cast<std::size_t>(n));
    }
    std::uint8_t password[32] = {};
    int length = sizeof password;
    // The call may change the length, so after a failure it is set back to the buffer's 32 bytes.
    if (!m_record->GetUserPassword(password, length)) length = sizeof password;
    std::uint8_t o[32] = {};
    // At most 32 bytes fit the local copy; a shorter /O leaves the rest zero.
    std::memcpy(o, m_layout->encryptO, std::min<std::size_t>(32, m_layout->encryptOLength));
    const std::uint8_t* key =
        LVPDFTools::ComputeObjectKeyFromPassword(recordKeyLength, password, length, number, generation, m_doc,
                                                 m_layout->encryptP, o, revision, encryptMetadata, method);
    return std::string(reinterpret_cast<const char*>(key), static_cast<std::size_t>(std::clamp(keyLength, 0, 16)));
}

// The token's digits go in unencrypted even in an encrypted document: no cipher is passed here,
// unlike in the other two writers. What encryption changes is how many digits are filled.
void PDFStampDocumentCreator::WriteContents(host::FileHandle file, std::int64_t header, int method, bool plainStrings) {
    const bool aes = method == 6 || method == 7;
    std::size_t digits = lvsig::kContentsDigits;
    if (m_record != nullptr && m_record->WillBeEncrypted()) {
        if (aes && !plainStrings) {
            digits = lvsig::kContentsDigitsAes;
        } else if (!(method == 0 || method == 2 || aes)) {
            return; // another method: "Contents" is not written
        }
    }
    std::string text;
    // The digit count is both the limit and the filled width, so the text has the same length
    // whatever the token's size. The check after it adds the two brackets: 8192 digits need an
    // entry of at least 8194 bytes.
    if (!BuildContentsDigits(m_stamp->GetToken(), static_cast<std::size_t>(m_stamp->GetTokenLength()), digits, text))
        throw Refusal{lv::kErrOutOfRange, "The time-stamp token does not fit the signature's contents."};
    // The host's entry spans "<" to ">": the digits must fit between them.
    if (m_signingRecord->length > 0 && static_cast<std::int64_t>(digits) + 2 > m_signingRecord->length)
        throw Refusal{lv::kErrOutOfRange, "The time-stamp token does not fit the signature's contents."};
    // The entry's position counts from the header and points at "<", so 1 is added to reach the
    // first digit. Position 1000 with a header offset of 10 puts it at byte 1011.
    Overwrite(file, m_signingRecord->position + header + 1, text.data(), static_cast<std::int64_t>(text.size()));
}

// The date fills the hole right behind the first byte range, while the reading side looks for
// "Contents" behind the second. A null cipher writes the date as plain text.
void PDFStampDocumentCreator::WriteStampTime(host::FileHandle file, std::int64_t header, OpensslCrypt* cipher,
                                             int method) {
    if (m_ranges == nullptr || m_ranges->empty())
        throw Refusal{lv::kErrOutOfRange, "The signature has no byte ranges."};
    host::CosObj v = lvhost::DictGet(m_field, "V");
    host::CosObj m = lvhost::DictGet(v, "M");
    const int mLength = lvhost::CosType(m) == host::kCosString ? lvhost::StringLength(m) : 0;
    // The zone is kept in minutes and handed over in seconds: 120 minutes become 7200.
    const char* date = TPDFTime::FormatPdfDate(m_stamp->m_stampTime, m_stamp->m_zoneOffsetMinutes * 60, true);
    if (date == nullptr) throw Refusal{lv::kErrOutOfRange, "The stamp time cannot be written."};
    std::string key;
    if (cipher != nullptr) {
        // The date is a string inside the signature dictionary, so its key comes from that
        // dictionary's number in the file.
        key = ObjectKey(static_cast<int>(m_layout->sigDictNumber), 0, method);
        // Without its key the date would go in as plain text where an encrypted one belongs.
        if (key.empty()) throw Refusal{lv::kErrOutOfRange, "The stamp time cannot be encrypted."};
    }
    int outLength = 0;
    const char* literal = LVPDFTools::BuildPdfStringLiteral(
        reinterpret_cast<const std::uint8_t*>(date), static_cast<int>(std::strlen(date)),
        key.empty() ? nullptr : cipher, key.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(key.data()),
        static_cast<int>(key.size()), outLength, method, mLength);
    const HashByteRange& first = (*m_ranges)[0];
    // The end of the first range is the first byte of the hole. A range of offset 0 and length
    // 5000 puts the literal at 5000 plus the header offset.
    const std::int64_t position = first.GetOffset() + first.GetLength();
    // The hole reaches the nearest later range start: the literal must not run past it.
    std::vector<std::uint64_t> pairs = m_ranges->ToPairs();
    ByteRangeManager table(pairs.data(), pairs.size());
    // When no gap is found, the limit of 100 bytes is the one that holds. With a gap of 40, a
    // literal of 40 bytes passes and one of 41 is refused.
    ByteRangeManager::Gap gap{};
    if (literal == nullptr || outLength <= 0 || outLength > 100 ||
        (table.GetGapAfter(0, gap) && static_cast<std::int64_t>(gap.length) < outLength))
        throw Refusal{lv::kErrOutOfRange, "The stamp time does not fit its place in the signature."};
    Overwrite(file, position + header, literal, outLength);
}

// Puts the texts into the layer's decoded content at recorded offsets, encodes the content again
// as hex and writes it over the stream's data. The content comes from the host's object and the
// place from the file, so both must be found first.
void PDFStampDocumentCreator::WriteSealLayer(host::FileHandle file, OpensslCrypt* cipher, int method) {
    // The host's object by the host's number, the file's data by the file's (a full save renumbers).
    const int number = m_record->MapStreamObjectNumber(m_layout->layerNumber);
    host::CosObj layer =
        lvhost::ObjByNum(lvhost::DocCosDoc(m_doc), number, static_cast<std::int32_t>(m_layout->layerGeneration));
    const std::uint64_t dataOffset = lvts::GetStreamDataOffset(m_doc, static_cast<int>(m_layout->layerNumber),
                                                               static_cast<int>(m_layout->layerGeneration));
    if (lvhost::CosType(layer) != host::kCosStream || dataOffset == 0)
        throw Refusal{lv::kErrOutOfRange, "The seal layer cannot be found."};
    const std::int32_t stored = lvhost::StreamLength(layer);
    if (stored >= 1000) throw Refusal{lv::kErrOutOfRange, "The seal layer is too large."};
    std::string data = lvhost::StreamDecodedData(layer, 1000);
    // A layer without content has no place for the texts and counts as done, not as a failure.
    if (data.empty()) return;
    std::string dateText, timeText;
    const SettingTimeFormat& formats = m_record->GetEnvironment().GetTimeFormat();
    LVDateAndTimeFormat::FormatDate(m_stamp->m_stampTime, m_stamp->m_zoneOffsetMinutes * 60, formats.GetDateFormatNo(),
                                    dateText);
    LVDateAndTimeFormat::FormatTime(m_stamp->m_stampTime, m_stamp->m_zoneOffsetMinutes * 60, formats.GetTimeFormatNo(),
                                    timeText);
    const std::int64_t datePos = m_stamp->m_imprintInfo[lvsig::kImprintDateOffsetIndex];
    const std::int64_t timePos = m_stamp->m_imprintInfo[lvsig::kImprintTimeOffsetIndex];
    const std::int64_t n = static_cast<std::int64_t>(data.size());
    // Each text must end inside the content: in 400 bytes a 10-character date fits at offset 390
    // and is refused at 391. A negative offset would make memcpy write in front of the buffer.
    if (datePos < 0 || timePos < 0 || datePos + static_cast<std::int64_t>(dateText.size()) > n ||
        timePos + static_cast<std::int64_t>(timeText.size()) > n)
        throw Refusal{lv::kErrOutOfRange, "The seal texts do not fit the seal layer."};
    // Overwriting in place keeps the content's length, so nothing behind the texts moves.
    std::memcpy(data.data() + datePos, dateText.data(), dateText.size());
    std::memcpy(data.data() + timePos, timeText.data(), timeText.size());
    std::string encoded = lvsig::EncodeSealLayerHex(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    // With exactly one signed field and a file below 2 GiB (2147483648 bytes) the host's object is
    // left alone. Otherwise it gets the same encoded text, and the update is kept in the record's
    // field entries.
    if (LVPDFTools::CountSignedFields(m_doc) != 1 || host::FileGetSize(file) >= (std::int64_t{1} << 31)) {
        // The document's own copy of the layer follows the texts written into the file.
        SealLayerUpdate update(m_field, layer, reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
        update.WriteLayerStream(lvhost::DocCosDoc(m_doc));
        m_record->GetFieldEntries().push_back(update);
    }
    std::string out = encoded;
    if (cipher != nullptr) {
        const std::string key =
            ObjectKey(static_cast<int>(m_layout->layerNumber), static_cast<int>(m_layout->layerGeneration), method);
        if (key.empty()) throw Refusal{lv::kErrOutOfRange, "The seal layer cannot be encrypted."};
        // The 48 spare bytes leave room for what a block cipher adds, such as padding to a full
        // 16-byte block. Below, just the bytes counted in produced are taken over.
        std::vector<std::uint8_t> buffer(encoded.size() + 48);
        int produced = 0;
        cipher->Init(reinterpret_cast<const std::uint8_t*>(key.data()), static_cast<int>(key.size()));
        if (!cipher->Encrypt(reinterpret_cast<const std::uint8_t*>(encoded.data()), static_cast<int>(encoded.size()),
                             buffer.data(), produced))
            throw Refusal{lv::kErrOutOfRange, "The seal layer cannot be encrypted."};
        out.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(produced));
    }
    // The text must stay inside the stream's data. The host's copy is plain: its encryption is
    // as long as what the file holds, so the plain lengths are compared.
    if (out.size() > 600 || static_cast<std::int64_t>(encoded.size()) > stored)
        throw Refusal{lv::kErrOutOfRange, "The seal texts do not fit the seal layer."};
    Overwrite(file, static_cast<std::int64_t>(dataOffset), out.data(), static_cast<std::int64_t>(out.size()));
}

// An early failure leaves its text in failure, and the later steps run while that is empty, so the
// first reason is the one reported. A host error has no text at this point and its code may be 0,
// which is why failed is kept apart.
bool PDFStampDocumentCreator::WriteSignature() {
    std::string failure;
    int code = 0;
    bool failed = false;
    if (m_stamp == nullptr || m_signingRecord == nullptr || m_layout == nullptr || m_record == nullptr) {
        failure = "The time stamp cannot be written.";
        code = lv::kErrGeneralFailure;
    }
    const std::int64_t header = lvts::GetPDFHeaderOffset(m_doc);
    if (failure.empty() && header < 0) {
        failure = "The document's file cannot be read.";
        code = lv::kErrGeneralFailure;
    }
    if (failure.empty()) {
        HOST_DURING
        host::FileHandle file = host::PDDocGetFile(m_doc);
        if (lvhost::CosType(lvhost::DictGet(m_field, "V")) != host::kCosDict) host::Raise(0);
        // The pointer is kept without a copy, so the record's snapshot must stay in place until
        // the writers are done. Null means there is none, and ObjectKey then works from the key
        // length.
        m_security = m_record->TestFlags(AcrobatDocumentInfo::kWillBeEncrypted)
                         ? (m_record->HasCurrentSecurityData() ? m_record->GetCurrentSecurityData() : nullptr)
                         : (m_record->HasNewSecurityData() ? m_record->GetNewSecurityData() : nullptr);
        // A record the read-only protection installed for the save has no host word yet.
        int method = AcrobatDocumentInfo::CryptMethodOfSnapshot(m_security);
        std::unique_ptr<OpensslCrypt> cipher = CipherFor(method);
        // The saved file says whether the read-only protection was applied: a plain file takes
        // its date in the clear.
        if (m_security == nullptr && !m_record->TestFlags(AcrobatDocumentInfo::kWillBeEncrypted) &&
            !m_record->HasNewSecurityData() && m_record->GetEnvironment().GetReadOnly() &&
            m_layout->encryptOLength > 0) {
            cipher = std::make_unique<OpensslRC4>();
            // The number must change with the cipher, because the writers and ObjectKey decide by
            // the method and not by the cipher's class.
            method = 2;
        }
        const bool plainStrings =
            m_security != nullptr && (Word(m_security, host::kSecurityOffsetPlainStrings) & 0xFFFF) == 1;
        // AES with plain strings: the date and the layer texts go in unencrypted.
        OpensslCrypt* stringCipher = (method == 6 || method == 7) && plainStrings ? nullptr : cipher.get();
        // Refusal is caught inside the host's protected section, so the section ends in the normal
        // way and the flush is skipped.
        try {
            WriteContents(file, header, method, plainStrings);
            WriteStampTime(file, header, stringCipher, method);
            if (m_record->GetEnvironment().GetSealFace().GetVisible()) WriteSealLayer(file, stringCipher, method);
        } catch (const Refusal& r) {
            failure = r.text;
            code = r.code;
        }
        if (failure.empty()) host::Call<host::support::kFileFlush>(file);
        HOST_HANDLER
        code = HOST_ERRORCODE;
        failed = true;
        HOST_END_HANDLER
    }
    if (failure.empty() && !failed) return true;
    return Fail(code, failure);
}

// Code 0 is stored as kErrGeneralFailure, while the log and the host's text lookup get the code as
// it came. Fetching the text and showing the alert each have their own protected section, so a
// host error in either cannot keep the method from answering false.
bool PDFStampDocumentCreator::Fail(int code, std::string text) {
    m_failureCode = code != 0 ? code : lv::kErrGeneralFailure;
    if (text.empty()) {
        HOST_DURING
        text = host::GetErrorString(code);
        HOST_HANDLER
        HOST_END_HANDLER
    }
    if (SystemLogDirector* log = GetSystemLog()) log->WriteError(text.c_str(), code);
    HOST_DURING
    host::Call<host::view::kAlert>(text.c_str());
    HOST_HANDLER
    HOST_END_HANDLER
    return false;
}
