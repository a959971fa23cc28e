#include "materials/SpecialFunctionTables.h"

#include <cmath>

namespace special_functions {

namespace {

// coth computed from e = exp(-2x), the form the tables are defined with
inline double coth(double x)
{
    const double e = std::exp(-2.0 * x);
    return (e + 1.0) / (1.0 - e);
}

// sizes the table to 2 * resolution + 1 samples (keeping existing ones); false when resolution < 1
bool prepare(Funcs_Special& table)
{
    if (table.resolution < 1) {
        table.values.assign(1, 0.0);
        return false;
    }
    const std::size_t count = 2 * static_cast<std::size_t>(table.resolution) + 1;
    if (table.values.size() != count) table.values.resize(count);
    return true;
}

// larger eigenvalue of the coupling matrix ((t11, t12), (t21, t22))
inline double coupling_eigenvalue(const DBL2& tau_ii, const DBL2& tau_ij)
{
    const double d = tau_ii.x - tau_ii.y;
    return 0.5 * (tau_ii.x + tau_ii.y + std::sqrt(d * d + 4.0 * tau_ij.x * tau_ij.y));
}

// accepted when 0 <= m <= m0 (a NaN is never accepted)
inline double accept(double m, double m0) { return (m >= 0.0 && m <= m0) ? m : m0; }

// susceptibility storage rule: below Tc as computed, above it only positive values not above the last
void store_chi(std::vector<double>& values, int resolution, int i, double chi)
{
    if (i <= resolution) values[i] = chi;
    else values[i] = (chi > 0.0 && chi <= values[i - 1]) ? chi : values[i - 1];
}

}  // namespace

// Near zero coth(x) - 1/x cancels (and is 0/0 at zero itself): there the series
// x/3 - x^3/45 + 2x^5/945 - x^7/4725 + 2x^9/93555 is exact to rounding below 0.1. L is odd and L' even, so negative arguments use
// their magnitude, which keeps exp(-2x) from overflowing for large negative x.
double langevin(double x)
{
    const double a = std::fabs(x);
    double value;
    if (a < 0.1) {
        const double a2 = a * a;
        value = a * (1.0 / 3.0 - a2 * (1.0 / 45.0 - a2 * (2.0 / 945.0 - a2 * (1.0 / 4725.0 - a2 * (2.0 / 93555.0)))));
    }
    else value = coth(a) - 1.0 / a;
    return x < 0.0 ? -value : value;
}

double langevin_prime(double x)
{
    const double a = std::fabs(x);
    if (a < 0.1) {
        const double a2 = a * a;
        return 1.0 / 3.0 - a2 * (1.0 / 15.0 - a2 * (2.0 / 189.0 - a2 * (1.0 / 675.0 - a2 * (2.0 / 10395.0))));
    }
    const double c = coth(a);
    return 1.0 - c * c + 1.0 / (a * a);
}

void make_me(Funcs_Special& table, double a, double Tc)
{
    if (!prepare(table)) return;
    std::vector<double>& values = table.values;
    const int res = table.resolution;
    values[0] = 1.0;
    double m0 = 1.0;
    for (int i = 1; i <= 2 * res; i++) {
        const double t = static_cast<double>(i) / res;
        const double k = 3.0 / t;
        const double field = a / (t * Tc);
        double m = m0;
        double F = langevin(k * m + field) - m;
        for (int step = 0; std::fabs(F) > 1e-9 && step < 100; step++) {
            const double dF = langevin_prime(k * m + field) * k - 1.0;
            m -= F / dF;
            F = langevin(k * m + field) - m;
        }
        m0 = accept(m, m0);
        values[i] = m0;
    }
}

void make_chi(Funcs_Special& table, const std::vector<double>& me, double mu, double Tc)
{
    if (table.resolution < 1) {
        table.values.assign(1, 0.0);
        return;
    }
    const int res = table.resolution;
    const std::size_t count = 2 * static_cast<std::size_t>(res) + 1;
    // an me table too short for this resolution leaves the table as it is
    if (me.size() < count) return;
    prepare(table);
    std::vector<double>& values = table.values;
    for (int i = 1; i <= 2 * res; i++) {
        const double t = static_cast<double>(i) / res;
        const double d = 3.0 / t;
        const double e = d * me[i];
        const double f = mu * muB_kB / (t * Tc);
        const double Lp = langevin_prime(e);
        store_chi(values, res, i, Lp * f / (1.0 - Lp * d));
    }
    values[0] = values[1];
}

void make_me_coupled(Funcs_Special& table, int s, const DBL2& tau_ii, const DBL2& tau_ij, const DBL2& f, double Tc)
{
    if (!prepare(table)) return;
    std::vector<double>& values = table.values;
    const int res = table.resolution;
    const double lambda = coupling_eigenvalue(tau_ii, tau_ij);
    values[0] = 1.0;
    double m10 = 1.0, m20 = 1.0;
    for (int i = 1; i <= 2 * res; i++) {
        const double t = static_cast<double>(i) / res;
        const double k = 3.0 / (t * lambda);
        const double h1 = lambda * f.x / (t * Tc), h2 = lambda * f.y / (t * Tc);
        double m1 = m10, m2 = m20;
        auto fields = [&](double& B1, double& B2) {
            B1 = k * (tau_ii.x * m1 + tau_ij.x * m2) + h1;
            B2 = k * (tau_ij.y * m1 + tau_ii.y * m2) + h2;
        };
        double B1, B2;
        fields(B1, B2);
        double F1 = langevin(B1) - m1, F2 = langevin(B2) - m2;
        for (int step = 0; (std::fabs(F1) > 1e-9 || std::fabs(F2) > 1e-9) && step < 2; step++) {
            const double L1 = langevin_prime(B1), L2 = langevin_prime(B2);
            const double J11 = L1 * k * tau_ii.x - 1.0, J12 = L1 * k * tau_ij.x;
            const double J21 = L2 * k * tau_ij.y, J22 = L2 * k * tau_ii.y - 1.0;
            const double D = J11 * J22 - J12 * J21;
            const double d1 = (J22 * F1 - J12 * F2) / D;
            const double d2 = (J11 * F2 - J21 * F1) / D;
            m1 -= d1;
            m2 -= d2;
            fields(B1, B2);
            F1 = langevin(B1) - m1;
            F2 = langevin(B2) - m2;
        }
        m10 = accept(m1, m10);
        m20 = accept(m2, m20);
        values[i] = (s == 2) ? m20 : m10;
    }
}

void make_chi_coupled(Funcs_Special& table, int s, const std::vector<double>& me1, const std::vector<double>& me2,
                      const DBL2& tau_ii, const DBL2& tau_ij, const DBL2& mu, double Tc)
{
    if (table.resolution < 1) {
        table.values.assign(1, 0.0);
        return;
    }
    const int res = table.resolution;
    const std::size_t count = 2 * static_cast<std::size_t>(res) + 1;
    if (me1.size() < count || me2.size() < count) return;
    prepare(table);
    std::vector<double>& values = table.values;
    const double lambda = coupling_eigenvalue(tau_ii, tau_ij);
    for (int i = 1; i <= 2 * res; i++) {
        const double t = static_cast<double>(i) / res;
        const double k = 3.0 / (t * lambda);
        // both inputs are read before sample i is written (they may be this table's samples)
        const double m1 = me1[i], m2 = me2[i];
        const double B1 = k * (tau_ii.x * m1 + tau_ij.x * m2);
        const double B2 = k * (tau_ij.y * m1 + tau_ii.y * m2);
        const double a1 = langevin_prime(B1), a2 = langevin_prime(B2);
        const double f1 = lambda * mu.x * muB_kB / (t * Tc), f2 = lambda * mu.y * muB_kB / (t * Tc);
        const double D = (1.0 - k * tau_ii.x * a1) * (1.0 - k * tau_ii.y * a2) - k * k * tau_ij.x * tau_ij.y * a1 * a2;
        const double chi = (s == 2) ? ((1.0 - k * tau_ii.x * a1) * a2 * f2 + k * tau_ij.y * f1 * a1 * a2) / D
                                    : ((1.0 - k * tau_ii.y * a2) * a1 * f1 + k * tau_ij.x * f2 * a1 * a2) / D;
        store_chi(values, res, i, chi);
    }
    values[0] = values[1];
}

void make_alpha(Funcs_Special& table)
{
    if (!prepare(table)) return;
    const int res = table.resolution;
    for (int i = 0; i <= 2 * res; i++) {
        const double x = static_cast<double>(i) / res;
        table.values[i] = (x < 1.0) ? 1.0 - x * 0.3333333333333333 : x * 0.6666666666666666;
    }
}

namespace {

// The damping shape below t = 1, 1 - (lambda / (3 d)) x: where d = 0 the limit exists only while
// the numerator lambda x is 0 (the value 1 then); false where it has none.
inline bool damping_below_tc(double lambda, double d, double x, double& sample)
{
    if (lambda * x == 0.0) {
        sample = 1.0;
        return true;
    }
    if (d == 0.0) return false;
    sample = 1.0 - (0.3333333333333333 / d) * x * lambda;
    return true;
}

// Fills the samples computed by sample(i, x, value) below x = 1 and 2x/3 from x = 1; when a sample
// has no value the table is left as it was and false is returned.
template <typename Sample>
bool fill_damping(Funcs_Special& table, const Sample& sample)
{
    if (table.resolution < 1) {
        table.values.assign(1, 0.0);
        return true;
    }
    const int res = table.resolution;
    std::vector<double> values(2 * static_cast<std::size_t>(res) + 1);
    for (int i = 0; i <= 2 * res; i++) {
        const double x = static_cast<double>(i) / res;
        if (x >= 1.0) values[i] = x * 0.6666666666666666;
        else if (!sample(i, x, values[i])) return false;
    }
    table.values.assign(values.begin(), values.end());
    return true;
}

}  // namespace

bool make_alpha(Funcs_Special& table, const DBL2& p, const DBL2& q)
{
    const double lambda = ((p.x + p.y) + std::sqrt((p.x - p.y) * (p.x - p.y) + 4.0 * q.x * q.y)) / 2.0;
    const double d = p.x + q.x;
    return fill_damping(table, [&](int, double x, double& value) { return damping_below_tc(lambda, d, x, value); });
}

namespace {

// The damping shape of one sub-lattice: own = its me samples, other = those of the other
// sub-lattice, t_own and t_cross its intra- and inter-lattice couplings
bool make_alpha_coupled(Funcs_Special& table, const std::vector<double>& own, const std::vector<double>& other,
                        double t_own, double t_cross, double lambda)
{
    return fill_damping(table, [&](int i, double x, double& value) {
        // a sample missing from the me tables is taken at its 0 K value, 1
        const double m_own = i < (int)own.size() ? own[i] : 1.0;
        const double m_other = i < (int)other.size() ? other[i] : 1.0;
        if (m_own == 0.0) {
            value = 1.0;
            return true;
        }
        return damping_below_tc(lambda, t_own + t_cross * m_other / m_own, x, value);
    });
}

}  // namespace

bool make_alpha1_coupled(Funcs_Special& table, const std::vector<double>& me1, const std::vector<double>& me2,
                         const DBL2& tau_ii, const DBL2& tau_ij)
{
    return make_alpha_coupled(table, me1, me2, tau_ii.x, tau_ij.x, coupling_eigenvalue(tau_ii, tau_ij));
}

bool make_alpha2_coupled(Funcs_Special& table, const std::vector<double>& me1, const std::vector<double>& me2,
                         const DBL2& tau_ii, const DBL2& tau_ij)
{
    return make_alpha_coupled(table, me2, me1, tau_ii.y, tau_ij.y, coupling_eigenvalue(tau_ii, tau_ij));
}

bool coupled_damping_defined(const DBL2& tau_ii, const DBL2& tau_ij)
{
    const bool lone1 = tau_ii.x == 0.0 && tau_ij.x == 0.0, lone2 = tau_ii.y == 0.0 && tau_ij.y == 0.0;
    return !(lone1 || lone2) || coupling_eigenvalue(tau_ii, tau_ij) == 0.0;
}

void build_special_function(Funcs_Special& table, int code)
{
    const DBL2 half(0.5, 0.5);
    switch (code) {
    case 52: make_me(table, 0.0, 1.0); break;
    case 53:
        make_me(table, 0.0, 1.0);
        make_chi(table, std::vector<double>(table.values), 1.0, 1.0);
        break;
    case 54: make_me_coupled(table, 1, half, half, DBL2(), 1.0); break;
    case 55: make_me_coupled(table, 2, half, half, DBL2(), 1.0); break;
    case 56:
    case 57: {
        const int s = code == 56 ? 1 : 2;
        make_me_coupled(table, s, half, half, DBL2(), 1.0);
        const std::vector<double> me(table.values);
        make_chi_coupled(table, s, me, me, half, half, DBL2(1.0, 1.0), 1.0);
        break;
    }
    case 58:
    case 59: make_alpha(table); break;
    default: table.values.assign(1, 0.0); break;
    }
}

std::shared_ptr<Funcs_Special> make_special_function(int code, double start, int resolution)
{
    auto table = std::make_shared<Funcs_Special>();
    table->start = start;
    table->resolution = resolution;
    build_special_function(*table, code);
    return table;
}

}  // namespace special_functions
