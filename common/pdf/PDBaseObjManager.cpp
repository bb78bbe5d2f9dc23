#include "PDBaseObjManager.h"

#include "PDBIndirectRefFactory.h"
#include "PDBNull.h"
#include "PDBaseObjReader.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"
#include "PDFContext.h"
#include "PDFTokenizer.h"
#include "RandomInput.h"

#include <cstring>

using pdfengine::Format;
using pdfengine::ThrowPdf;

PDBaseObjManager::DepthGuard::DepthGuard(int& depth, int limit, const char* message) : m_depth(depth) {
    if (m_depth >= limit) ThrowPdf(message);
    ++m_depth;
}

PDBaseObjManager::PDBaseObjManager(PDDocExBase* document)
    : m_document(document), m_context(document ? document->GetContext() : nullptr) {
    if (document == nullptr || m_context == nullptr)
        pdfengine::ThrowKeldor("cant initialize object manager.", lv::kErrInternal);
    m_factory = std::make_unique<PDBIndirectRefFactory>(document);
    m_factory->ShortLivedWhile(&m_referencesOnly);
    m_readers[PDBTypeNull] = std::make_unique<PDBNullReader>(this);
    m_readers[PDBTypeIndirectRef] = std::make_unique<PDBIndirectRefReader>(this);
    m_readers[PDBTypeString] = std::make_unique<PDBStringReader>(this);
    m_readers[PDBTypeName] = std::make_unique<PDBNameReader>(this);
    m_readers[PDBTypeBool] = std::make_unique<PDBBoolReader>(this);
    m_readers[PDBTypeInt] = std::make_unique<PDBIntReader>(this);
    m_readers[PDBTypeReal] = std::make_unique<PDBRealReader>(this);
    m_readers[PDBTypeArray] = std::make_unique<PDBArrayReader>(this);
    m_readers[PDBTypeDict] = std::make_unique<PDBDictReader>(this);
    m_readers[PDBTypeIndirect] = std::make_unique<PDBIndirectReader>(this);
    m_dropped = std::make_unique<PDBNull>(document);
}

PDBaseObjManager::~PDBaseObjManager() {
    // Readers first: the name reader's reusable name and a pending stream dictionary may hold
    // references of the factory.
    for (auto& reader : m_readers)
        reader.reset();
    m_factory.reset();
}

PDBaseObjReader* PDBaseObjManager::GetReader(int type) const {
    if (type < 0 || type >= 13) return nullptr;
    return m_readers[type].get();
}

PDBaseObjReader* PDBaseObjManager::ReaderAtCursor(PDBObjectType& type) {
    type = m_context->DetectObjectType();
    if (type == PDBTypeEndObj) return nullptr;
    PDBaseObjReader* reader = GetReader(type);
    if (type == PDBTypeNone || reader == nullptr) ThrowPdf("unknown object.");
    return reader;
}

PDBaseObjCore* PDBaseObjManager::ReadObject(int objNum, int generation) {
    PDBObjectType type = PDBTypeNone;
    PDBaseObjReader* reader = ReaderAtCursor(type);
    return reader != nullptr ? reader->ReadObject(objNum, generation) : nullptr;
}

namespace {

// Whether ReferencesOnly reads a value of the type whole: a reference, what may hold one, a null
// (which a dictionary takes as no entry at all), and in an encrypted document a string, which the
// dictionary around it may still decrypt (and fail to).
bool ReadWhole(PDBObjectType type, const PDDocExBase* document) {
    return type == PDBTypeIndirectRef || type == PDBTypeArray || type == PDBTypeDict || type == PDBTypeNull ||
           (type == PDBTypeString && document->GetSecurityData() != nullptr);
}

} // namespace

bool PDBaseObjManager::ReadKey(std::string& key, int objNum, int generation, PDBaseObjCore** other) {
    PDBObjectType type = PDBTypeNone;
    PDBaseObjReader* reader = ReaderAtCursor(type);
    if (type == PDBTypeName) {
        static_cast<PDBNameReader*>(reader)->ReadKey(key);
        return true;
    }
    *other = reader != nullptr ? reader->ReadObject(objNum, generation) : nullptr;
    return false;
}

bool PDBaseObjManager::ReadKeyFromTokenizer(PDFTokenizer* tokenizer, std::string& key, PDBaseObjCore** other) {
    const PDBObjectType type = DetectTokenType(tokenizer);
    PDBaseObjReader* reader = GetReader(type);
    if (reader == nullptr) ThrowPdf("unknown object.");
    if (type == PDBTypeName) {
        static_cast<PDBNameReader*>(reader)->ReadKeyFromTokenizer(tokenizer, key);
        return true;
    }
    *other = reader->ReadFromTokenizer(tokenizer, -1, -1);
    return false;
}

PDBaseObjCore* PDBaseObjManager::ReadValue(int objNum, int generation) {
    if (!m_referencesOnly) return ReadObject(objNum, generation);
    PDBObjectType type = PDBTypeNone;
    PDBaseObjReader* reader = ReaderAtCursor(type);
    if (reader == nullptr) return nullptr;
    if (ReadWhole(type, m_document)) return reader->ReadObject(objNum, generation);
    reader->SkipObject(objNum, generation);
    return m_dropped.get();
}

PDBaseObjCore* PDBaseObjManager::ReadValueFromTokenizer(PDFTokenizer* tokenizer, int objNum, int generation) {
    if (!m_referencesOnly) return ReadObjectFromTokenizer(tokenizer, objNum, generation);
    PDBObjectType type = DetectTokenType(tokenizer);
    PDBaseObjReader* reader = GetReader(type);
    if (reader == nullptr) ThrowPdf("unknown object.");
    if (ReadWhole(type, m_document)) return reader->ReadFromTokenizer(tokenizer, objNum, generation);
    reader->SkipFromTokenizer(tokenizer, objNum, generation);
    return m_dropped.get();
}

PDBaseObjCore* PDBaseObjManager::ReadIndirectObject(int objNum, int generation) {
    auto* reader = static_cast<PDBIndirectReader*>(m_readers[PDBTypeIndirect].get());
    reader->SetExpected(objNum, generation);
    return reader->ReadObject(objNum, generation);
}

PDBaseObjCore* PDBaseObjManager::ReadObjectFromTokenizer(PDFTokenizer* tokenizer, int objNum, int generation) {
    PDBObjectType type = DetectTokenType(tokenizer);
    PDBaseObjReader* reader = GetReader(type);
    if (reader == nullptr) ThrowPdf("unknown object.");
    return reader->ReadFromTokenizer(tokenizer, objNum, generation);
}

PDBObjectType PDBaseObjManager::DetectTokenType(PDFTokenizer* tokenizer) {
    RandomInput* input = tokenizer->GetInput();
    std::int64_t start = input->Tell();
    int token = tokenizer->NextToken();
    switch (token) {
    case '(':
        input->ReturnTo(input->Tell() - 1);
        return PDBTypeString;
    case '/':
        return PDBTypeName;
    case '[':
        return PDBTypeArray;
    case '<':
        if (!input->AtEnd() && input->Peek() == '<') {
            input->Advance();
            return PDBTypeDict;
        }
        input->ReturnTo(input->Tell() - 1);
        return PDBTypeString;
    case PDFTokenizer::kRegular:
        break;
    default: {
        std::string text = "unknown delimiter: ";
        if (token >= 0 && token != 0) text += static_cast<char>(token);
        ThrowPdf(text);
    }
    }
    // A regular token has a byte at least, so a keyword can match only where its first byte stands.
    const char* text = tokenizer->GetToken();
    std::size_t length = static_cast<std::size_t>(tokenizer->GetTokenLength());
    if (text[0] == 'n' && tokenizer->TokenEquals("null")) {
        input->ReturnTo(start);
        return PDBTypeNull;
    }
    if ((text[0] == 't' && tokenizer->TokenEquals("true")) || (text[0] == 'f' && tokenizer->TokenEquals("false"))) {
        input->ReturnTo(start);
        return PDBTypeBool;
    }
    if (FindChar(text, length, '.') >= 0) {
        input->ReturnTo(start);
        return PDBTypeReal;
    }
    if (!IsIntegerText(text, length))
        ThrowPdf(Format("Detected unknown object. (offset: %lld )", static_cast<long long>(start)));
    bool reference = tokenizer->NextToken() == PDFTokenizer::kRegular &&
                     IsIntegerText(tokenizer->GetToken(), static_cast<std::size_t>(tokenizer->GetTokenLength())) &&
                     tokenizer->NextToken() == PDFTokenizer::kRegular && tokenizer->GetToken()[0] == 'R' &&
                     tokenizer->TokenEquals("R");
    input->ReturnTo(start);
    return reference ? PDBTypeIndirectRef : PDBTypeInt;
}

int PDBaseObjManager::FindChar(const char* bytes, std::size_t length, char c) {
    const void* hit = std::memchr(bytes, c, length);
    return hit ? static_cast<int>(static_cast<const char*>(hit) - bytes) : -1;
}

bool PDBaseObjManager::IsIntegerText(const char* bytes, std::size_t length) {
    if (length < 1) return false;
    std::size_t i = 0;
    if (bytes[0] == '+' || bytes[0] == '-') {
        if (length < 2) return false;
        i = 1;
    }
    for (; i < length; ++i)
        if (!pdfengine::IsDigit(static_cast<unsigned char>(bytes[i]))) return false;
    return true;
}
