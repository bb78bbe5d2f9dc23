/*
 * Supplies the fixed texts that What() answers. Because it is virtual, a handler holding a
 * CException reference gets the thrown class's own text.
 */
#include "MfcExceptions.h"

CException::~CException() = default;
const char* CException::What() const { return "framework exception"; }
const char* CInvalidArgException::What() const { return "invalid argument"; }
const char* CMemoryException::What() const { return "out of memory"; }
const char* CFileException::What() const { return "file error"; }
const char* CArchiveException::What() const { return "archive error"; }
const char* CUserException::What() const { return "user-reported error"; }
