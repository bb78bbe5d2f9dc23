// Why the judge of later updates refused an update: a code for callers and tests, and the text
// lvpdf prints after "why:".
#ifndef COMMON_TIMESTAMP_JUDGEREASON_H
#define COMMON_TIMESTAMP_JUDGEREASON_H

enum class JudgeReason {
    kNone = 0,
    kNotInChain,    // the signed revision is not part of the chain
    kUnreadable,    // something the judge must read cannot be read
    kAmbiguous,     // a key given twice, a stream whose /Length disagrees with "endstream"
    kReference,     // a reference that resolves to nothing or to another generation
    kUnknownPath,   // a changed object is reached by a path no rule allows
    kFreed,         // an object the document held is freed
    kNoPurpose,     // the update adds no time stamp, validation data or hidden signature
    kTrailer,       // the trailer changes beyond its structure keys
    kCatalog,       // the catalog changes beyond the entries that hold stamps and data
    kForm,          // the form changes beyond its fields, flags and resources
    kList,          // a field or annotation list loses, reorders or changes an entry
    kPage,          // a page changes beyond its annotations
    kNotSignature,  // a new annotation is not a signature field signed by this update
    kSealInContent, // a new signature claims a seal drawn into the page's content
    kShown,         // a new signature shows without a time stamp that verifies
    kWidget,        // a new field or widget holds what a signature field does not
    kSealLayers,    // a seal's layers change beyond its result marks
};

inline const char* JudgeReasonName(JudgeReason reason) {
    switch (reason) {
    case JudgeReason::kNone:
        return "none";
    case JudgeReason::kNotInChain:
        return "not in chain";
    case JudgeReason::kUnreadable:
        return "unreadable";
    case JudgeReason::kAmbiguous:
        return "ambiguous";
    case JudgeReason::kReference:
        return "unresolved reference";
    case JudgeReason::kUnknownPath:
        return "unknown path";
    case JudgeReason::kFreed:
        return "freed";
    case JudgeReason::kNoPurpose:
        return "no purpose";
    case JudgeReason::kTrailer:
        return "trailer";
    case JudgeReason::kCatalog:
        return "catalog";
    case JudgeReason::kForm:
        return "form";
    case JudgeReason::kList:
        return "list";
    case JudgeReason::kPage:
        return "page";
    case JudgeReason::kNotSignature:
        return "not a signature";
    case JudgeReason::kSealInContent:
        return "seal in content";
    case JudgeReason::kShown:
        return "shown";
    case JudgeReason::kWidget:
        return "widget";
    case JudgeReason::kSealLayers:
        return "seal layers";
    }
    return "unknown";
}

#endif
