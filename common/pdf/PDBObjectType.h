// The value kinds of the PDF value model and their fixed codes, apart from the values themselves:
// the file lexer names the kind that starts at its cursor without knowing any value class.
#ifndef COMMON_PDF_PDBOBJECTTYPE_H
#define COMMON_PDF_PDBOBJECTTYPE_H

// PDBTypeEndObj is never a value's type: the file lexer reports it for the keyword "endobj".
enum PDBObjectType : int {
    PDBTypeNone = 0,
    PDBTypeNull = 1,
    PDBTypeIndirectRef = 2,
    PDBTypeString = 3,
    PDBTypeName = 4,
    PDBTypeBool = 5,
    PDBTypeInt = 6,
    PDBTypeStream = 7,
    PDBTypeReal = 8,
    PDBTypeArray = 9,
    PDBTypeDict = 10,
    PDBTypeIndirect = 11,
    PDBTypeEndObj = 12,
};

#endif
