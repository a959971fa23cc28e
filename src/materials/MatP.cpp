/*
 * Interpolates factor columns linearly onto a 1 K grid, the layout get looks factors up in, and
 * instantiates the three parameter forms.
 */
#include "materials/MatP.h"

namespace matp_detail {

bool resample_column(const std::vector<double>& T, const std::vector<double>& S, std::vector<double>& D)
{
    const std::size_t n = T.size();
    if (n < 2 || S.size() != n || !(T[0] >= 0.0)) return false;
    const double Tend = std::fmin(T[n - 1], 3000.0);
    const int last = kelvin_index(Tend);
    if (last < 0) return false;
    const std::size_t N = static_cast<std::size_t>(last) + 1;
    D.resize(N);
    // Extends the line through the first two points to 0 K: T = 100, 200 with S = 0.9, 0.8 gives
    // 1.0.
    D[0] = (S[0] * T[1] - T[0] * S[1]) / (T[1] - T[0]);
    // lower point (m, l), upper point (f, u)
    double m = 0.0, l = D[0], f = T[0], u = S[0];
    std::size_t i = 0;
    for (std::size_t k = 1; k < N; k++) {
        const double t = static_cast<double>(k);
        while (i < n && t >= f) {
            i++;
            // Past the last point the final segment stays in use, so t equal to T[n - 1] gives S[n
            // - 1].
            if (i == n) break;
            m = f;
            l = u;
            f = T[i];
            u = S[i];
        }
        D[k] = ((f - t) * l - (m - t) * u) / (f - m);
    }
    return true;
}

}  // namespace matp_detail

template class MatP<double, double>;
template class MatP<VAL2<double>, double>;
template class MatP<VAL3<double>, VAL3<double>>;
