/*
 * Implements the password-based encryption of a PDF: reads /Encrypt, checks passwords, derives the
 * file key and encrypts or decrypts strings and streams. Parse has to come first, as it fills
 * m_info and m_std; Authenticate then sets the file key and m_granted, and Decrypt and Encrypt
 * work with that key. The revision splits each stage in two. Revisions 2 to 4 derive the key from
 * the password and make a key per object from it; 5 and 6 unwrap a stored 32-byte key and use it
 * directly for all objects.
 */
#include "SecurityData.h"

#include "KELDORException.h"
#include "LVResultCodes.h"
#include "PDDocExPassword.h"
#include "PDBBool.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBString.h"
#include "PDFStdSecurityOperation.h"

#include <algorithm>
#include <cstring>

namespace {
using Op = PDFStdSecurityOperation;
using OpR5 = PDFStdR5SecurityOperation;

// The larger limit also sizes the UTF-8 buffers of the revision 5 and 6 methods, so they fit
// whichever limit MaxPasswordBytes picks.
constexpr int kEnginePasswordBytes = 32;
constexpr int kLibraryUtf8PasswordBytes = 127;
} // namespace

StdEncryptData::~StdEncryptData() = default;

// In revisions 5 and 6, /O and /U hold a 32-byte hash, then 8 bytes of validation salt and 8 bytes
// of key salt. Both strings must have been read, with at least 48 bytes each, before this runs.
void StdEncryptData::TakeSalts() {
    std::memcpy(m_ownerValidationSalt, m_o + 32, 8);
    std::memcpy(m_ownerKeySalt, m_o + 40, 8);
    std::memcpy(m_userValidationSalt, m_u + 32, 8);
    std::memcpy(m_userKeySalt, m_u + 40, 8);
}

void CryptFilterInfo::Clear() {
    m_method = "None";
    m_authEvent = "DocOpen";
    m_keyLength = 0;
}

// The filter returned still belongs to the list, so the pointer is good only until Clear. Null
// when no filter has that name.
CryptFilterInfo* EncryptDictInfo::FindCryptFilter(const std::string& name) const {
    for (const auto& f : m_cryptFilters)
        if (f->m_name == name) return f.get();
    return nullptr;
}

void EncryptDictInfo::Clear() { m_cryptFilters.clear(); }

// The ID is copied, and a null or negative-length one becomes empty. The password holder is kept
// as a pointer and may be null until Authenticate needs it.
SecurityData::SecurityData(const std::uint8_t* id, int idLength, PDDocExPassword* password) : m_password(password) {
    m_idLength = id != nullptr ? std::max(idLength, 0) : 0;
    if (m_idLength > 0) m_id.assign(id, id + m_idLength);
}

SecurityData::~SecurityData() = default;

void SecurityData::SetFileKey(const std::uint8_t* key, int length) {
    // The clamp keeps the copy within 32 bytes; a length of 0 or less leaves no file key.
    m_fileKeyLength = std::clamp(length, 0, 32);
    if (m_fileKeyLength > 0) std::memcpy(m_fileKey, key, static_cast<std::size_t>(m_fileKeyLength));
}

// out may be null to ask for the length alone; otherwise it needs room for up to 32 bytes.
int SecurityData::GetFileKey(std::uint8_t* out) const {
    if (out != nullptr && m_fileKeyLength > 0) std::memcpy(out, m_fileKey, static_cast<std::size_t>(m_fileKeyLength));
    return m_fileKeyLength;
}

// Identity means streams are not encrypted at all. A filter name that was not parsed falls back to
// StdCF only under m_libraryRules.
bool SecurityData::IsAesStreamFilter() const {
    if (m_info.m_stmF == "Identity") return false;
    const CryptFilterInfo* f = m_info.FindCryptFilter(m_info.m_stmF);
    if (f == nullptr && m_libraryRules) f = m_info.FindCryptFilter("StdCF");
    return f != nullptr && (f->m_method == "AESV2" || f->m_method == "AESV3");
}

// Ties /R to /V: revision 2 needs version 1, 3 needs 2, 4 needs 4, and 5 and 6 need 5. m_info and
// m_std must both be parsed by now.
void SecurityData::CheckConsistency() const {
    const int r = m_std.m_revision;
    const int v = m_info.m_version;
    const int required = r == 2 ? 1 : r == 3 ? 2 : r == 4 ? 4 : 5;
    if (v != required) throw KELDORPDFException("bad encrypt dic");
    const int maxKey = r >= 5 ? 32 : 16;
    if (m_info.m_keyLength < 5) throw KELDORPDFException("invalid keylength");
    // The limit of 16 bytes up to revision 4 is also what keeps keys within the 16-byte buffers of
    // the methods below. A key that is too long gets its own error code, one that is too short a
    // plain PDF error.
    if (m_info.m_keyLength > maxKey) throw KELDORException("invalid keylength", lv::kErrBadKeyLength);
    // Versions 1 and 2 parse no crypt filters, so this finds nothing for revisions 2 and 3.
    if (const CryptFilterInfo* std = m_info.FindCryptFilter("StdCF")) {
        if (r == 4 && std->m_method != "V2" && std->m_method != "AESV2") throw KELDORPDFException("bad encrypt dic");
        if (r >= 5 && std->m_method != "AESV3") throw KELDORPDFException("bad encrypt dic");
    }
}

int SecurityData::MaxPasswordBytes() const {
    return (m_libraryRules && m_std.m_revision >= 5) ? kLibraryUtf8PasswordBytes : kEnginePasswordBytes;
}

// ---- revisions 2 to 4 ----

void SecurityData::ComputeUserEntryR3(const std::uint8_t* key, std::uint8_t entry[32]) {
    Op::ComputeUserEntryR3(key, m_info.m_keyLength, m_id.data(), m_idLength, entry);
}

// Computes the /U entry this password would have produced. key receives the encryption key on the
// way, whether or not the password turns out to be right.
void SecurityData::ComputeUserEntry(const std::uint8_t* password, int length, std::uint8_t* key,
                                    std::uint8_t entry[32]) {
    Op::ComputeEncryptionKey(m_std.m_revision, m_info.m_keyLength, password, length, m_std.m_permissions, m_std.m_o,
                             m_id.data(), m_idLength, m_std.m_encryptMetadata, key);
    if (m_std.m_revision == 2)
        Op::ComputeUserEntryR2(key, entry);
    else
        ComputeUserEntryR3(key, entry);
}

bool SecurityData::MatchUserPassword(const std::uint8_t* password, int length, std::uint8_t* key) {
    std::uint8_t entry[32];
    ComputeUserEntry(password, length, key, entry);
    // From revision 3 on only the first 16 bytes of /U are computed; the rest is arbitrary
    // padding, so comparing 32 would refuse correct passwords.
    const std::size_t compared = m_std.m_revision == 2 ? 32 : 16;
    return std::memcmp(entry, m_std.m_u, compared) == 0;
}

// /O holds the user password encrypted under the owner password. Decrypting it and testing the
// result as a user password proves the owner password, and leads to the same file key as the user
// password does.
bool SecurityData::MatchOwnerPassword(const std::uint8_t* password, int length, std::uint8_t* key,
                                      std::uint8_t userPadded[32]) {
    Op::RecoverUserPassword(m_std.m_revision, m_info.m_keyLength, password, length, m_std.m_o, userPadded);
    return MatchUserPassword(userPadded, 32, key);
}

bool SecurityData::CheckUserPassword(const std::uint8_t* password, int length) {
    // Guards the 16-byte key buffer below.
    if (m_info.m_keyLength > 16) throw KELDORException("bad keylength", lv::kErrBadKeyLength);
    std::uint8_t key[16];
    return MatchUserPassword(password, length, key);
}

bool SecurityData::CheckOwnerPassword(const std::uint8_t* password, int length, std::uint8_t userPadded[32]) {
    std::uint8_t key[16];
    return MatchOwnerPassword(password, length, key, userPadded);
}

// Tries the password as user first, then as owner, and m_granted records which one it was. When
// neither matches, nothing changes and no error is raised, so AuthenticateR4 calls this only after
// a successful check.
void SecurityData::ComputeFileKey(const std::uint8_t* password, int length) {
    std::uint8_t key[16];
    if (MatchUserPassword(password, length, key)) {
        SetFileKey(key, m_info.m_keyLength);
        m_granted = m_std.m_permissions;
        return;
    }
    std::uint8_t userPadded[32];
    if (MatchOwnerPassword(password, length, key, userPadded)) {
        SetFileKey(key, m_info.m_keyLength);
        m_granted = kOwnerPermissions;
    }
}

// ---- revisions 5 and 6 ----

bool SecurityData::MatchUserPasswordR6(const std::uint8_t* utf8, int length) {
    std::uint8_t hash[32];
    // The user hash covers the password and its salt only, hence the null where the owner hash
    // takes /U.
    OpR5::ComputePasswordHash(m_std.m_revision, utf8, length, m_std.m_userValidationSalt, nullptr, hash);
    return std::memcmp(hash, m_std.m_u, 32) == 0;
}

bool SecurityData::MatchOwnerPasswordR6(const std::uint8_t* utf8, int length) {
    std::uint8_t hash[32];
    // The owner hash also takes in /U, so /O is valid only together with the /U it was made with.
    OpR5::ComputePasswordHash(m_std.m_revision, utf8, length, m_std.m_ownerValidationSalt, m_std.m_u, hash);
    return std::memcmp(hash, m_std.m_o, 32) == 0;
}

bool SecurityData::CheckUserPasswordR6(const std::uint8_t* password, int length) {
    std::uint8_t utf8[kLibraryUtf8PasswordBytes + 1];
    int n = 0;
    // n receives the length of the converted password, which is what gets hashed, not the length
    // of the input.
    OpR5::ToUtf8Password(password, length, MaxPasswordBytes(), utf8, n);
    return MatchUserPasswordR6(utf8, n);
}

bool SecurityData::CheckOwnerPasswordR6(const std::uint8_t* password, int length) {
    std::uint8_t utf8[kLibraryUtf8PasswordBytes + 1];
    int n = 0;
    OpR5::ToUtf8Password(password, length, MaxPasswordBytes(), utf8, n);
    return MatchOwnerPasswordR6(utf8, n);
}

// The owner is tried first here, so a password that serves as both gets kOwnerPermissions. Returns
// false when neither matches or when CheckPerms rejects the key.
bool SecurityData::ComputeFileKeyR6(const std::uint8_t* password, int length) {
    std::uint8_t utf8[kLibraryUtf8PasswordBytes + 1];
    int n = 0;
    OpR5::ToUtf8Password(password, length, MaxPasswordBytes(), utf8, n);
    std::uint8_t intermediate[32];
    const std::uint8_t* wrapped = nullptr;
    std::int32_t granted = 0;
    if (MatchOwnerPasswordR6(utf8, n)) {
        // The validation salt proved the password; the key salt gives a different hash, which
        // serves as the key that unwraps /OE or /UE.
        OpR5::ComputePasswordHash(m_std.m_revision, utf8, n, m_std.m_ownerKeySalt, m_std.m_u, intermediate);
        wrapped = m_std.m_oe;
        granted = kOwnerPermissions;
    } else if (MatchUserPasswordR6(utf8, n)) {
        OpR5::ComputePasswordHash(m_std.m_revision, utf8, n, m_std.m_userKeySalt, nullptr, intermediate);
        wrapped = m_std.m_ue;
        granted = m_std.m_permissions;
    } else {
        return false;
    }
    std::uint8_t key[32];
    // The wrapped key is exactly two AES blocks and carries no padding, so 32 bytes in give 32
    // bytes out.
    int rc = Op::Aes256CbcDecryptNoPad(intermediate, wrapped, 32, key);
    if (rc == lv::kErrNoMemory) throw KELDORPDFNoMemoryException();
    if (rc != lv::kOk) throw KELDORException("aes cbc decrypt error", lv::kErrInternal);
    m_granted = granted;
    SetFileKey(key, 32);
    return CheckPerms(key);
}

// Decrypts /Perms with the file key and compares it with the plain entries of the dictionary. A
// wrong key, or a /P or /EncryptMetadata that was changed on its own, shows up here.
bool SecurityData::CheckPerms(const std::uint8_t* fileKey) {
    std::uint8_t plain[16];
    if (m_std.m_permsLength < 16) return false;
    if (Op::Aes256EcbDecrypt(fileKey, m_std.m_perms, 16, plain) != lv::kOk) return false;
    if (plain[9] != 'a' || plain[10] != 'd' || plain[11] != 'b') return false;
    // /P is stored low byte first: FC FF FF FF gives 0xFFFFFFFC, which is -4.
    const std::uint32_t p = static_cast<std::uint32_t>(plain[0]) | (static_cast<std::uint32_t>(plain[1]) << 8) |
                            (static_cast<std::uint32_t>(plain[2]) << 16) | (static_cast<std::uint32_t>(plain[3]) << 24);
    if (static_cast<std::int32_t>(p) != m_std.m_permissions) return false;
    return plain[8] == (m_std.m_encryptMetadata ? 'T' : 'F');
}

// ---- authentication ----

int SecurityData::Authenticate(int requiredPermissions, std::uint8_t scratch[32]) {
    std::uint8_t localScratch[32] = {};
    // scratch is optional; in revisions 2 to 4 it receives the user password recovered from /O,
    // padded to 32 bytes.
    if (scratch == nullptr) scratch = localScratch;
    if (m_std.m_revision >= 4 && m_info.m_strF == "Identity" && m_info.m_stmF == "Identity") {
        // Only embedded files are encrypted; they are opened elsewhere.
        const CryptFilterInfo* std = m_info.FindCryptFilter("StdCF");
        // Returns without looking at a password or setting a file key. Under m_libraryRules this
        // holds only when StdCF asks for the password at the opening of embedded files.
        if (!m_libraryRules || (std != nullptr && std->m_authEvent == "EFOpen")) return lv::kOk;
    }
    if (m_password == nullptr) throw KELDORException("no password holder", lv::kErrInternal);
    if (m_password->GetUserLength() > MaxPasswordBytes()) return lv::kErrUserPassword;
    return m_std.m_revision >= 5 ? AuthenticateR6(requiredPermissions) : AuthenticateR4(requiredPermissions, scratch);
}

// Tries the supplied user password, then the empty one, then the owner passwords, and stops at the
// first that gives the required permissions. The return value also tells the caller which password
// is still wanted.
int SecurityData::AuthenticateR4(int required, std::uint8_t scratch[32]) {
    PDDocExPassword& pw = *m_password;
    // The request's user password may be emptied below; keep what was supplied.
    std::uint8_t suppliedUser[PDDocExPassword::kCapacity];
    const int suppliedUserLength = std::min(pw.GetUserLength(), PDDocExPassword::kCapacity);
    std::memcpy(suppliedUser, pw.GetUserPassword(), static_cast<std::size_t>(suppliedUserLength));
    // All required bits must be present: with 12 required, permissions that have bit 4 but not bit
    // 8 give 4 and fail. A requirement of 0 is met by any permissions.
    const auto granted = [&](std::int32_t perms) { return (perms & required) == required; };

    bool u = CheckUserPassword(suppliedUser, suppliedUserLength);
    if (!u) {
        u = CheckUserPassword(nullptr, 0);
        // Stores the password that did match, since the file key below is computed from the stored
        // one.
        if (u) pw.SetUserPassword(nullptr, 0);
    }
    if (u) {
        // The key is set even when the permissions do not suffice. The owner checks that follow
        // need not compute it again, as the owner password leads to the same key.
        ComputeFileKey(pw.GetUserPassword(), pw.GetUserLength());
        if (granted(m_std.m_permissions)) return lv::kOk;
        if (CheckOwnerPassword(nullptr, 0, scratch)) return lv::kOk;
        // A caller may have given the owner password in the user's place, so the supplied one is
        // tried as owner too. This is reached only when the supplied or the empty password opened
        // the document as user.
        if (CheckOwnerPassword(suppliedUser, suppliedUserLength, scratch)) return lv::kOk;
    }
    if (pw.GetOwnerLength() > kEnginePasswordBytes) return lv::kErrOwnerPassword;
    const bool o = CheckOwnerPassword(pw.GetOwnerPassword(), pw.GetOwnerLength(), scratch);
    // An empty owner password is not accepted at this point, even if it matches.
    if (pw.GetOwnerLength() > 0 && o) {
        ComputeFileKey(pw.GetOwnerPassword(), pw.GetOwnerLength());
        return lv::kOk;
    }
    // If a user password matched but gave too few permissions, the owner password is asked for. If
    // none matched and /P would suffice, the user password is enough.
    if (!granted(m_std.m_permissions)) {
        const bool e = CheckOwnerPassword(nullptr, 0, scratch);
        if (!e || u) return lv::kErrOwnerPassword;
    }
    return lv::kErrUserPassword;
}

// Follows the order of AuthenticateR4, but judges permissions by m_granted, which ComputeFileKeyR6
// sets from the role the password turned out to have.
int SecurityData::AuthenticateR6(int required) {
    PDDocExPassword& pw = *m_password;
    // The request's user password may be emptied below; keep what was supplied.
    std::uint8_t supplied[PDDocExPassword::kCapacity];
    const int suppliedLength = std::min(pw.GetUserLength(), PDDocExPassword::kCapacity);
    std::memcpy(supplied, pw.GetUserPassword(), static_cast<std::size_t>(suppliedLength));
    const auto granted = [&]() { return (m_granted & required) == required; };

    bool u = CheckUserPasswordR6(supplied, suppliedLength);
    if (!u) {
        u = CheckUserPasswordR6(nullptr, 0);
        if (u) pw.SetUserPassword(nullptr, 0);
    }
    if (u) {
        // Unlike in AuthenticateR4, computing the key can fail after the password matched, when
        // /Perms does not agree; the match then no longer counts.
        if (!ComputeFileKeyR6(pw.GetUserPassword(), pw.GetUserLength()))
            u = false;
        else if (granted())
            return lv::kOk;
        if (CheckOwnerPasswordR6(nullptr, 0)) return lv::kOk;
        if (CheckOwnerPasswordR6(supplied, suppliedLength)) return lv::kOk;
    }
    if (pw.GetOwnerLength() > MaxPasswordBytes()) return lv::kErrOwnerPassword;
    if (pw.GetOwnerLength() > 0 && CheckOwnerPasswordR6(pw.GetOwnerPassword(), pw.GetOwnerLength()) &&
        ComputeFileKeyR6(pw.GetOwnerPassword(), pw.GetOwnerLength()))
        return lv::kOk;
    if (!granted()) {
        const bool e = CheckOwnerPasswordR6(nullptr, 0);
        if (!e || u) return lv::kErrOwnerPassword;
    }
    return lv::kErrUserPassword;
}

// ---- strings and streams ----

const CryptFilterInfo* SecurityData::SelectFilter(const char* selector, bool& identity) const {
    identity = true;
    if (selector == nullptr) return nullptr;
    const std::string* name = nullptr;
    if (std::strcmp(selector, "StrF") == 0)
        name = &m_info.m_strF;
    else if (std::strcmp(selector, "StmF") == 0)
        name = &m_info.m_stmF;
    else
        return nullptr;
    if (*name == "Identity") return nullptr;
    identity = false;
    const CryptFilterInfo* f = m_info.FindCryptFilter(*name);
    // EncryptDictInfo::Parse reads only StdCF, so any other name in StrF or StmF ends up with that
    // filter.
    if (f == nullptr) f = m_info.FindCryptFilter("StdCF");
    if (f == nullptr) throw KELDORPDFException("bad encrypt dic");
    return f;
}

// length is the input size on entry. Encryption replaces buffer and length with the longer result,
// or appends it to out when one is given and leaves both alone. Decryption works in place and sets
// length to the size of the plain data.
void SecurityData::AesCrypt(const std::uint8_t* key, bool aes256, std::uint8_t* buffer, std::size_t& length,
                            bool encrypt, std::string* out) {
    const std::size_t n = length;
    if (encrypt) {
        std::size_t capacity = Op::AesOutputCapacity(n, 128);
        std::vector<std::uint8_t> cipher(capacity);
        int rc = aes256 ? Op::Aes256CbcEncrypt(key, buffer, n, cipher.data(), capacity)
                        : Op::Aes128CbcEncrypt(key, buffer, n, cipher.data(), capacity);
        if (rc == lv::kErrNoMemory) throw KELDORPDFNoMemoryException();
        if (rc != lv::kOk) throw KELDORException("AES Crypt Error", lv::kErrInternal);
        if (out != nullptr && capacity > n) {
            out->append(reinterpret_cast<const char*>(cipher.data()), capacity);
            return;
        }
        // buffer must have room for the grown result, not just for the length passed in; Encrypt
        // allocates spare bytes for this.
        std::memcpy(buffer, cipher.data(), capacity);
        length = capacity;
        return;
    }
    // The first 16 bytes are the initialisation vector and padding adds at least one byte, so even
    // empty data takes 32 bytes, and the total is a multiple of 16.
    if (n < 32 || n % 16 != 0) throw KELDORException("AES Crypt Error", lv::kErrPdfSyntax);
    std::size_t capacity = n;
    int rc = aes256 ? Op::Aes256CbcDecrypt(key, buffer, n, buffer, capacity)
                    : Op::Aes128CbcDecrypt(key, buffer, n, buffer, capacity);
    if (rc == lv::kErrNoMemory) throw KELDORPDFNoMemoryException();
    if (rc != lv::kOk) throw KELDORException("AES Crypt Error", lv::kErrInternal);
    length = capacity;
}

// Revisions 2 and 3 use RC4 without asking the filters; in revision 4 the filter decides between
// AES-128 and RC4. RC4 is its own inverse, so encrypt matters only for AES.
void SecurityData::CryptR4(int objectNumber, int generation, std::uint8_t* buffer, std::size_t& length,
                           const char* selector, bool encrypt, std::string* out) {
    if (objectNumber < 0) throw KELDORPDFException("bad id");
    bool aes = false;
    if (m_std.m_revision == 4) {
        bool identity = true;
        const CryptFilterInfo* f = SelectFilter(selector, identity);
        if (identity) return;
        aes = f->m_method == "AESV2";
    }
    // Empty data has nothing to do under RC4, but AES turns it into a vector and a padding block
    // and so must go on.
    if (!aes && length == 0) return;
    std::uint8_t objectKey[16];
    // Mixing in the object number and generation gives each object its own key, so data must be
    // decrypted with the numbers it was encrypted under. usable is the number of key bytes RC4
    // takes.
    const int usable = Op::ComputeObjectKey(m_fileKey, m_info.m_keyLength, objectNumber, generation, aes, objectKey);
    if (aes) {
        AesCrypt(objectKey, false, buffer, length, encrypt, out);
        return;
    }
    if (!Op::Rc4(objectKey, usable, buffer, length)) throw KELDORException("RC4 Crypt Error", lv::kErrInternal);
}

// Takes no object number, because the 32-byte file key is used as it is. Only AESV3 is accepted.
void SecurityData::CryptR6(std::uint8_t* buffer, std::size_t& length, const char* selector, bool encrypt,
                           std::string* out) {
    bool identity = true;
    const CryptFilterInfo* f = SelectFilter(selector, identity);
    if (identity) return;
    if (f->m_method != "AESV3") throw KELDORPDFException("bad encrypt dic");
    AesCrypt(m_fileKey, true, buffer, length, encrypt, out);
}

void SecurityData::Decrypt(int objectNumber, int generation, std::vector<std::uint8_t>& data, bool stream) {
    std::size_t length = data.size();
    // Decryption never grows the data; an empty vector still needs a valid pointer.
    if (data.empty()) data.reserve(1);
    const char* filter = stream ? "StmF" : "StrF";
    if (m_std.m_revision > 4)
        CryptR6(data.data(), length, filter, false, nullptr);
    else
        CryptR4(objectNumber, generation, data.data(), length, filter, false, nullptr);
    // Under AES this cuts off the vector and the padding; with Identity or RC4 the length has not
    // changed.
    data.resize(length);
}

std::vector<std::uint8_t> SecurityData::Encrypt(int objectNumber, int generation, const std::uint8_t* data,
                                                std::size_t length, bool stream) {
    // Works on a copy, so the caller's data stays unchanged. AES adds a 16-byte vector and 1 to 16
    // bytes of padding: 20 bytes become 16 + 32 = 48, which fits in the 68 allocated here.
    std::vector<std::uint8_t> buffer(length + 48);
    if (length > 0) std::memcpy(buffer.data(), data, length);
    std::size_t n = length;
    const char* filter = stream ? "StmF" : "StrF";
    if (m_std.m_revision > 4)
        CryptR6(buffer.data(), n, filter, true, nullptr);
    else
        CryptR4(objectNumber, generation, buffer.data(), n, filter, true, nullptr);
    buffer.resize(n);
    return buffer;
}

// ---- parsing /Encrypt ----

namespace {

const PDBaseObj* Resolved(PDBDict* dict, const char* key) { return dict->GetValue(key); }

bool IsName(const PDBaseObj* v) { return v != nullptr && v->GetType() == PDBTypeName; }
const std::string& NameOf(const PDBaseObj* v) { return static_cast<const PDBName*>(v)->GetName(); }
bool IsNullOrAbsent(const PDBaseObj* v) { return v == nullptr || v->GetType() == PDBTypeNull; }

// A real with a zero fraction counts as that integer.
bool RealAsInt(const PDBaseObj* v, int& out) {
    const double d = static_cast<const PDBNumber*>(v)->GetReal();
    // 4.0 is accepted as 4, while 4.5 is refused.
    if (d != static_cast<double>(static_cast<long long>(d))) return false;
    out = static_cast<int>(d);
    return true;
}

} // namespace

// An absent AuthEvent leaves the value the filter already had. Length counts bytes here, not bits
// as in the /Length that goes with /V 2.
int CryptFilterInfo::Parse(PDBDict* dict) {
    const PDBaseObj* cfm = Resolved(dict, "CFM");
    if (!IsName(cfm)) throw KELDORPDFException("bad encrypt dic");
    const std::string& method = NameOf(cfm);
    if (method != "V2" && method != "AESV2" && method != "AESV3") throw KELDORPDFException("bad encrypt dic");
    m_method = method;
    const PDBaseObj* event = Resolved(dict, "AuthEvent");
    if (!IsNullOrAbsent(event)) {
        if (!IsName(event) || (NameOf(event) != "DocOpen" && NameOf(event) != "EFOpen"))
            throw KELDORPDFException("bad encrypt dic");
        m_authEvent = NameOf(event);
    }
    const PDBaseObj* length = Resolved(dict, "Length");
    if (length == nullptr) {
        if (m_method == "V2") throw KELDORPDFException("bad encrypt dic");
        // An AES method fixes its own key size, so a missing Length can be filled in; V2 allows
        // several sizes and has to state one.
        m_keyLength = m_method == "AESV2" ? 16 : 32;
        return lv::kOk;
    }
    if (length->GetType() != PDBTypeInt) throw KELDORPDFException("bad encrypt dic");
    const std::int64_t n = static_cast<const PDBInt*>(length)->GetValue64();
    if (n < 5 || n > 32) throw KELDORException("bad encrypt dic", lv::kErrBadKeyLength);
    m_keyLength = static_cast<int>(n);
    return lv::kOk;
}

int EncryptDictInfo::ParseCryptFilter(PDBDict* dict, const std::string& name) {
    // Identity is built in and needs no entry in /CF, and a filter that is already known is not
    // read again.
    if (name == "Identity" || FindCryptFilter(name) != nullptr) return lv::kOk;
    const PDBaseObj* cf = Resolved(dict, "CF");
    if (cf == nullptr || cf->GetType() != PDBTypeDict) throw KELDORPDFException("bad encrypt dic");
    PDBaseObj* entry = static_cast<const PDBDict*>(cf)->GetValue(name);
    if (entry == nullptr || entry->GetType() != PDBTypeDict) throw KELDORPDFException("bad encrypt dic");
    auto filter = std::make_unique<CryptFilterInfo>(name);
    filter->Parse(static_cast<PDBDict*>(entry));
    // Added only after Parse succeeded, so an exception leaves no half-read filter in the list.
    m_cryptFilters.push_back(std::move(filter));
    return lv::kOk;
}

int EncryptDictInfo::Parse(PDBDict* dict) {
    const PDBaseObj* filter = Resolved(dict, "Filter");
    if (!IsName(filter)) throw KELDORPDFException("bad encrypt dic");
    m_filter = NameOf(filter);
    // Another security handler is reported by return value, so the caller can tell it from a
    // malformed dictionary, which throws.
    if (m_filter != "Standard") return lv::kErrBadEncryptDict;
    const PDBaseObj* v = Resolved(dict, "V");
    if (v == nullptr) throw KELDORException("bad encrypt dic", lv::kErrBadEncryptDict);
    if (v->GetType() == PDBTypeInt) {
        m_version = static_cast<const PDBInt*>(v)->GetValue();
    } else if (v->GetType() == PDBTypeReal) {
        if (!RealAsInt(v, m_version)) throw KELDORException("bad encrypt dic", lv::kErrBadEncryptDict);
    } else {
        throw KELDORPDFException("bad encrypt dic");
    }
    switch (m_version) {
    case 1:
        m_keyLength = 5;
        return lv::kOk;
    case 2: {
        const PDBaseObj* length = Resolved(dict, "Length");
        if (length == nullptr) {
            m_keyLength = 5;
            return lv::kOk;
        }
        if (length->GetType() != PDBTypeInt) throw KELDORPDFException("invalid keylength");
        const std::int64_t bits = static_cast<const PDBInt*>(length)->GetValue64();
        // Here /Length counts bits: 40 gives 5 bytes and 128 gives 16. The upper bound is wide;
        // CheckConsistency narrows the result to 5 to 16 bytes.
        if (bits % 8 != 0 || bits < 0 || bits > 8 * 1024) throw KELDORPDFException("invalid keylength");
        m_keyLength = static_cast<int>(bits / 8);
        return lv::kOk;
    }
    case 4:
    case 5: {
        ParseCryptFilter(dict, "StdCF");
        // ParseCryptFilter has either added StdCF or thrown, so the pointer is not null here.
        m_keyLength = FindCryptFilter("StdCF")->m_keyLength;
        for (auto [key, target] : {std::pair<const char*, std::string*>{"StrF", &m_strF},
                                   std::pair<const char*, std::string*>{"StmF", &m_stmF},
                                   std::pair<const char*, std::string*>{"EFF", &m_eff}}) {
            const PDBaseObj* value = Resolved(dict, key);
            if (value == nullptr) continue;
            if (value->GetType() == PDBTypeInt) throw KELDORPDFException("bad encrypt dic");
            // Values that are neither integers nor names are passed over, and the target keeps
            // what it had.
            if (IsName(value)) *target = NameOf(value);
        }
        return lv::kOk;
    }
    default:
        throw KELDORException("bad encrypt dic", lv::kErrBadEncryptDict);
    }
}

// dest needs room for 48 bytes: the hex branch writes all of them, with zeros after the decoded
// part. length reports the full size, even beyond 48, so that the caller can judge it.
void StdEncryptData::ReadKeyString(PDBaseObj* value, std::uint8_t dest[48], int& length) {
    auto* s = static_cast<PDBString*>(value);
    if (!s->IsHex()) {
        length = static_cast<int>(std::min<std::size_t>(s->GetLength(), 0x7FFFFFFF));
        std::memcpy(dest, s->GetData(), std::min<std::size_t>(s->GetLength(), 48));
        return;
    }
    // Two digits make a byte, and an odd last digit is not counted: 257 digits pass as 256, the
    // 128 bytes that decoded holds, and 258 are refused.
    if ((s->GetLength() & ~static_cast<std::size_t>(1)) > 256)
        throw KELDORException("invalid keylength", lv::kErrBadKeyLength);
    std::uint8_t decoded[128] = {};
    s->DecodeHex(decoded, sizeof decoded);
    length = static_cast<int>(s->GetLength() / 2);
    std::memcpy(dest, decoded, 48);
}

int StdEncryptData::Parse(PDBDict* dict) {
    const PDBaseObj* r = Resolved(dict, "R");
    if (r == nullptr) throw KELDORPDFException("the revision is not exist.");
    if (r->GetType() == PDBTypeInt) {
        m_revision = static_cast<const PDBInt*>(r)->GetValue();
    } else if (r->GetType() == PDBTypeReal) {
        if (!RealAsInt(r, m_revision)) throw KELDORPDFException("bad revision value");
    } else {
        throw KELDORPDFException("the revision type is not right.");
    }
    if (m_revision < 2 || m_revision > 6) throw KELDORException("the revision is not right.", lv::kErrBadRevision);
    const bool modern = m_revision >= 5;
    const PDBaseObj* p = Resolved(dict, "P");
    if (p == nullptr || p->GetType() != PDBTypeInt) throw KELDORPDFException("bad encrypt dic");
    // Keeps the low 32 bits and reads them as signed, so a /P written as 4294967292 becomes -4,
    // like one written as -4.
    m_permissions = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<const PDBInt*>(p)->GetRawValue()));
    auto readKey = [&](const char* key, std::uint8_t* dest, int& len) {
        PDBaseObj* v = dict->GetValue(key);
        if (v == nullptr || v->GetType() != PDBTypeString) throw KELDORPDFException("bad encrypt dic");
        ReadKeyString(v, dest, len);
    };
    readKey("O", m_o, m_oLength);
    // Up to revision 4 the entry must be exactly 32 bytes; later ones need at least 48, and what
    // follows those is dropped.
    if (modern ? m_oLength < 48 : m_oLength != 32) throw KELDORPDFException("bad encrypt dic");
    readKey("U", m_u, m_uLength);
    if (modern ? m_uLength < 48 : m_uLength != 32) throw KELDORPDFException("bad encrypt dic");
    // Has to wait until both /O and /U are read and their lengths checked.
    if (modern) TakeSalts();
    // Below revision 4 the entry is not read, and m_encryptMetadata keeps its initial value.
    if (m_revision >= 4) {
        const PDBaseObj* em = Resolved(dict, "EncryptMetadata");
        if (!IsNullOrAbsent(em)) {
            if (em->GetType() != PDBTypeBool) throw KELDORPDFException("bad encrypt dic");
            m_encryptMetadata = static_cast<const PDBBool*>(em)->GetValue();
        }
    }
    if (modern) {
        readKey("OE", m_oe, m_oeLength);
        readKey("UE", m_ue, m_ueLength);
        readKey("Perms", m_perms, m_permsLength);
        if (m_oeLength != 32 || m_ueLength != 32 || m_permsLength != 16) throw KELDORPDFException("bad encrypt dic");
    }
    return lv::kOk;
}

// m_info goes first, because another security handler ends the parse there, before the entries of
// the standard handler are demanded. CheckConsistency compares the two and so comes last.
int SecurityData::Parse(PDBDict* encrypt) {
    int rc = m_info.Parse(encrypt);
    if (rc != lv::kOk) return rc;
    m_std.Parse(encrypt);
    CheckConsistency();
    return lv::kOk;
}
