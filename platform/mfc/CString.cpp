/*
 * Implements the larger CString operations on top of the one std::string the object holds.
 * Searches turn the library's npos into -1, and the cutting and inserting methods pass their
 * positions through Clamp, so odd arguments shorten the work instead of failing. The formatting
 * calls all end in AppendFormatV. GetBuffer and GetBufferSetLength hand out the string's own
 * storage, and ReleaseBuffer must follow when the text written there may be shorter than the
 * buffer.
 */
#include "CString.h"
#include "Win32Api.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {
const char kWhite[] = " \t\r\n\v\f";

// Brings a signed position or count into 0..max: with max 5, -2 gives 0 and 9 gives 5. The
// negative test comes first because the cast would turn -2 into a huge number.
std::size_t Clamp(int v, std::size_t max) {
    if (v < 0) return 0;
    return std::min(static_cast<std::size_t>(v), max);
}
} // namespace

CString::CString(const char* text, int length) {
    if (text != nullptr && length > 0) m_s.assign(text, static_cast<std::size_t>(length));
}

CString::CString(char ch, int repeat) {
    if (repeat > 0) m_s.assign(static_cast<std::size_t>(repeat), ch);
}

char CString::GetAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_s.size()) throw CInvalidArgException();
    return m_s[static_cast<std::size_t>(index)];
}

void CString::SetAt(int index, char ch) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_s.size()) throw CInvalidArgException();
    m_s[static_cast<std::size_t>(index)] = ch;
}

// Reduces strcmp's result to -1, 0 or 1, so callers may test for exact values. A null argument
// compares as an empty text.
int CString::Compare(const char* s) const {
    int r = std::strcmp(m_s.c_str(), s ? s : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* s) const {
    int r = strcasecmp(m_s.c_str(), s ? s : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The full length is more than enough as a count; the other overload cuts it to what is left after
// first.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    std::size_t f = Clamp(first, m_s.size());
    // The count is limited by what remains after f, not by the whole length: in a text of 5 bytes,
    // Mid(3, 10) gives the last 2.
    std::size_t c = Clamp(count, m_s.size() - f);
    return CString(m_s.substr(f, c));
}

CString CString::Left(int count) const { return CString(m_s.substr(0, Clamp(count, m_s.size()))); }

CString CString::Right(int count) const {
    std::size_t c = Clamp(count, m_s.size());
    return CString(m_s.substr(m_s.size() - c));
}

CString CString::SpanIncluding(const char* set) const {
    if (set == nullptr) return CString();
    // When every byte belongs to the set this is npos, and substr then returns the whole text.
    std::size_t n = m_s.find_first_not_of(set);
    return CString(m_s.substr(0, n));
}

CString CString::SpanExcluding(const char* set) const {
    if (set == nullptr) return *this;
    std::size_t n = m_s.find_first_of(set);
    return CString(m_s.substr(0, n));
}

CString& CString::MakeUpper() {
    // The cast to unsigned char is required: toupper is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    for (char& c : m_s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeLower() {
    for (char& c : m_s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(m_s.begin(), m_s.end());
    return *this;
}

int CString::Replace(char oldCh, char newCh) {
    int n = 0;
    for (char& c : m_s)
        if (c == oldCh) {
            c = newCh;
            ++n;
        }
    return n;
}

int CString::Replace(const char* oldText, const char* newText) {
    // An empty search text would match at the same position for ever, so it is turned away before
    // the loop.
    if (oldText == nullptr || *oldText == '\0') return 0;
    std::string from = oldText, to = newText ? newText : "";
    std::string out;
    int n = 0;
    std::size_t pos = 0;
    // Copies the stretch before each match and then the new text. The search goes on in the old
    // string behind the match, so inserted text is not searched again: replacing "a" by "aa" in
    // "aba" gives "aabaa" and 2.
    for (;;) {
        std::size_t at = m_s.find(from, pos);
        if (at == std::string::npos) break;
        out.append(m_s, pos, at - pos);
        out += to;
        pos = at + from.size();
        ++n;
    }
    // Without a match the string is left untouched and the copy is dropped.
    if (n == 0) return 0;
    out.append(m_s, pos, std::string::npos);
    m_s.swap(out);
    return n;
}

int CString::Remove(char ch) {
    std::size_t before = m_s.size();
    // std::remove only moves the kept bytes forward; erase then cuts off the leftover tail.
    m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
    return static_cast<int>(before - m_s.size());
}

int CString::Insert(int index, char ch) {
    m_s.insert(Clamp(index, m_s.size()), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* s) {
    if (s) m_s.insert(Clamp(index, m_s.size()), s);
    return GetLength();
}

int CString::Delete(int index, int count) {
    std::size_t f = Clamp(index, m_s.size());
    // A count beyond the end deletes up to the end, and an index beyond the end deletes nothing.
    m_s.erase(f, Clamp(count, m_s.size() - f));
    return GetLength();
}

// Trims the right side first, so fewer bytes have to move when the left side is erased.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char target) { return TrimRight(target).TrimLeft(target); }
CString& CString::Trim(const char* targets) { return TrimRight(targets).TrimLeft(targets); }
CString& CString::TrimLeft() { return TrimLeft(kWhite); }
CString& CString::TrimRight() { return TrimRight(kWhite); }

CString& CString::TrimLeft(char target) {
    std::size_t n = 0;
    while (n < m_s.size() && m_s[n] == target)
        ++n;
    m_s.erase(0, n);
    return *this;
}

CString& CString::TrimLeft(const char* targets) {
    if (targets == nullptr) return *this;
    std::size_t n = m_s.find_first_not_of(targets);
    // npos means that all bytes are in the set, so the whole text goes.
    m_s.erase(0, n == std::string::npos ? m_s.size() : n);
    return *this;
}

CString& CString::TrimRight(char target) {
    while (!m_s.empty() && m_s.back() == target)
        m_s.pop_back();
    return *this;
}

CString& CString::TrimRight(const char* targets) {
    if (targets == nullptr) return *this;
    std::size_t n = m_s.find_last_not_of(targets);
    // n is the last byte to keep, hence n + 1; when there is none, everything is erased.
    m_s.erase(n == std::string::npos ? 0 : n + 1);
    return *this;
}

int CString::Find(char ch, int start) const {
    // A start equal to the length is allowed and simply finds nothing for a single character.
    if (start < 0 || static_cast<std::size_t>(start) > m_s.size()) return -1;
    std::size_t at = m_s.find(ch, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* sub, int start) const {
    if (sub == nullptr || start < 0 || static_cast<std::size_t>(start) > m_s.size()) return -1;
    std::size_t at = m_s.find(sub, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const {
    std::size_t at = m_s.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(const char* set) const {
    if (set == nullptr) return -1;
    std::size_t at = m_s.find_first_of(set);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

// Leading separators are skipped, so empty tokens are not reported. With "a,,b" and ",", start
// goes from 0 to 2 for "a", then to 4 for "b"; the third call finds nothing and sets -1. Loop
// until start is -1.
CString CString::Tokenize(const char* tokens, int& start) const {
    if (start < 0 || tokens == nullptr) {
        start = -1;
        return CString();
    }
    std::size_t from = m_s.find_first_not_of(tokens, static_cast<std::size_t>(start));
    if (from == std::string::npos) {
        start = -1;
        return CString();
    }
    std::size_t to = m_s.find_first_of(tokens, from);
    if (to == std::string::npos) to = m_s.size();
    // Steps over the separator that ended the token, but stays at the length when the text ended
    // it.
    start = static_cast<int>(to < m_s.size() ? to + 1 : to);
    return CString(m_s.substr(from, to - from));
}

void CString::FormatV(const char* format, va_list args) {
    m_s.clear();
    AppendFormatV(format, args);
}

void CString::AppendFormatV(const char* format, va_list args) {
    if (format == nullptr) return;
    va_list copy;
    // Measuring uses up a va_list, so the first pass works on a copy and args stays fresh for the
    // second.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return;
    // One extra byte for the NUL that vsnprintf writes; it is not appended. Formatting into a
    // separate buffer lets the arguments of AppendFormat point into this string's own text.
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    m_s.append(buf.data(), static_cast<std::size_t>(n));
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

BOOL CString::LoadString(UINT id) { return LoadString(nullptr, id); }

BOOL CString::LoadString(HINSTANCE instance, UINT id) {
    std::string text;
    bool ok = lvwin32::LoadStringText(instance, id, text);
    m_s = text;
    // An entry that exists but is empty is reported as FALSE as well.
    return ok && !text.empty() ? TRUE : FALSE;
}

// Grows the text to minLength but does not shrink it; the added bytes are NULs. The pointer holds
// until the string is next changed.
char* CString::GetBuffer(int minLength) {
    if (minLength > 0 && static_cast<std::size_t>(minLength) > m_s.size())
        m_s.resize(static_cast<std::size_t>(minLength));
    return m_s.data();
}

char* CString::GetBufferSetLength(int length) {
    m_s.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0) {
        // Cuts at the first NUL: after GetBuffer(260) on an empty string and writing "abc", the
        // length falls from 260 to 3.
        m_s.resize(std::strlen(m_s.c_str()));
    } else {
        // The minimum keeps a too large newLength from growing the text.
        m_s.resize(std::min(static_cast<std::size_t>(newLength), m_s.size()));
    }
}
