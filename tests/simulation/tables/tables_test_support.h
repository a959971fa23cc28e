#pragma once

// Shared by the table tests.

#include <utility>
#include <vector>

#include "core/vector_lut.h"

// the items of a vector_lut as (id, item) in filling order
template <typename T>
std::vector<std::pair<int, T>> rows_of(const vector_lut<T>& table)
{
    std::vector<std::pair<int, T>> rows;
    for (int i = 0; i < table.size(); i++) rows.emplace_back(table.get_id_from_index(i).x, table[i]);
    return rows;
}
