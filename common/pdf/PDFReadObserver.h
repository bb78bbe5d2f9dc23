// What the object readers met while reading and resolved silently, told to whoever asks for a
// scope (PDBaseObjManager::ObserverScope). A reader that reports still reads as it always did:
// the observer only learns where another reader of the same bytes may see something else.
//
// The calls come on the reading thread while a value is being read; the value passed to
// DuplicateKey is freed after the call returns, so an observer that needs it walks it there; it is
// null where the manager dropped it (PDBaseObjManager::ReferencesOnly).
#ifndef COMMON_PDF_PDFREADOBSERVER_H
#define COMMON_PDF_PDFREADOBSERVER_H

#include <string>

class PDBaseObj;

class PDFReadObserver {
public:
    virtual ~PDFReadObserver() = default;
    // A dictionary named one key twice (compared after #xx decoding), told once per later
    // occurrence with the value of the one before it. A key given twice in one spelling keeps its
    // last value and drops this one; keys that differ in spelling only both stay in the dictionary.
    virtual void DuplicateKey(const std::string& decodedKey, PDBaseObj* droppedValue) = 0;
    // Whether "endstream" followed a stream's /Length bytes after at most one end of line (after
    // any white-space where the rules read it so).
    virtual void StreamEnd(bool found) = 0;
    // A token longer than the tokenizer holds came back in pieces, or a number did not fit.
    virtual void TokenSplit() = 0;
};

#endif
