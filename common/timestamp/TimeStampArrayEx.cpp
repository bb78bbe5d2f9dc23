#include "TimeStampArrayEx.h"

#include <memory>

TimeStampArrayEx::~TimeStampArrayEx() { Clear(); }

int TimeStampArrayEx::Add(const TimeStamp& stamp) {
    std::unique_ptr<TimeStamp> copy(stamp.NewInstance());
    if (copy == nullptr) return -1;
    copy->CopyFrom(stamp);
    m_items.push_back(copy.get());
    copy.release();
    return GetCount() - 1;
}

void TimeStampArrayEx::Assign(const TimeStampArrayEx& other) {
    if (&other == this) return;
    Clear();
    for (const TimeStamp* stamp : other.m_items)
        Add(*stamp);
}

void TimeStampArrayEx::Clear() {
    while (!m_items.empty()) {
        delete m_items.back();
        m_items.pop_back();
    }
}

TimeStamp* TimeStampArrayEx::Get(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return m_items[static_cast<std::size_t>(index)];
}
