/*
 * Wraps the header's inline row loops in out-of-line functions marked for wide vectors, so the
 * arithmetic stays defined in one place and the call costs once per row, not per cell.
 */
#include "transport/HeatCell.h"

#include "core/WidestVector.h"

namespace heat_cell {

TAVIK_WIDEST
void interior_row_widest(const double* __restrict T, double* __restrict out, int first, int last, int sy, int sz, const DBL3& c,
                         double a)
{
    interior_row(T, out, first, last, sy, sz, c, a);
}

TAVIK_WIDEST
void ftcs_update_row_widest(double* __restrict T, const double* __restrict rhs, int n, double dT)
{
    ftcs_update_row(T, rhs, n, dT);
}

TAVIK_WIDEST
bool all_interior_widest(const int* flags, int first, int last)
{
    return all_interior(flags, first, last);
}

}  // namespace heat_cell
