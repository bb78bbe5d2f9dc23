/*
 * Owns a deep copy of key bytes; construction, assignment and destruction all go through Assign.
 */
#include "LVKey.h"

#include <cstring>
#include <openssl/crypto.h>

LVKey::LVKey(const std::uint8_t* data, int length) { Assign(data, length); }
LVKey::LVKey(const LVKey& other) { Assign(other.m_data, other.m_length); }

LVKey& LVKey::operator=(const LVKey& other) {
    if (this != &other) Assign(other.m_data, other.m_length);
    return *this;
}

LVKey::~LVKey() { Assign(nullptr, 0); }

void LVKey::Assign(const std::uint8_t* data, int length) {
    // The new copy is made before the old bytes go, so a failed allocation leaves the key
    // unchanged.
    std::uint8_t* fresh = nullptr;
    if (data != nullptr && length > 0) {
        fresh = new std::uint8_t[length];
        std::memcpy(fresh, data, static_cast<std::size_t>(length));
    }
    if (m_data != nullptr) {
        // OPENSSL_cleanse is not optimised away, unlike a plain memset before delete.
        OPENSSL_cleanse(m_data, static_cast<std::size_t>(m_length));
        delete[] m_data;
    }
    m_data = fresh;
    m_length = fresh ? length : 0;
}
