// What the object readers met while reading and resolved silently, told to whoever asks for a
// scope (PDBaseObjManager::ObserverScope). A reader that reports still reads as it always did:
// the observer only learns where another reader of the same bytes may see something else.
//
// The calls come on the reading thread while a value is being read; the value passed to
// DuplicateKey is freed after the call returns, so an observer that needs it walks it there.
#ifndef COMMON_PDF_PDFREADOBSERVER_H
#define COMMON_PDF_PDFREADOBSERVER_H

#include <string>

class PDBaseObj;

class PDFReadObserver {
public:
    virtual ~PDFReadObserver() = default;
    // A dictionary named one key twice (compared after #xx decoding); the reader keeps the last
    // value and drops this one.
    virtual void DuplicateKey(const std::string& decodedKey, PDBaseObj* droppedValue) = 0;
    // Whether "endstream" followed a stream's /Length bytes where the reader looked for it.
    virtual void StreamEnd(bool found) = 0;
    // A token longer than the tokenizer holds came back in pieces, or a number did not fit.
    virtual void TokenSplit() = 0;
};

#endif
