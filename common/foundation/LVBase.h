// Root of most in-house classes.
#ifndef COMMON_FOUNDATION_LVBASE_H
#define COMMON_FOUNDATION_LVBASE_H

class LVBase {
public:
    virtual ~LVBase();
    // Stands for an operation a subclass does not provide; raises LVException kErrNotImplemented [104].
    [[noreturn]] virtual void NotImplemented();
};

#endif
