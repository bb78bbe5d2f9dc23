/*
 * Anchors the root class and turns operations a subclass lacks into exceptions.
 */
#include "LVBase.h"

#include "LVException.h"
#include "LVResultCodes.h"

LVBase::~LVBase() = default;

void LVBase::NotImplemented() { ThrowLVException(lv::kErrNotImplemented); }
