#include "meshes/AdjustCellsize.h"

#include <cmath>

void AdjustCellsizeToRect(const Rect& rect, DBL3& h, SZ3& n, bool clamp, bool min_two)
{
    if (h.x * h.y * h.z == 0.0) h = DBL3(5e-9, 5e-9, 5e-9);
    const DBL3 length = rect.size();
    const double lengths[3] = {length.x, length.y, length.z};
    const double hs[3] = {h.x, h.y, h.z};
    const size_t limits[3] = {2048, 2048, 512};
    size_t counts[3];
    for (int a = 0; a < 3; a++) {
        // a count beyond what an unsigned count holds is taken as the largest one; the cell
        // arrays refuse such grids when they are sized
        double ratio = std::round(lengths[a] / hs[a]);
        size_t c = (ratio >= 1.8e19 || !std::isfinite(ratio)) ? (size_t)-1 : (ratio > 0.0 ? (size_t)ratio : 0);
        if (clamp && c > limits[a]) c = limits[a];
        if (c == 0) c = 1;
        if (min_two && c < 2) c = 2;
        counts[a] = c;
    }
    n = SZ3(counts[0], counts[1], counts[2]);
    h = DBL3(lengths[0] / (double)counts[0], lengths[1] / (double)counts[1], lengths[2] / (double)counts[2]);
}
