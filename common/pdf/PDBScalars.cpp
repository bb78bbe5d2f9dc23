// Null, boolean, name and reference values.
#include "CArchive.h"
#include "PDBBool.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNull.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"

using pdfengine::WriteText;

// Gives the small values their written form, their copies and their changes. A name passes through
// two conversions: FromWritten turns a spelling from a file into the bytes that are held, and
// WriteName turns held bytes into a spelling again, so the two must stay inverse to each other. A
// reference holds only numbers, and looks its object up in the document each time it is resolved.
PDBNull::~PDBNull() = default;

PDBNull* PDBNull::Clone() const { return new PDBNull(m_document); }

void PDBNull::WriteBody(CArchive& archive, bool) { WriteText(archive, " null"); }

PDBBool::~PDBBool() = default;

PDBBool* PDBBool::Clone() const { return new PDBBool(m_document, m_value); }

void PDBBool::SetValue(bool value) {
    m_value = value;
    MarkModified();
}

void PDBBool::WriteBody(CArchive& archive, bool leadingSpace) {
    if (leadingSpace) WriteText(archive, " ");
    WriteText(archive, m_value ? "true" : "false");
}

PDBName::~PDBName() = default;

PDBName* PDBName::Clone() const { return new PDBName(m_document, m_name); }

void PDBName::SetName(const std::string& name) {
    m_name = name;
    MarkModified();
}

// One pass from left to right, in which decoded bytes are not looked at again: "Content#73" gives
// "Contents" (7 * 16 + 3 = 115, "s"), and "#2342" gives "#42", not "B".
std::string PDBName::FromWritten(const std::string& written) {
    if (written.find('#') == std::string::npos) return written;
    std::string out;
    out.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Both digits must lie inside the text: in "A#4" the "#" is at index 1 and 1 + 2 is not
        // below 3, so it is copied as it stands.
        if (written[i] == '#' && i + 2 < written.size()) {
            const int high = pdfengine::HexValue(static_cast<unsigned char>(written[i + 1]));
            const int low = pdfengine::HexValue(static_cast<unsigned char>(written[i + 2]));
            // "#00" stays as written: readers disagree on it, and a name of a zero byte would end
            // early wherever it is handed on as text.
            if (high >= 0 && low >= 0 && high + low > 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(written[i]);
    }
    return out;
}

namespace {

// "#" counts as irregular although it is a printable byte: a held "A#42" has to be written
// "A#2342", or it would be read back as "AB".
bool IsRegularNameByte(unsigned char c) { return c > 0x20 && c < 0x7F && c != '#' && !pdfengine::IsPdfDelimiter(c); }

std::size_t OddBytes(const std::string& name) {
    std::size_t odd = 0;
    for (unsigned char c : name)
        if (!IsRegularNameByte(c)) ++odd;
    return odd;
}

} // namespace

std::string PDBName::Encode(const std::string& name) {
    if (OddBytes(name) == 0) return name;
    std::string out;
    AppendEncoded(out, name);
    return out;
}

void PDBName::AppendEncoded(std::string& out, const std::string& name) {
    const std::size_t odd = OddBytes(name);
    if (odd == 0) {
        out += name;
        return;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    // Each irregular byte grows from one character to three, hence two extra for each: "A B" has
    // one and becomes the five characters "A#20B".
    out.reserve(out.size() + name.size() + 2 * odd);
    // The bytes must be taken as unsigned, since a negative char shifted by 4 would index outside
    // the digits.
    for (unsigned char c : name) {
        if (IsRegularNameByte(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        out.push_back('#');
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
}

void PDBName::WriteName(CArchive& archive, const std::string& name) {
    WriteText(archive, "/");
    if (OddBytes(name) == 0)
        WriteText(archive, name);
    else
        WriteText(archive, Encode(name));
}

void PDBName::WriteBody(CArchive& archive, bool) { WriteName(archive, m_name); }

PDBIndirectRef::~PDBIndirectRef() = default;

// A reference given as other counts by the numbers it points to, any other value by its own object
// number and generation, so a reference can be compared with the object itself. other must not be
// null.
int PDBIndirectRef::Compare(const PDBaseObj* other) const {
    int otherNum;
    int otherGen;
    if (other->GetType() == PDBTypeIndirectRef) {
        const auto* ref = static_cast<const PDBIndirectRef*>(other);
        otherNum = ref->m_objNum;
        otherGen = ref->m_generation;
    } else {
        otherNum = other->GetObjNum();
        otherGen = other->GetGeneration();
    }
    return ComparePDBNumbers(m_objNum, m_generation, otherNum, otherGen);
}

void PDBIndirectRef::WriteBody(CArchive& archive, bool leadingSpace) {
    WriteText(archive, pdfengine::Format(leadingSpace ? " %d %d R" : "%d %d R", m_objNum, m_generation));
}

PDBaseObj* PDBIndirectRef::Resolve(int revision) const {
    if (m_document == nullptr) return nullptr;
    return m_document->GetObject(m_objNum, m_generation, false, revision);
}
