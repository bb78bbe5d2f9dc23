// The Standard security state of one document: the parsed /Encrypt dictionary, the document
// identifier, the file key and the permissions granted by the password that opened it.
//
// The document reader builds it, parses /Encrypt (Parse), authenticates the open request's
// passwords (Authenticate) and hands it to the document, which owns it from then on. Afterwards
// only the file key, the permissions and the parsed values are used: the object readers decrypt
// strings and streams through Decrypt (CryptR4 / CryptR6), the writers encrypt through the same.
// The password holder is not owned and must outlive Authenticate only.
//
// Two rule sets share this code: the plug-ins' engine (passwords of at most 32 bytes) and the
// library's (revision 5 and 6 passwords up to 127 bytes, /Identity filters open without a
// password only with AuthEvent EFOpen, the AES test falls back to StdCF). SetLibraryRules picks
// the library's before Authenticate.
#ifndef COMMON_PDF_SECURITYDATA_H
#define COMMON_PDF_SECURITYDATA_H

#include "SecurityDataBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PDBDict;
class PDBaseObj;
class PDDocExPassword;

// One entry of /CF.
class CryptFilterInfo {
public:
    explicit CryptFilterInfo(const std::string& name) : m_name(name) {}
    int Parse(PDBDict* dict);
    void Clear();

    std::string m_name;
    std::string m_method = "None"; // "V2", "AESV2" or "AESV3" once parsed
    std::string m_authEvent = "DocOpen";
    int m_keyLength = 0; // bytes
};

// The handler-independent entries of /Encrypt and its crypt filters.
class EncryptDictInfo {
public:
    EncryptDictInfo() = default;
    int Parse(PDBDict* dict);
    CryptFilterInfo* FindCryptFilter(const std::string& name) const;
    int ParseCryptFilter(PDBDict* dict, const std::string& name);
    void Clear();

    int m_version = 0;
    std::string m_filter;
    std::string m_strF = "Identity";
    std::string m_stmF = "Identity";
    std::string m_eff = "Identity";
    std::vector<std::unique_ptr<CryptFilterInfo>> m_cryptFilters;
    int m_keyLength = 5; // bytes
};

// The Standard handler's own entries.
class StdEncryptData {
public:
    virtual ~StdEncryptData();
    int Parse(PDBDict* dict);
    // Reads a string value into dest (at most 48 bytes kept); length receives the length found.
    static void ReadKeyString(PDBaseObj* value, std::uint8_t dest[48], int& length);

    int m_revision = 0;
    std::int32_t m_permissions = 0;
    std::uint8_t m_o[48] = {};
    int m_oLength = 0;
    std::uint8_t m_u[48] = {};
    int m_uLength = 0;
    bool m_encryptMetadata = true;
    std::uint8_t m_oe[48] = {};
    int m_oeLength = 0;
    std::uint8_t m_ue[48] = {};
    int m_ueLength = 0;
    std::uint8_t m_perms[48] = {};
    int m_permsLength = 0;
    // Revisions 5 and 6.
    std::uint8_t m_ownerKeySalt[8] = {};
    std::uint8_t m_userKeySalt[8] = {};
    std::uint8_t m_ownerValidationSalt[8] = {};
    std::uint8_t m_userValidationSalt[8] = {};

    void TakeSalts();
};

class SecurityData : public SecurityDataBase {
public:
    // Granted permissions after an owner password: every bit but the two lowest.
    static constexpr std::int32_t kOwnerPermissions = -4;

    SecurityData(const std::uint8_t* id, int idLength, PDDocExPassword* password);
    ~SecurityData() override;
    SecurityData(const SecurityData&) = delete;
    SecurityData& operator=(const SecurityData&) = delete;

    // 1, or kErrBadEncryptDict [3450] when the filter is not Standard; other faults throw.
    int Parse(PDBDict* encrypt);
    // 1, kErrUserPassword [3453] (no password accepted) or kErrOwnerPassword [3454] (owner password
    // wrong or too long, or required).
    // scratch receives the padded user password of the last owner test (revisions 2 to 4).
    int Authenticate(int requiredPermissions, std::uint8_t scratch[32]);

    void SetLibraryRules(bool library) { m_libraryRules = library; }
    bool UsesLibraryRules() const { return m_libraryRules; }
    void SetPassword(PDDocExPassword* password) { m_password = password; }
    void SetFileKey(const std::uint8_t* key, int length);
    // Copies the key into out (32 bytes room); answers its length.
    int GetFileKey(std::uint8_t* out) const;
    std::int32_t GetGrantedPermissions() const { return m_granted; }
    int GetRevision() const override { return m_std.m_revision; }
    bool GetEncryptMetadata() const override { return m_std.m_encryptMetadata; }
    int GetVersion() const { return m_info.m_version; }
    std::int32_t GetPermissions() const { return m_std.m_permissions; }
    int GetKeyLength() const { return m_info.m_keyLength; }
    bool IsAesStreamFilter() const;
    const EncryptDictInfo& GetEncryptDictInfo() const { return m_info; }
    const StdEncryptData& GetStdEncryptData() const { return m_std; }
    EncryptDictInfo& EditEncryptDictInfo() { return m_info; }
    StdEncryptData& EditStdEncryptData() { return m_std; }
    // Checks revision, version, key length and StdCF method together (the end of Parse).
    void CheckConsistency() const;

    // Revisions 2 to 4.
    bool CheckUserPassword(const std::uint8_t* password, int length);
    bool CheckOwnerPassword(const std::uint8_t* password, int length, std::uint8_t userPadded[32]);
    void ComputeFileKey(const std::uint8_t* password, int length);
    bool MatchUserPassword(const std::uint8_t* password, int length, std::uint8_t* key);
    bool MatchOwnerPassword(const std::uint8_t* password, int length, std::uint8_t* key, std::uint8_t userPadded[32]);
    void ComputeUserEntry(const std::uint8_t* password, int length, std::uint8_t* key, std::uint8_t entry[32]);
    void ComputeUserEntryR3(const std::uint8_t* key, std::uint8_t entry[32]);

    // Revisions 5 and 6; passwords are converted to UTF-8 first.
    bool CheckUserPasswordR6(const std::uint8_t* password, int length);
    bool CheckOwnerPasswordR6(const std::uint8_t* password, int length);
    bool MatchUserPasswordR6(const std::uint8_t* utf8, int length);
    bool MatchOwnerPasswordR6(const std::uint8_t* utf8, int length);
    bool ComputeFileKeyR6(const std::uint8_t* password, int length);
    bool CheckPerms(const std::uint8_t* fileKey);

    // Encrypt or decrypt one string ("StrF") or stream ("StmF") of object (number, generation).
    // The buffer holds length input bytes; output that fits replaces them and updates length.
    // With out given, output longer than the input is appended to out and length is kept.
    // Encrypting without out needs a buffer of length + 48 bytes.
    void CryptR4(int objectNumber, int generation, std::uint8_t* buffer, std::size_t& length, const char* selector,
                 bool encrypt, std::string* out) override;
    void CryptR6(std::uint8_t* buffer, std::size_t& length, const char* selector, bool encrypt,
                 std::string* out) override;
    // Decrypts a whole string or stream body in place in a vector (the readers' path).
    void Decrypt(int objectNumber, int generation, std::vector<std::uint8_t>& data, bool stream);
    // Encrypts data into a new vector (the writers' path).
    std::vector<std::uint8_t> Encrypt(int objectNumber, int generation, const std::uint8_t* data, std::size_t length,
                                      bool stream);

    // Passwords longer than this many bytes are refused for the document's revision.
    int MaxPasswordBytes() const;

private:
    // The crypt filter that a "StrF"/"StmF" selector names, or null for Identity / no selection.
    const CryptFilterInfo* SelectFilter(const char* selector, bool& identity) const;
    void AesCrypt(const std::uint8_t* key, bool aes256, std::uint8_t* buffer, std::size_t& length, bool encrypt,
                  std::string* out);
    int AuthenticateR4(int requiredPermissions, std::uint8_t scratch[32]);
    int AuthenticateR6(int requiredPermissions);

    // The whole first /ID element: the key derivation hashes it at whatever length it has.
    std::vector<std::uint8_t> m_id;
    int m_idLength = 0;
    PDDocExPassword* m_password;
    StdEncryptData m_std;
    EncryptDictInfo m_info;
    std::uint8_t m_fileKey[32] = {};
    int m_fileKeyLength = 0;
    std::int32_t m_granted = 0;
    bool m_libraryRules = false;
};

#endif
