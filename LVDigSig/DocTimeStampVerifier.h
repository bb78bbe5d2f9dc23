// Verifying one document time stamp (a signature dictionary of type DocTimeStamp whose
// "/Contents" is the DER token itself): the common token, TSA certificate and contents checks of
// TimeStampVerifier, digested only when the dictionary is one the system writes.
//
// Use and results as TimeStampVerifier (TokenVerifier.h): one verifier per Verify; every failed
// check is status 2508, an unsupported digest algorithm throws LVException 5003.
#ifndef LVDIGSIG_DOCTIMESTAMPVERIFIER_H
#define LVDIGSIG_DOCTIMESTAMPVERIFIER_H

#include "TokenVerifier.h"

class DocTimeStamp;

class DocTimeStampVerifier : public StampMaterialVerifier<DocTimeStamp> {
public:
    DocTimeStampVerifier(host::PDDoc doc, DocTimeStamp* stamp, const SigFieldFileInfo* layout, host::CosObj field);
    VerifyResult Verify(const char* reference, bool fieldLayoutRead) override;

    // 0 when /Type, /Filter and /SubFilter are the expected names, /Contents, /ByteRange and
    // /Prop_Build are there and the writer's build is recent enough; else 2508.
    int CheckDocTimeStampDictionary() const;
    // 0 when the dictionary's `key` is a name whose text is `expected`; else 2508.
    static int CheckNameValue(host::CosObj dict, const char* key, const char* expected);
    // The least build number a writer name needs (0: any build other than 0).
    static int MinimumWriterBuild(const std::string& writer);

protected:
    int ComputeDigest(int algorithm, DigestRecord& out) override;
    bool GetContentsGap(const ByteRangeManager& ranges, ByteRangeManager::Gap& gap) override;
    std::string BuildContentsBinary(const ByteRangeManager::Gap& gap) override;
    std::uint64_t ContentsHoleLength(const ByteRangeManager::Gap& gap) override;

private:
    bool CheckContentsCapacity(host::CosObj v) const;

    host::CosObj m_field;
};

#endif
