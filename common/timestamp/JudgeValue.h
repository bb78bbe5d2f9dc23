// Values as the judge of later updates compares them: by what they mean to a reader, not by how
// they are written. Integers as whole 64-bit values, reals as exact decimals, strings by their
// decoded (and decrypted) bytes, names decoded, dictionaries key by key, streams by dictionary
// (less /Length, /Filter and /DecodeParms) and decoded data. A null entry is no entry.
#ifndef COMMON_TIMESTAMP_JUDGEVALUE_H
#define COMMON_TIMESTAMP_JUDGEVALUE_H

#include <cstdint>
#include <map>
#include <string>

class PDBDict;
class PDBaseObj;

namespace judge {

// The value with a definition's wrapper taken off.
PDBaseObj* Unwrapped(PDBaseObj* v);

// Whether two values mean the same to a reader. References compare by number and generation.
// A value that cannot be decoded equals only the same bytes.
bool Equal(PDBaseObj* a, PDBaseObj* b);

// An integer value as a signed 64-bit number; false for anything else (reals too) or a value out
// of that range.
bool IntegerValue(PDBaseObj* v, std::int64_t& out);

// Whether two streams hold the same decoded data (the same raw bytes when either cannot be
// decoded), whatever their dictionaries say.
bool EqualStreamData(PDBaseObj* a, PDBaseObj* b);

// A dictionary's entries by decoded key, null values left out; false when two keys decode alike.
bool DecodedEntries(PDBDict* dict, std::map<std::string, PDBaseObj*>& out);

} // namespace judge

#endif
