#pragma once

// A value text together with the unit its numbers are written in, the process-wide text
// precision, and the zero test of doubles.
//
// TextWithUnit is read by TextToValue (text/TextToValue.h) and built by the value-to-text
// operations (text/ValueToText.h); this header brings in both.

#include <string>

// Number of significant digits of every floating-point number written as text; 6 at start.
// Set by the data-precision command and when a simulation file is loaded. A count outside 1 to
// MAX_TEXT_PRECISION is refused (false) and the precision stays as it was.
inline constexpr int MAX_TEXT_PRECISION = 17;
int GetTextPrecision();
bool SetTextPrecision(int digits);

// x within the program-wide tolerance of zero: -b < x < b with b = 1e-12 held in single
// precision (9.999999960041972e-13). False for NaN; IsNonZero is its exact negation.
bool IsZero(double x);
bool IsNonZero(double x);

struct TextWithUnit {
    std::string text;  // the value text
    std::string unit;  // unit of its numbers ("m"); empty: no prefix or unit is interpreted

    TextWithUnit() = default;
    TextWithUnit(std::string text_, std::string unit_) : text(std::move(text_)), unit(std::move(unit_)) {}

    // The text read as T (TextToValue).
    template <typename T>
    operator T() const;

    // Appends a value: a std::string unchanged, numbers with an SI prefix and the unit,
    // value records, rectangles, boxes and generators in their text forms.
    template <typename T>
    TextWithUnit& operator<<(const T& value);

    // One number with its SI prefix and the unit (plainly when the unit is empty).
    template <typename S>
    std::string scalar_to_text(S value) const;
};

#include "text/TextToValue.h"
#include "text/ValueToText.h"
