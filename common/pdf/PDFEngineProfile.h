// Which revision of the PDF engine's behaviour a document gets.
//
// One engine serves both the plug-ins and the PDF time-stamp library. The library's revision differs
// in a listed set of behaviours; it is chosen once, when the document's lexer context (PDFContext) is
// made, and every reader, value and filter asks the context (through the value's document) which
// one applies:
//   PlugIn  - reads the host's file; the context leaves its PDFile to the creator; numbers are short
//             tokens (19 digits) everywhere; PDBArray::GetRect takes the corners as they stand;
//             PDBDict::AppendToArray refuses a non-array with code 1000; after stream data only an
//             adjacent "endstream" is consumed.
//   Library - reads a seekable file or memory file (CFile/CMemFile); the context owns its PDFile;
//             real numbers may be long tokens (1023 digits); GetRect normalises the corners;
//             AppendToArray replaces a null and refuses a non-array with code 3400; "endstream" is
//             consumed after white-space.
#ifndef COMMON_PDF_PDFENGINEPROFILE_H
#define COMMON_PDF_PDFENGINEPROFILE_H

enum class PDFEngineProfile { PlugIn = 0, Library = 1 };

#endif
