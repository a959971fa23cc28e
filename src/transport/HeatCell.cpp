#include "transport/HeatCell.h"

namespace heat_cell {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
[[gnu::target_clones("avx2", "default")]]
#endif
void interior_row_widest(const double* __restrict T, double* __restrict out, int first, int last, int sy, int sz, const DBL3& c,
                         double a)
{
    interior_row(T, out, first, last, sy, sz, c, a);
}

}  // namespace heat_cell
