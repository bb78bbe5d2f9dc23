// An owned copy of key bytes. Empty when built from no bytes or a length of 0.
#ifndef COMMON_FOUNDATION_LVKEY_H
#define COMMON_FOUNDATION_LVKEY_H

#include <cstdint>

class LVKey {
public:
    LVKey() = default;
    LVKey(const std::uint8_t* data, int length);
    LVKey(const LVKey& other);
    LVKey& operator=(const LVKey& other);
    virtual ~LVKey();

    const std::uint8_t* GetData() const { return m_data; }
    int GetLength() const { return m_length; }
    bool IsEmpty() const { return m_data == nullptr; }

private:
    void Assign(const std::uint8_t* data, int length);
    std::uint8_t* m_data = nullptr;
    int m_length = 0;
};

#endif
