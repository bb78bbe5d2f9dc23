// A rectangle of four doubles: origin (x, y), height and width.
//
// The PDF engine fills it from a rectangle array [x1 y1 x2 y2] (PDBArray::GetRect); whether the
// corners are normalised depends on the engine profile that read the document.
#ifndef COMMON_FOUNDATION_LVRECT_H
#define COMMON_FOUNDATION_LVRECT_H

class LVRect {
public:
    LVRect() = default;
    LVRect(double x, double y, double height, double width) : x(x), y(y), height(height), width(width) {}
    virtual ~LVRect();

    double x = 0.0;
    double y = 0.0;
    double height = 0.0;
    double width = 0.0;
};

#endif
