// What the PDF values and readers need of their document.
//
// The document (PDDocEx) derives from this class and fills in the object lookup, object creation,
// the modified set and the security state; the values, the readers and the writer call only what is
// declared here. A document that has no cross-reference chain yet (or a test double) may implement
// GetObject by answering null.
//
// Contract for implementers:
//  - GetContext and GetObjectManager must answer the document's own lexer context and object manager
//    for the whole life of the document. The manager asks for the context when it is made, so the
//    derived constructor makes it in its body, after the context is stored.
//  - GetObject keeps ownership of what it answers; revision -1 is the current document.
//  - ReleaseObject is the one way values are given back: references are left alone (they belong to
//    the reference factory); a definition the document caches is removed from its cache and deleted
//    there. The default deletes every value that is not a reference.
//  - GetSecurityData answers null for an unencrypted document or one opened without security.
#ifndef COMMON_PDF_PDDOCEXBASE_H
#define COMMON_PDF_PDDOCEXBASE_H

#include "PDFEngineRules.h"

class PDBaseObj;
class PDBaseObjCore;
class PDBaseObjManager;
class PDBIndirect;
class PDBIndirectRef;
class PDFContext;
class SecurityDataBase;

class PDDocExBase {
public:
    virtual ~PDDocExBase();

    virtual PDFContext* GetContext() const = 0;
    virtual PDBaseObjManager* GetObjectManager() const = 0;
    virtual SecurityDataBase* GetSecurityData() const { return nullptr; }

    // The value of (object number, generation), or null; raw keeps a definition as it is.
    virtual PDBaseObj* GetObject(int objNum, int generation, bool raw, int revision) = 0;
    // Gives value a new object number: wraps it in a new definition that the document owns.
    virtual PDBIndirect* AddObject(PDBaseObjCore* value) = 0;
    // Enters a definition in the modified set (once).
    virtual void RegisterModified(PDBIndirect* definition) = 0;
    // The interned reference for the object number and generation value reports.
    virtual PDBIndirectRef* GetReference(const PDBaseObj* value);
    virtual void ReleaseObject(PDBaseObj* value);

    // The engine rules fixed when the document's lexer context was made.
    const PDFEngineRules& GetRules() const;

    // Releases value through document when there is one, else deletes it unless it is a reference.
    static void Release(PDDocExBase* document, PDBaseObj* value);
    // The rules of a value's document; the plug-ins' rules for values without a document.
    static const PDFEngineRules& RulesOf(const PDDocExBase* document);
};

#endif
