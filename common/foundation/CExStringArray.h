// A string array with text operations: comma-separated values with double-quote quoting, lists
// split at '&', '|', TAB, line ends or NULs, key=value lookups, and archiving as lines of text.
// Texts are 8-bit (UTF-8 here); the quote and separator characters never occur inside a
// multi-byte character. Reading an element past the end raises CInvalidArgException.
#ifndef COMMON_FOUNDATION_CEXSTRINGARRAY_H
#define COMMON_FOUNDATION_CEXSTRINGARRAY_H

#include "Afx.h"

class CExStringArray : public CStringArray {
public:
    // Comma-separated values.
    static int FindCsvSeparator(const char* text, int start);
    static void UnquoteCsvField(CString& field);
    static void QuoteCsvField(CString& field);
    int SplitCsvLine(const char* line);
    CString JoinCsv() const;

    // Other lists.
    int SplitAmp(const char* text) { return SplitTrimmed(text, '&'); }
    int SplitBar(const char* text) { return SplitTrimmed(text, '|'); }
    int SplitTab(const char* text);
    int SplitLines(const char* text);
    bool SplitMultiSz(const char* block, int length);
    int LoadAmp(UINT id);
    int LoadCsv(UINT id);
    int LoadBar(UINT id);
    int LoadTab(UINT id);
    int LoadLines(UINT id);
    CString JoinAmp(bool spaced) const { return Join(spaced ? " & " : "&"); }
    CString JoinBar(bool spaced) const { return Join(spaced ? " | " : "|"); }
    CString JoinTab() const { return Join("\t"); }
    // Every element followed by CR LF; raises LVException kErrStringArrayStore [17000] when the framework fails.
    CString ToText() const;

    // key=value elements: the key is the text before the first '=', trimmed; a key that still
    // holds a blank (the full-width blank too) is no key.
    CString GetKeyAt(INT_PTR index) const;
    INT_PTR FindKey(const char* key, bool ignoreCase) const;
    CString GetValue(const char* key, bool ignoreCase) const;
    int SetValue(const char* key, const char* value, bool ignoreCase);
    INT_PTR FindString(const char* text, bool ignoreCase) const;
    bool IsEqual(const CStringArray& other) const;
    bool IsNotEqual(const CStringArray& other) const { return !IsEqual(other); }

    // Storing writes ToText() as one archive string; loading reads one and splits its lines.
    void Serialize(CArchive& archive) override;

private:
    int SplitTrimmed(const char* text, char separator);
    CString Join(const char* separator) const;
    int LoadAndSplit(UINT id, int (CExStringArray::*split)(const char*));
};

#endif
