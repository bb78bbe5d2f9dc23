// Numbers: PDBInt (a 64-bit value with a sign flag that only chooses the written form) and PDBReal
// (kept as two decimal texts, the integer part and the fraction, never as a double, so that a value
// read from a file is written back exactly as it was read).
#ifndef COMMON_PDF_PDBNUMBER_H
#define COMMON_PDF_PDBNUMBER_H

#include "PDBaseObj.h"

#include <cstdint>
#include <string>

class PDBNumber : public PDBaseObjCore {
public:
    explicit PDBNumber(PDDocExBase* document) : PDBaseObjCore(document) {}
    ~PDBNumber() override;

    PDBNumber* Clone() const override = 0;
    // Integers answer their low 32 bits; reals the integer part (an integer part that does not fit
    // an int raises "A overflow occured." / "An underflow occured."). Other kinds: "Bad number".
    virtual int GetInt() const;
    virtual double GetReal() const;
};

class PDBInt : public PDBNumber {
public:
    PDBInt(PDDocExBase* document, std::uint64_t value, bool isSigned = true)
        : PDBNumber(document), m_value(value), m_signed(isSigned) {}
    ~PDBInt() override;

    PDBInt* Clone() const override;
    PDBObjectType GetType() const override { return PDBTypeInt; }
    void WriteBody(CArchive& archive, bool leadingSpace) override;
    int GetInt() const override { return GetValue(); }
    double GetReal() const override { return static_cast<double>(GetValue()); }

    // Low 32 bits as int.
    int GetValue() const { return static_cast<int>(static_cast<std::uint32_t>(m_value)); }
    // The whole value (file offsets, Prev entries).
    std::int64_t GetValue64() const { return static_cast<std::int64_t>(m_value); }
    std::uint64_t GetRawValue() const { return m_value; }
    bool IsSigned() const { return m_signed; }
    void SetValue(int value);
    void SetValue64(std::int64_t value);

private:
    std::uint64_t m_value;
    bool m_signed;
};

class PDBReal : public PDBNumber {
public:
    // Empty texts; readers fill them with SetParts.
    explicit PDBReal(PDDocExBase* document) : PDBNumber(document) {}
    // 0 gives "0" and "0"; other values are formatted with six decimals ("1.500000").
    PDBReal(PDDocExBase* document, double value);
    ~PDBReal() override;

    PDBReal* Clone() const override;
    PDBObjectType GetType() const override { return PDBTypeReal; }
    void WriteBody(CArchive& archive, bool leadingSpace) override;
    int GetInt() const override;
    // "too long double" when the texts with their point exceed 308 characters.
    double GetReal() const override;

    void SetParts(const std::string& integerText, const std::string& fractionText);
    const std::string& GetIntegerText() const { return m_integer; }
    const std::string& GetFractionText() const { return m_fraction; }

private:
    std::string m_integer;
    std::string m_fraction;
};

#endif
