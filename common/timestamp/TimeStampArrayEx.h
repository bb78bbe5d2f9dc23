// An owning list of time stamps. Elements enter only as fresh copies (Add: NewInstance, then
// CopyFrom), so what the list holds never carries a verification result, an extended-by index or
// a verify reference: callers that need them copy them afterwards. Indexes are positions.
#ifndef COMMON_TIMESTAMP_TIMESTAMPARRAYEX_H
#define COMMON_TIMESTAMP_TIMESTAMPARRAYEX_H

#include "TimeStamp.h"

#include <vector>

class TimeStampArrayEx {
public:
    TimeStampArrayEx() = default;
    TimeStampArrayEx(const TimeStampArrayEx&) = delete;
    TimeStampArrayEx& operator=(const TimeStampArrayEx&) = delete;
    ~TimeStampArrayEx();

    // Appends a copy of `stamp`; answers its index, or -1 for a class that is never listed
    // (NewInstance gives null: the legacy record, VESKOTimeStamp).
    int Add(const TimeStamp& stamp);
    // Clear, then a copy of every element of `other` in order.
    void Assign(const TimeStampArrayEx& other);
    // Deletes the elements, last first.
    void Clear();
    // The element at `index`; null outside the list.
    TimeStamp* Get(int index) const;
    int GetCount() const { return static_cast<int>(m_items.size()); }

private:
    std::vector<TimeStamp*> m_items;
};

#endif
