/*
 * Splits texts into elements, joins elements back into text, and treats elements as key=value
 * pairs. Each splitter first empties the array and then fills it from its argument; the resource
 * loaders fetch a string and pass it to one of these splitters. Key lookups all go through
 * FindKey, which relies on GetKeyAt to decide what counts as a key. Serialize builds on ToText and
 * SplitLines, so the archived form is plain lines.
 */
#include "CExStringArray.h"

#include "LVException.h"
#include "LVResultCodes.h"

#include <cstring>

namespace {

bool HasBlank(const CString& s) { return s.Find(' ') >= 0 || s.Find('\t') >= 0 || s.Find("\xE3\x80\x80") >= 0; }

bool SameText(const CString& a, const char* b, bool ignoreCase) {
    return ignoreCase ? a.CompareNoCase(b) == 0 : a.Compare(b) == 0;
}

} // namespace

// Returns the index of the next comma outside quotes, or -1. The scan begins in the unquoted
// state, so start must lie at the beginning of a field. For "a,b",c from 0 the comma at 2 is
// inside quotes and the result is 5.
int CExStringArray::FindCsvSeparator(const char* text, int start) {
    if (text == nullptr || start < 0) return -1;
    int length = static_cast<int>(std::strlen(text));
    bool quoted = false;
    for (int i = start; i < length; ++i) {
        char c = text[i];
        if (c == '"') {
            if (i + 1 < length && text[i + 1] == '"') {
                ++i; // an escaped quote leaves the state as it was
                continue;
            }
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            return i;
        }
    }
    return -1;
}

void CExStringArray::UnquoteCsvField(CString& field) {
    if (field.IsEmpty()) return;
    // Trimming comes before the quotes are removed, so blanks inside the quotes survive.
    field.Trim();
    if (!field.IsEmpty() && field[0] == '"') {
        field.Delete(0, 1);
        // The emptiness test covers a field that was a single quote and is now empty.
        if (!field.IsEmpty() && field[field.GetLength() - 1] == '"') field.Delete(field.GetLength() - 1, 1);
    }
    // Done after the outer quotes are gone, so "say ""hi""" ends as say "hi".
    field.Replace("\"\"", "\"");
}

void CExStringArray::QuoteCsvField(CString& field) {
    if (field.IsEmpty()) return;
    // Inner quotes are doubled before the outer pair is added; the other way round the outer pair
    // would be doubled too. An empty field stays empty and gets no quotes.
    field.Replace("\"", "\"\"");
    field = "\"" + field + "\"";
}

int CExStringArray::SplitCsvLine(const char* line) {
    RemoveAll();
    CString text = line ? line : "";
    int pos = 0;
    for (;;) {
        int sep = FindCsvSeparator(text, pos);
        CString field = sep < 0 ? text.Mid(pos) : text.Mid(pos, sep - pos);
        UnquoteCsvField(field);
        // The last field is added even when empty: an empty line gives one empty element, and a,,b
        // gives three.
        Add(field);
        if (sep < 0) break;
        pos = sep + 1;
    }
    return 1;
}

CString CExStringArray::JoinCsv() const {
    CString out;
    for (const CString& s : *this) {
        CString field = s;
        QuoteCsvField(field);
        out += field;
        // A comma follows each field, the last one included: a and b give "a","b", with the comma
        // at the end.
        out += ',';
    }
    return out;
}

// Empty pieces before a separator are kept, but an empty rest is not: "a & & b&" split at '&'
// gives a, an empty element and b. An empty text gives no elements at all, unlike SplitCsvLine.
int CExStringArray::SplitTrimmed(const char* text, char separator) {
    RemoveAll();
    CString rest = text ? text : "";
    for (;;) {
        int at = rest.Find(separator);
        if (at < 0) break;
        CString piece = rest.Left(at);
        piece.Trim();
        Add(piece);
        rest = rest.Mid(at + 1);
    }
    rest.Trim();
    if (!rest.IsEmpty()) Add(rest);
    return 1;
}

// Same handling of the rest as SplitTrimmed, but blanks around the pieces are kept.
int CExStringArray::SplitTab(const char* text) {
    RemoveAll();
    CString rest = text ? text : "";
    for (;;) {
        int at = rest.Find('\t');
        if (at < 0) break;
        Add(rest.Left(at));
        rest = rest.Mid(at + 1);
    }
    if (!rest.IsEmpty()) Add(rest);
    return 1;
}

int CExStringArray::SplitLines(const char* text) {
    RemoveAll();
    try {
        std::size_t length = text ? std::strlen(text) : 0;
        // The memory file works directly on the caller's text; the const_cast is acceptable
        // because the archive only loads from it.
        CMemFile file(reinterpret_cast<BYTE*>(const_cast<char*>(text ? text : "")), static_cast<UINT>(length));
        CArchive archive(&file, CArchive::load);
        CString line;
        while (archive.ReadString(line))
            Add(line);
        return 1;
    } catch (const CException&) {
        // Lines read before the failure stay in the array.
        return 0;
    }
}

bool CExStringArray::SplitMultiSz(const char* block, int length) {
    RemoveAll();
    if (block == nullptr) return false;
    int start = 0;
    for (int i = 0; i < length; ++i) {
        if (block[i] != '\0') continue;
        // Empty strings are skipped, so the double NUL at the end of a block adds nothing:
        // "a\0b\0" plus a final NUL gives a and b. Characters after the last NUL within length are
        // not added.
        if (i > start) Add(CString(block + start, i - start));
        start = i + 1;
    }
    return GetSize() > 0;
}

int CExStringArray::LoadAndSplit(UINT id, int (CExStringArray::*split)(const char*)) {
    CString text;
    // When the resource cannot be loaded, the splitter is not run and the array keeps its former
    // elements.
    if (!text.LoadString(id)) return 0;
    return (this->*split)(text);
}

int CExStringArray::LoadAmp(UINT id) { return LoadAndSplit(id, &CExStringArray::SplitAmp); }
int CExStringArray::LoadCsv(UINT id) { return LoadAndSplit(id, &CExStringArray::SplitCsvLine); }
int CExStringArray::LoadBar(UINT id) { return LoadAndSplit(id, &CExStringArray::SplitBar); }
int CExStringArray::LoadTab(UINT id) { return LoadAndSplit(id, &CExStringArray::SplitTab); }
int CExStringArray::LoadLines(UINT id) { return LoadAndSplit(id, &CExStringArray::SplitLines); }

CString CExStringArray::Join(const char* separator) const {
    CString out;
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        if (i > 0) out += separator;
        out += GetAt(i);
    }
    return out;
}

CString CExStringArray::ToText() const {
    try {
        CMemFile file;
        {
            CArchive archive(&file, CArchive::store);
            for (const CString& s : *this) {
                archive.WriteString(s);
                archive.WriteString("\r\n");
            }
            // Closing flushes the archive's buffer into the file; before that GetLength could miss
            // the last lines.
            archive.Close();
        }
        auto length = static_cast<int>(file.GetLength());
        // Detach hands the memory block to this function, which must free it once the text has
        // been copied.
        BYTE* bytes = file.Detach();
        CString text(reinterpret_cast<const char*>(bytes), length);
        std::free(bytes);
        return text;
    } catch (const CException&) {
        ThrowLVException(lv::kErrStringArrayStore);
    }
}

CString CExStringArray::GetKeyAt(INT_PTR index) const {
    if (index < 0 || index >= GetSize()) return CString();
    const CString& element = GetAt(index);
    int eq = element.Find('=');
    // Without '=' the whole element is the key, neither trimmed nor tested for blanks.
    if (eq < 0) return element;
    CString key = element.Left(eq);
    key.Trim();
    return HasBlank(key) ? CString() : key;
}

INT_PTR CExStringArray::FindKey(const char* key, bool ignoreCase) const {
    if (key == nullptr) return -1;
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        CString k = GetKeyAt(i);
        // Elements without a valid key yield an empty string and are passed over, so an empty key
        // finds nothing. With duplicate keys the first element wins.
        if (!k.IsEmpty() && SameText(k, key, ignoreCase)) return i;
    }
    return -1;
}

CString CExStringArray::GetValue(const char* key, bool ignoreCase) const {
    INT_PTR i = FindKey(key, ignoreCase);
    if (i < 0) return CString();
    const CString& element = GetAt(i);
    int eq = element.Find('=');
    if (eq < 0) return CString();
    // Only the first '=' separates, so "path = C=1" has the value C=1. An empty result can mean an
    // empty value, an absent key or an element without '='.
    CString value = element.Mid(eq + 1);
    value.Trim();
    return value;
}

int CExStringArray::SetValue(const char* key, const char* value, bool ignoreCase) {
    INT_PTR i = FindKey(key, ignoreCase);
    if (i < 0) return 0;
    CString element = GetAt(i);
    int eq = element.Find('=');
    if (eq < 0) return 0;
    // The text up to and including '=' is kept as it was: " name = old" set to new becomes " name
    // =new". A missing key is not added; the method returns 0.
    SetAt(i, element.Left(eq + 1) + (value ? value : ""));
    return 1;
}

INT_PTR CExStringArray::FindString(const char* text, bool ignoreCase) const {
    if (text == nullptr) return -1;
    for (INT_PTR i = 0; i < GetSize(); ++i)
        if (SameText(GetAt(i), text, ignoreCase)) return i;
    return -1;
}

bool CExStringArray::IsEqual(const CStringArray& other) const {
    if (GetSize() != other.GetSize()) return false;
    for (INT_PTR i = 0; i < GetSize(); ++i)
        if (GetAt(i) != other.GetAt(i)) return false;
    return true;
}

// An element must contain no line end to come back as one element, because loading splits the text
// at line ends.
void CExStringArray::Serialize(CArchive& archive) {
    if (archive.IsStoring()) {
        archive << ToText();
    } else {
        CString text;
        archive >> text;
        SplitLines(text);
    }
}
