/*
 * Fills the owner and user password buffers through one bounded copy, shared by the record
 * constructor and both setters.
 */
#include "PDDocExPassword.h"

#include <algorithm>
#include <cstring>

namespace {
void Store(std::uint8_t* field, int& fieldLength, const void* bytes, int length, int available) {
    // Cleared whole first, so a shorter password keeps no tail of the previous one.
    std::memset(field, 0, PDDocExPassword::kCapacity);
    fieldLength = std::max(length, 0);
    // A record length of 40 copies 32 bytes but stays 40 in fieldLength.
    const int n = std::min({fieldLength, available, PDDocExPassword::kCapacity});
    if (bytes != nullptr && n > 0) std::memcpy(field, bytes, static_cast<std::size_t>(n));
}
} // namespace

PDDocExPassword::PDDocExPassword(const PDFPasswords* record) {
    if (record == nullptr) return;
    // The record's fields are 32 bytes: never read beyond them, whatever the length says.
    Store(m_owner, m_ownerLength, record->ownerPassword,
          static_cast<int>(std::min<std::uint32_t>(record->ownerPasswordLength, 0x7FFFFFFF)), 32);
    // Clamped before the cast: a length above the int range would otherwise turn negative and be
    // stored as 0.
    Store(m_user, m_userLength, record->userPassword,
          static_cast<int>(std::min<std::uint32_t>(record->userPasswordLength, 0x7FFFFFFF)), 32);
}

PDDocExPassword::~PDDocExPassword() = default;

void PDDocExPassword::SetOwnerPassword(const void* bytes, int length) {
    Store(m_owner, m_ownerLength, bytes, length, kCapacity);
}

void PDDocExPassword::SetUserPassword(const void* bytes, int length) {
    Store(m_user, m_userLength, bytes, length, kCapacity);
}
