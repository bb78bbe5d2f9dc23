#include "FieldText.h"

#include "CArchive.h"
#include "CMemFile.h"
#include "PDBIndirect.h"
#include "PDBString.h"
#include "PDBaseObjReader.h"

#include <cstdint>
#include <cstdio>

std::string PrintableStringValue(const PDBaseObj* value) {
    if (value == nullptr || value->GetType() != PDBTypeString) return std::string();
    const auto* text = static_cast<const PDBString*>(value);
    const std::string bytes = text->GetDecodedText();
    std::string units;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += bytes[i] == '\0' ? bytes[i + 1] : '\x7F';
    } else {
        units = bytes;
    }
    std::string out;
    for (unsigned char c : units) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string ObjectTextInClear(PDBaseObj* object) {
    CMemFile memory;
    {
        CArchive archive(&memory, CArchive::store);
        // A copy that belongs to no numbered object is never enciphered on the way out.
        auto* numbered = object->GetType() == PDBTypeIndirect ? static_cast<PDBIndirect*>(object) : nullptr;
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
        archive.Close();
    }
    return std::string(reinterpret_cast<const char*>(memory.GetData()), static_cast<std::size_t>(memory.GetLength()));
}
