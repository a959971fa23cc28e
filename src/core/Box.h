#pragma once

// A box of integer cell indices; the end is exclusive.

#include "core/VAL.h"

struct Box {
    INT3 s, e;

    constexpr Box() = default;
    constexpr Box(const INT3& s_, const INT3& e_) : s(s_), e(e_) {}
    constexpr explicit Box(const INT3& e_) : e(e_) {}

    constexpr INT3 size() const { return e - s; }
    // number of cells held (0 when the box is empty on some axis)
    constexpr long long count() const
    {
        INT3 d = size();
        if (d.x <= 0 || d.y <= 0 || d.z <= 0) return 0;
        return static_cast<long long>(d.x) * d.y * d.z;
    }
    // all six values zero: the box of a region that misses the mesh
    constexpr bool is_null() const { return s == INT3() && e == INT3(); }
    constexpr bool contains(const INT3& c) const
    {
        return c.x >= s.x && c.y >= s.y && c.z >= s.z && c.x < e.x && c.y < e.y && c.z < e.z;
    }
    constexpr bool operator==(const Box& o) const { return s == o.s && e == o.e; }
    constexpr bool operator!=(const Box& o) const { return s != o.s || e != o.e; }
};
