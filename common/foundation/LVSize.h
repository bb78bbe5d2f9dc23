// A size of two doubles. The owner sets both fields; they start at 0.
#ifndef COMMON_FOUNDATION_LVSIZE_H
#define COMMON_FOUNDATION_LVSIZE_H

class LVSize {
public:
    LVSize() = default;
    virtual ~LVSize();

    double width = 0.0;
    double height = 0.0;
};

#endif
