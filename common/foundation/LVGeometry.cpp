/*
 * Holds the out-of-line destructors of the point, size and rectangle types.
 */
#include "LVPoint.h"
#include "LVRect.h"
#include "LVSize.h"

LVPoint::~LVPoint() = default;
LVSize::~LVSize() = default;
LVRect::~LVRect() = default;
