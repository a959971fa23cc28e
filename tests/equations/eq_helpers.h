#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "equations/TEquation.h"

using Eq1 = TEquation<double>;
using Eq4 = TEquation<double, double, double, double>;

// compiles text in the one variable x (with optional user constants) and evaluates it at x
inline double eval_x(const std::string& text, double x, const TEquationBase::UserConstants& consts = {})
{
    Eq1 eq({"x"});
    EXPECT_TRUE(eq.make_from_string(text, consts)) << "does not compile: " << text;
    return eq.evaluate(x);
}

inline bool compiles_x(const std::string& text, const TEquationBase::UserConstants& consts = {})
{
    Eq1 eq({"x"});
    return eq.make_from_string(text, consts);
}

// equal as bits, NaN equal to NaN
inline bool same_value(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}
