// One operation on an in-house document: the fixed order of its steps, the permission gate, the
// two ways of loading resource data, and builders for the objects new time stamps need.
//
// Contract:
//  - The processer never owns its document; the document must outlive it.
//  - Execute runs CheckPermission, Prepare, Process and Finish in this order and answers Finish's
//    result. Exceptions of any step pass to the caller; objects already attached to the document
//    stay there.
//  - Builders that make numbered objects (CreateAnnotation, AddPageContents) hand them to the
//    document; the other builders answer free-standing values the caller stores or deletes.
//  - LoadOwnResource answers bytes inside a loaded module (not copied, not owned);
//    LoadImageResource answers a copy the caller releases with delete[].
//  - Derived processers (the PDF time-stamp library's) keep the virtual steps in this order and
//    add theirs after LoadImageResource.
#ifndef COMMON_TIMESTAMP_PDDOCPROCESSER_H
#define COMMON_TIMESTAMP_PDDOCPROCESSER_H

#include <cstddef>
#include <cstdint>
#include <string>

class LVPoint;
class PDBArray;
class PDBaseObj;
class PDBDict;
class PDBStream;
class PDDocEx;
class PDRPage;

class PDDocProcesser {
public:
    // requiredPermissions: /P bits of the Encrypt dictionary the operation needs (0: none).
    PDDocProcesser(PDDocEx* document, std::uint32_t requiredPermissions);
    virtual ~PDDocProcesser();
    PDDocProcesser(const PDDocProcesser&) = delete;
    PDDocProcesser& operator=(const PDDocProcesser&) = delete;

    int Execute();

    // Passes for an unencrypted document, when every required bit is in /P, or with owner access;
    // otherwise KELDORException "invalid owner password" (kErrOwnerPassword [3454]).
    virtual void CheckPermission();
    virtual void Prepare();
    virtual void Process() = 0;
    virtual int Finish();
    // A resource (name, type: texts or integer resources) of the module that holds this code.
    // KAVELMORFormatException kErrMissingResource [3133] when it is missing, cannot load, is empty or
    // starts with 0.
    virtual const std::uint8_t* LoadOwnResource(const char* name, std::uint64_t* size, const char* type);
    // A resource of the outside resource library keldorimprt: the copy next to this code's module
    // is tried before the library search path. KAVELMORFormatException kErrInternal [1000] when the
    // library is nowhere, kErrMissingResource [3133] for the resource failures of LoadOwnResource.
    // The library is unloaded again on every way out.
    virtual std::uint8_t* LoadImageResource(const char* name, std::uint64_t* size, const char* type);

    PDDocEx* GetDocument() const { return m_document; }
    std::uint32_t GetRequiredPermissions() const { return m_requiredPermissions; }

    // ---- builders ----
    PDBArray* CreateFourIntegerArray(int a, int b, int c, int d);
    // /Type /Annot, /Subtype, /P; numbered in the document and appended to the page's /Annots
    // (KELDORException "bad dict (array does not exist)" when /Annots is not an array).
    PDBDict* CreateAnnotation(PDRPage& page, const char* subtype);
    // /Type /Encoding with /Differences turning StandardEncoding into PDFDocEncoding.
    PDBDict* CreateFontEncoding();
    // kind 0 ZapfDingbats (no encoding), 1 Helvetica, 2 Courier (Type1, /Encoding = encoding,
    // stored by the value ownership rules); other kinds: KELDORException "invalid font is
    // specified." (kErrInternal [1000]).
    PDBDict* CreateStandardFont(int kind, PDBaseObj* encoding);
    // The data are stored as given: they must already be encoded as filter says.
    PDBStream* CreateImageXObject(double width, double height, const void* data, std::size_t length, const char* filter,
                                  const char* colorSpace);
    PDBStream* CreateFormXObject(const void* data, std::size_t length, double width, double height, int formType);
    // A new numbered content stream at the end or the start of the page's /Contents (an array
    // grows, a single stream becomes a two-element array, none becomes [new]); any other
    // /Contents value is left alone and the stream stays unreferenced.
    void AddPageContents(PDRPage& page, const void* data, std::size_t length, const char* filter, bool atEnd);
    // Runs the page's existing content inside q ... Q.
    void WrapPageContents(PDRPage& page);
    // Turns a point of an unrotated page by 0, 90, 180 or 270 degrees over the crop box; other
    // angles raise KELDORException "invalid rotate" (kErrPdfSyntax [3400]) and leave
    // the point alone.
    void RotatePoint(PDRPage& page, LVPoint& point, int rotation);
    // The first length bytes of source with backslash-r and backslash-n turned into CR and LF;
    // every other byte, a lone backslash included, is copied as it is.
    static void ExpandLineEscapes(const char* source, std::size_t length, std::string& out);

protected:
    PDDocEx* m_document;
    std::uint32_t m_requiredPermissions;
};

#endif
