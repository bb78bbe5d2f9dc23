// The behaviours in which the PDF time-stamp library's revision of the engine differs from the
// plug-ins', one named rule each.
//
// One engine serves both. A document's rules are fixed when its lexer context (PDFContext) is made,
// from one of the two constant tables below (or, in a test, a table with a single rule flipped);
// every reader, value and filter asks the context, through the value's document, for the rule it
// needs. New differences are new fields here, never a branch on which profile is in use.
#ifndef COMMON_PDF_PDFENGINERULES_H
#define COMMON_PDF_PDFENGINERULES_H

#include "PDFEngineProfile.h"

struct PDFEngineRules {
    // Byte source and ownership.
    bool readsThroughCFile; // open reads a seekable CFile, not the host's file
    bool contextOwnsFile;   // the context deletes its PDFile, the document its context

    // Lexer and object readers.
    bool longRealTokens;           // a real's digit runs may be 1023 long (else 19)
    bool endstreamAfterWhitespace; // "endstream" is consumed after white-space, not only adjacent

    // Values.
    bool normaliseRect;         // GetRect orders the corners
    bool appendReplacesNull;    // AppendToArray replaces a null value with a new array
    bool appendRefusalIsSyntax; // AppendToArray on a non-array is kErrPdfSyntax [3400]
                                // (else kErrInternal [1000])

    // Header and cross-reference chain.
    bool headerMinorMustBeDigit;     // "%PDF-1.x" needs a digit x
    bool startxrefNeedsNumber;       // "startxref" without a number is a syntax error
    bool negativeOffsetIsSyntax;     // a negative section offset is kErrPdfSyntax [3400] "offset is
                                     // invalid." (else kErrInternal [1000])
    bool releaseChainOnBadTable;     // a section that is not "xref" drops the chain read so far
    bool subsectionsKeepTableOffset; // every subsection records the table's offset (else only the first)
    bool inUseOffsetsChecked;        // an in-use offset of 0 or past the end is refused
    bool emptySubsectionRefused;     // a later subsection with count 0 means no trailer
    bool emptyTrailerRefused;        // a trailer dictionary without entries means no trailer
    bool nullPrevEndsChain;          // /Prev null ends the chain (else it is malformed)
    bool negativePrevRefused;        // a table's /Prev below 0 is malformed

    // Document.
    bool rootMustBeDictionary;        // open refuses a document whose /Root is not a dictionary
    bool nonDictionaryEncryptIgnored; // an /Encrypt that is not a dictionary opens as unencrypted
    bool librarySecurityRules;        // passwords up to 127 bytes for R5/R6, EFOpen /Identity, StdCF fallback

    // Page tree.
    bool rotateMustBeInteger;       // a /Rotate that is neither integer nor null is refused
    bool malformedPageNodesRefused; // /Kids not an array, a kid not a reference or of another /Type is
                                    // refused (else the walk stops there)
    bool rotationNormalised;        // page rotation is brought into 0..359 (else only negatives get +360)
    bool nullInheritedValueSkipped; // a null inherited value is looked up further up the tree
};

inline constexpr PDFEngineRules kPlugInEngineRules{
    .readsThroughCFile = false,
    .contextOwnsFile = false,
    .longRealTokens = false,
    .endstreamAfterWhitespace = false,
    .normaliseRect = false,
    .appendReplacesNull = false,
    .appendRefusalIsSyntax = false,
    .headerMinorMustBeDigit = false,
    .startxrefNeedsNumber = false,
    .negativeOffsetIsSyntax = false,
    .releaseChainOnBadTable = false,
    .subsectionsKeepTableOffset = false,
    .inUseOffsetsChecked = false,
    .emptySubsectionRefused = false,
    .emptyTrailerRefused = false,
    .nullPrevEndsChain = false,
    .negativePrevRefused = false,
    .rootMustBeDictionary = false,
    .nonDictionaryEncryptIgnored = false,
    .librarySecurityRules = false,
    .rotateMustBeInteger = false,
    .malformedPageNodesRefused = false,
    .rotationNormalised = false,
    .nullInheritedValueSkipped = false,
};

inline constexpr PDFEngineRules kLibraryEngineRules{
    .readsThroughCFile = true,
    .contextOwnsFile = true,
    .longRealTokens = true,
    .endstreamAfterWhitespace = true,
    .normaliseRect = true,
    .appendReplacesNull = true,
    .appendRefusalIsSyntax = true,
    .headerMinorMustBeDigit = true,
    .startxrefNeedsNumber = true,
    .negativeOffsetIsSyntax = true,
    .releaseChainOnBadTable = true,
    .subsectionsKeepTableOffset = true,
    .inUseOffsetsChecked = true,
    .emptySubsectionRefused = true,
    .emptyTrailerRefused = true,
    .nullPrevEndsChain = true,
    .negativePrevRefused = true,
    .rootMustBeDictionary = true,
    .nonDictionaryEncryptIgnored = true,
    .librarySecurityRules = true,
    .rotateMustBeInteger = true,
    .malformedPageNodesRefused = true,
    .rotationNormalised = true,
    .nullInheritedValueSkipped = true,
};

constexpr const PDFEngineRules& EngineRulesOf(PDFEngineProfile profile) {
    return profile == PDFEngineProfile::Library ? kLibraryEngineRules : kPlugInEngineRules;
}

#endif
