/*
 * Turns PDF strings and objects into text that can be shown on a terminal or read without
 * encryption. PrintableStringValue takes a string object's decoded bytes and hands them to
 * PrintableText, which picks UTF-16 or plain bytes by the leading byte-order mark.
 * ObjectTextInClear goes another way: it serialises an object into memory through the engine's
 * archive and returns the bytes unescaped.
 */
#include "FieldText.h"

#include "CArchive.h"
#include "CMemFile.h"
#include "PDBIndirect.h"
#include "PDBString.h"
#include "PDBaseObjReader.h"
#include "ToolText.h"

#include <cstdint>
#include <cstdio>

std::string PrintableStringValue(const PDBaseObj* value) {
    if (value == nullptr || value->GetType() != PDBTypeString) return std::string();
    return PrintableText(static_cast<const PDBString*>(value)->GetDecodedText());
}

std::string PrintableText(const std::string& bytes) {
    std::string out;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        // Text of any script prints as UTF-8; the control codes (C0, DEL and C1) stay escaped.
        const std::string utf8 = lvtool::Utf16BEToUtf8(bytes.substr(2));
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            // U+0080 to U+009F are the UTF-8 pairs C2 80 to C2 9F. From C2 A0 on the characters
            // are printable, so the second byte decides.
            const bool c1 = c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
            if (c < 0x20 || c == 0x7F) {
                out += lvtool::EscapedByte(c);
            } else if (c1) {
                // The increment consumes the pair's second byte, which would otherwise be copied
                // raw in the next round.
                out += lvtool::EscapedByte(c) + lvtool::EscapedByte(static_cast<unsigned char>(utf8[++i]));
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    }
    // Without the mark no encoding is assumed: byte E9 is escaped, not shown as a letter.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
            out += lvtool::EscapedByte(c);
    }
    return out;
}

std::string ObjectTextInClear(PDBaseObj* object) {
    CMemFile memory;
    {
        CArchive archive(&memory, CArchive::store);
        // A copy that belongs to no numbered object is never enciphered on the way out.
        auto* numbered = object->GetType() == PDBTypeIndirect ? static_cast<PDBIndirect*>(object) : nullptr;
        // The clone lacks the object number, so the header and "endobj" are written by hand around
        // it. An indirect object without a value is written as it stands.
        if (numbered != nullptr && numbered->GetValue() != nullptr) {
            const std::string header =
                std::to_string(numbered->GetObjNum()) + " " + std::to_string(numbered->GetGeneration()) + " obj";
            archive.Write(header.data(), static_cast<UINT>(header.size()));
            PDBValuePtr copy(numbered->GetValue()->Clone());
            copy->Write(archive, true);
            archive.Write("endobj\n", 7);
        } else {
            object->Write(archive, false);
        }
        // The archive buffers its output, so it must be closed before memory is read.
        archive.Close();
    }
    return std::string(reinterpret_cast<const char*>(memory.GetData()), static_cast<std::size_t>(memory.GetLength()));
}
