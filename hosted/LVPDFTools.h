// Host tools: the settings folder and file paths, the host product and version, the module folder.
//
// The settings folder is <application-data>/VESKO lumivane/Stellquist/Acrobat<major>/ ("Reader"
// in place of "Acrobat" under the reader host). The host answers its version through AcroView
// slot 7 (std::uint32_t (*)(): major in the high 16 bits, minor and update in the low 16) and its
// product through Core slot 11 (const char* (*)(const char*), asked for the key "Product"). A
// process without those tables (tools, tests) counts as Acrobat 24.
#ifndef HOSTED_LVPDFTOOLS_H
#define HOSTED_LVPDFTOOLS_H

#include "Afx.h"
#include "HostAbi.h"
#include "LVBase.h"

#include <cstdint>

class OpensslCrypt;

class LVPDFTools : public LVBase {
public:
    static constexpr int kDefaultHostMajorVersion = 24;
    static constexpr std::uint32_t kAcroViewVersionSlot = 7;
    static constexpr std::uint32_t kCoreConfigurationSlot = 11;

    // The full path of a file in the settings folder, computed anew each time; empty for a null
    // name; the folder itself (with a trailing "/") for an empty name. Without an application-
    // data folder the folder part is empty.
    static CString GetSettingsFilePath(const char* name);
    static bool IsReaderHost();
    static int GetHostMajorVersion();
    // The host's version word: major in the high 16 bits, minor and update in the low 16.
    static std::uint32_t GetHostVersionWord();

    // Whether a reader host (above version 9) may not write to the settings folder: a test write
    // of "Test.ini" that fails with "path not found" or "access denied" asks the root-store probe
    // (the utility library's KELDORUIsRootCertificateInStore for service type 0), and only its
    // answer kErrUnexpected [1004] means blocked. Without a probe the folder is not blocked.
    static bool IsSettingsFolderBlocked();
    using RootStoreProbe = int (*)(int serviceType);
    static void SetRootStoreProbe(RootStoreProbe probe);

    // The folder of this module's own file (with a trailing "/"), kept for GetModuleFilePath.
    static void InitModuleFolder();
    // The module folder followed by the name (in a buffer the next call overwrites); an empty
    // text for a null name. Until InitModuleFolder the folder is found on first use.
    static const char* GetModuleFilePath(const char* name);

    // ---- the host ----
    // 1 supported (majors 17 to 24), 3 older than supported, 4 newer or not in the table. The
    // product ("Adobe Reader" or "Acrobat") and version ("24.1" or "24.1.5") texts are kept for
    // the process's life.
    static int CheckHostVersion(const char** product, const char** version);
    static const char* GetMinimumHostVersionText();
    // The host's main window, which the plug-in entry receives at load.
    static void SetMainWindow(void* window);
    // The window of the document's page view (the active document's for null); the main window
    // when there is no such document; null when it has no page view.
    static void* GetOwnerWindow(host::PDDoc doc);
    static bool DocumentNeedsSave(host::PDDoc doc);
    static bool RequestPermission(host::AVDoc doc, std::int32_t a, std::int32_t b, std::int32_t c);
    // Asks the user for the document's password until the host grants it (1) or the user
    // cancels (2); a refused password shows message 5141 and asks again. `password` receives
    // what was typed (128 bytes of room).
    static int RequestDocumentPassword(host::PDDoc doc, char* password);
    // The document's file path in Windows form ("/C/x/a.pdf" -> "C:\x\a.pdf", "/srv/s/a.tmp" ->
    // "\\srv\s\a.tmp"); false unless the file is named ".pdf" or ".tmp" and every step succeeds.
    static bool GetDocumentFilePath(host::PDDoc doc, CString& out);
    // The same path as the host gives it (the form this platform's file functions open).
    static bool GetDocumentHostPath(host::PDDoc doc, CString& out);
    // The conversion of GetDocumentFilePath on a host path text.
    static CString ToWindowsPath(const char* hostPath);
    // Signature fields with a "V" (a host error ends the count).
    static int CountSignedFields(host::PDDoc doc);
    // False when the host holds new security data for the document or the document's record
    // says it will be encrypted.
    static bool HasNoSecurity(host::PDDoc doc);
    static bool HasSignaturesFlag(host::PDDoc doc);
    static void SetDialogWindow(void* window);
    static void* GetDialogWindow();

    // ---- PDF helpers ----
    // A form XObject stream drawing the image element's image (PDFEditRead 33) at width x height,
    // turned by `degrees`; the Cos null object after a host error, which is shown in an alert.
    static host::CosObj CreateImageFormXObject(host::CosDoc doc, void* imageElement, const int size[2], int degrees);
    // A form XObject of `doc` made from page 1 of the PDF stored as the RCDATA resource `name` of
    // the already loaded resource library "keldorpimprt" (its /Matrix removed); the Cos null
    // object when the library, the resource, the page or a host call fails. The resource goes
    // through a temporary file ("LV_" prefix, created exclusively) that is deleted in every case.
    static host::CosObj CreateFormFromResourcePdf(host::CosDoc doc, const char* name);
    // [cos sin -sin cos 0 0] of the angle in single precision, the four as the host's fixed numbers.
    static host::CosObj MakeRotationMatrix(host::CosDoc doc, int degrees);
    // The date literal written into a signature dictionary: "(" text ")" without a key; with a
    // key the encrypted, escaped bytes in parentheses padded with blanks. `outLength`: L + 2
    // without key; 2E + 2 for RC4 (methods 0, 2); 98 for AES (6, 7) with a text length of 17 or
    // 23; otherwise unchanged. Null when the escaped ciphertext would not fit the 100-byte buffer.
    static const char* BuildPdfStringLiteral(const std::uint8_t* data, int length, OpensslCrypt* cipher,
                                             const std::uint8_t* key, int keyLength, int& outLength, int method,
                                             int textLength);
    // Escapes ( ) \ and BS TAB LF FF CR; in place when the result fits `capacity`; answers its length.
    static int EscapePdfString(std::uint8_t* data, int length, int capacity);
    static void PadPassword(std::uint8_t buffer[32], int length);
    static const std::uint8_t* ComputeFileKey(int n, const std::uint8_t* password, int passwordLength, std::int32_t p,
                                              const std::uint8_t o[32], const std::uint8_t* id, std::size_t idLength,
                                              int revision, bool encryptMetadata);
    static const std::uint8_t* ComputeObjectKey(int n, const std::uint8_t* fileKey, int objectNumber, int generation,
                                                int method);
    // LVException kErrPasswordForKey [110] for a null password or one above 32 bytes.
    static const std::uint8_t* ComputeObjectKeyFromPassword(int n, const std::uint8_t* password, int passwordLength,
                                                            int objectNumber, int generation, host::PDDoc doc,
                                                            std::int32_t p, const std::uint8_t o[32], int revision,
                                                            bool encryptMetadata, int method);
    static int CompareRecordVersion(unsigned major, unsigned minor);
    static const char* FindBytes(const char* data, const char* pattern, int length);
};

#endif
