// Small routines the seal appearance rests on: 16.16 fixed-point matrices and rectangles in the
// host's number form, reading a form's /Matrix and /BBox, giving a stream the entries of a form
// XObject, and making a form stream from lines of content text.
//
// Use: every routine works on host Cos objects of the document being signed and calls the host's
// arithmetic (AcroSupport 12, 13, 16, 19, 111), so results round exactly as the host's do. A matrix
// X "followed by" Y is the PDF product X x Y: a point is moved by X first. Host errors travel to the
// caller's protected section, except in ReadFormBBox, which answers zeros after one.
#ifndef LVDIGSIG_IMPRINTMATRIX_H
#define LVDIGSIG_IMPRINTMATRIX_H

#include "HostAbi.h"

#include <cstdint>
#include <string>
#include <vector>

// A 16.16 value of a whole number (exact, no host call).
inline constexpr host::Fixed FixedFromInt(int v) { return static_cast<host::Fixed>(v * 65536); }

// The host's fixed value of a double (AcroSupport 111).
host::Fixed FixedFromDouble(double value);
// The host's fixed product and quotient (AcroSupport 12, 13).
host::Fixed FixedMul(host::Fixed a, host::Fixed b);
host::Fixed FixedDiv(host::Fixed a, host::Fixed b);
// The host's text of a fixed value with at most four decimals (AcroSupport 14).
std::string FixedText(host::Fixed value);

void SetFixedMatrix(host::FixedMatrix& m, host::Fixed a, host::Fixed b, host::Fixed c, host::Fixed d, host::Fixed h,
                    host::Fixed v);
host::FixedMatrix IdentityMatrix();
// The matrix followed by a move: h + dx, v + dy.
void TranslateFixedMatrix(host::FixedMatrix& m, host::Fixed dx, host::Fixed dy);
// The matrix followed by the quarter turn of (degrees + 3600) mod 360: 90 [0 -1 1 0 0 0],
// 180 [-1 0 0 -1 0 0], 270 [0 1 -1 0 0 0]; 0 and every other angle leave it unchanged.
void RotateFixedMatrix(host::FixedMatrix& m, std::int16_t degrees);
// `first` followed by `then` (AcroSupport 16).
host::FixedMatrix ConcatFixedMatrix(const host::FixedMatrix& first, const host::FixedMatrix& then);
// Stored as left, top, right, bottom.
void SetFixedRect(host::FixedRect& r, host::Fixed left, host::Fixed bottom, host::Fixed right, host::Fixed top);

// The identity, or the six numbers of the array under `key`.
void ReadFormMatrix(host::CosObj dict, const char* key, host::FixedMatrix& out);
// Zeros, or elements 0..3 of the array under `key` as left, bottom, right, top; a host error
// leaves zeros.
void ReadFormBBox(host::CosObj dict, const char* key, host::FixedRect& out);

// Gives the stream /Type /XObject, /Subtype /Form, /FormType 1; with `rect` rewrites the four
// elements of its /BBox; with `matrix` sets /Matrix to the existing one followed by it (or to it);
// without one writes [1 0 0 1 0 0] only where no /Matrix exists. A null object is left alone.
// The document is the one the form lives in (new values are made there).
void NormalizeFormXObject(host::CosDoc doc, host::CosObj form, const host::FixedMatrix* matrix,
                          const host::FixedRect* rect);

// A new indirect stream of the lines (taken up to the first empty one), each followed by a
// carriage return (a line feed with `lineFeed`) when `lineEnds`; flate only when `compress` and
// longer than 300 bytes. /BBox is the rectangle (fixed numbers) or [0 0 100 100]; /Resources a new
// << /ProcSet [/PDF] >>, also handed out through `resources`.
host::CosObj NewFormStreamFromLines(host::CosDoc doc, const std::vector<std::string>& lines,
                                    const host::FixedRect* rect, host::CosObj* resources, bool lineEnds, bool compress,
                                    bool lineFeed);

#endif
