// An integer point of the seal and the page.
#ifndef COMMON_FOUNDATION_LVPOINT_H
#define COMMON_FOUNDATION_LVPOINT_H

#include "LVBase.h"

class LVPoint : public LVBase {
public:
    LVPoint() = default;
    LVPoint(int x, int y) : x(x), y(y) {}
    ~LVPoint() override;

    int x = 0;
    int y = 0;
};

#endif
