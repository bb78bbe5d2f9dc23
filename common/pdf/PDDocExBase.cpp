/*
 * Chooses the engine rules of a document, gets interned references from its object manager, and
 * sends encryption and decryption to the routine for the security revision.
 */
#include "PDDocExBase.h"

#include "PDBIndirectRefFactory.h"
#include "PDBaseObjManager.h"
#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "SecurityDataBase.h"

const PDFEngineRules& PDDocExBase::GetRules() const {
    PDFContext* context = GetContext();
    return context ? context->GetRules() : kPlugInEngineRules;
}

PDBIndirectRef* PDDocExBase::GetReference(const PDBaseObj* value) {
    PDBaseObjManager* manager = GetObjectManager();
    if (manager == nullptr) pdfengine::ThrowKeldor("document has no object manager.", lv::kErrInternal);
    int generation = value->GetGeneration();
    return manager->GetRefFactory()->GetRef(value->GetObjNum(), static_cast<std::uint16_t>(generation));
}

SecurityDataBase::~SecurityDataBase() = default;

void SecurityDataBase::Crypt(int objNum, int generation, std::uint8_t* buffer, std::size_t& length, const char* filter,
                             bool encrypt, std::string* output, bool* usedOutput) {
    std::size_t before = output ? output->size() : 0;
    // Revisions above 4 work without the object number and generation; 4 and below need both.
    if (GetRevision() > 4)
        CryptR6(buffer, length, filter, encrypt, output);
    else
        CryptR4(objNum, generation, buffer, length, filter, encrypt, output);
    // Only growth counts: output going from 10 to 26 bytes reports true, a null or unchanged one
    // false.
    if (usedOutput) *usedOutput = output && output->size() > before;
}
