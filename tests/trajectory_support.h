#pragma once

// The value of a trajectory at time t between its rows (each with its time t): the quadratic
// through the three rows nearest t (the first three or the last three at the ends).

#include <cstddef>
#include <vector>

template <typename Row, typename V>
V quadratic_at(const std::vector<Row>& rows, double t, V Row::*value)
{
    std::size_t i = 1;
    while (i + 2 < rows.size() && rows[i].t < t) i++;
    const Row &a = rows[i - 1], &b = rows[i], &c = rows[i + 1];
    const double la = (t - b.t) * (t - c.t) / ((a.t - b.t) * (a.t - c.t));
    const double lb = (t - a.t) * (t - c.t) / ((b.t - a.t) * (b.t - c.t));
    const double lc = (t - a.t) * (t - b.t) / ((c.t - a.t) * (c.t - b.t));
    return a.*value * la + b.*value * lb + c.*value * lc;
}
