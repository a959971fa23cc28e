// The spin-torque models of LeastSquaresFitter. A torque T is fitted one projection at a time:
// the projection on a vector v of every cell is a point (c, v.T) whose x is the cell's entry
// index c, and the models read the squared lengths and dot products of the vectors at that entry
// from basis lists. Values found by earlier stages are held fixed in later ones.
//
// Zhang-Li torque T = k a (u - beta w), u = (J.grad) m, w = m x u, P = a (1 + beta^2):
//   u.T = k a |u|^2, w.T = -k a beta |w|^2 (u and w are orthogonal).
// Spin-orbit torque T = k s (r + f q), q = m x p, r = m x q: r.T = k s |r|^2, q.T = k s f |q|^2.

#include "dataproc/LeastSquaresFitter.h"

double LeastSquaresFitter::single(double x, const std::vector<double>& p) const { return kappa * st_c * p[0] * at(st_b0, x); }
double LeastSquaresFitter::single_d0(double x, const std::vector<double>&) const { return kappa * st_c * at(st_b0, x); }

double LeastSquaresFitter::joint12(double x, const std::vector<double>& p) const
{
    return kappa * (st_c * p[0] * at(st_b0, x) + p[1] * (at(st_b1, x) + p[2] * at(st_b2, x)));
}
double LeastSquaresFitter::joint12_d0(double x, const std::vector<double>&) const { return kappa * st_c * at(st_b0, x); }
double LeastSquaresFitter::joint12_d1(double x, const std::vector<double>& p) const
{
    return kappa * (at(st_b1, x) + p[2] * at(st_b2, x));
}
double LeastSquaresFitter::joint12_d2(double x, const std::vector<double>& p) const { return kappa * p[1] * at(st_b2, x); }

double LeastSquaresFitter::joint34(double x, const std::vector<double>& p) const
{
    return kappa * (st_a * (at(st_b1, x) - st_beta * at(st_b2, x)) + st_c * p[0] * at(st_b0, x));
}
double LeastSquaresFitter::joint34_d0(double x, const std::vector<double>&) const { return kappa * st_c * at(st_b0, x); }

void LeastSquaresFitter::start_values(const std::vector<DBL2>&, std::vector<double>& p, int) const
{
    for (size_t j = 0; j < p.size() && j < st_start.size(); j++) p[j] = st_start[j];
}

bool LeastSquaresFitter::stage(const std::vector<DBL2>& points, const FitModelSet& models, std::vector<double> start, double c,
                               const std::vector<double>* b0, const std::vector<double>* b1, const std::vector<double>* b2,
                               std::vector<double>& value, std::vector<double>& error, int& iterations)
{
    // every basis list must cover the entries the points name
    for (const std::vector<double>* list : {b0, b1, b2})
        if (list && list->size() < points.size()) {
            outcome = FitOutcome::too_few_points;
            return false;
        }
    st_c = c;
    st_b0 = b0;
    st_b1 = b1;
    st_b2 = b2;
    st_start = std::move(start);
    value.assign(st_start.size(), 0.0);
    error.assign(st_start.size(), 0.0);
    iterations = FitNonLinear(points, value, error, models, &LeastSquaresFitter::start_values, -1);
    return last_fit_succeeded();
}

namespace {

bool entries_are_indexes(const std::vector<DBL2>& points)
{
    for (size_t c = 0; c < points.size(); c++)
        if (points[c].x != static_cast<double>(c)) return false;
    return true;
}

}  // namespace

int LeastSquaresFitter::FitSTT(const std::vector<DBL2>& uT, const std::vector<DBL2>& wT, const std::vector<double>& u2,
                               const std::vector<double>& w2, std::vector<double>& params, std::vector<double>& errors, double* rsq)
{
    if (uT.size() != wT.size() || !entries_are_indexes(uT) || !entries_are_indexes(wT)) {
        outcome = FitOutcome::too_few_points;
        return 0;
    }
    const FitModelSet models = {&LeastSquaresFitter::single, &LeastSquaresFitter::single_d0};
    std::vector<double> a, a_err, beta, beta_err;
    int iterations = 0;
    if (!stage(uT, models, {0.4}, 1.0, &u2, nullptr, nullptr, a, a_err, iterations)) return 0;
    if (!stage(wT, models, {0.04}, -a[0], &w2, nullptr, nullptr, beta, beta_err, iterations)) return 0;

    const double b2 = beta[0] * beta[0];
    params = {a[0] * (1 + b2), beta[0]};
    errors = {(1 + b2) * a_err[0], beta_err[0]};
    if (rsq) {
        const size_t K = uT.size();
        std::vector<double> measured(K), modelled(K);
        for (size_t c = 0; c < K; c++) {
            measured[c] = uT[c].y + wT[c].y;
            modelled[c] = kappa * a[0] * (u2[c] - beta[0] * w2[c]);
        }
        *rsq = Rsq(measured, modelled, static_cast<int>(K));
    }
    return iterations;
}

int LeastSquaresFitter::FitSOT(const std::vector<DBL2>& rT, const std::vector<DBL2>& qT, const std::vector<double>& r2,
                               const std::vector<double>& q2, std::vector<double>& params, std::vector<double>& errors, double* rsq)
{
    if (rT.size() != qT.size() || !entries_are_indexes(rT) || !entries_are_indexes(qT)) {
        outcome = FitOutcome::too_few_points;
        return 0;
    }
    const FitModelSet models = {&LeastSquaresFitter::single, &LeastSquaresFitter::single_d0};
    std::vector<double> s, s_err, f, f_err;
    int iterations = 0;
    if (!stage(rT, models, {0.1}, 1.0, &r2, nullptr, nullptr, s, s_err, iterations)) return 0;
    if (!stage(qT, models, {0.1}, s[0], &q2, nullptr, nullptr, f, f_err, iterations)) return 0;

    params = {s[0], f[0]};
    errors = {s_err[0], f_err[0]};
    if (rsq) {
        const size_t K = rT.size();
        std::vector<double> measured(K), modelled(K);
        for (size_t c = 0; c < K; c++) {
            measured[c] = rT[c].y + qT[c].y;
            modelled[c] = kappa * s[0] * (r2[c] + f[0] * q2[c]);
        }
        *rsq = Rsq(measured, modelled, static_cast<int>(K));
    }
    return iterations;
}

int LeastSquaresFitter::FitSOTSTT(const std::vector<DBL2>& uT, const std::vector<DBL2>& wT, const std::vector<DBL2>& rT,
                                  const std::vector<DBL2>& qT, const SOTSTTBasis& B, std::vector<double>& params,
                                  std::vector<double>& errors, double* rsq)
{
    const size_t K = uT.size();
    for (const std::vector<DBL2>* list : {&uT, &wT, &rT, &qT})
        if (list->size() != K || !entries_are_indexes(*list)) {
            outcome = FitOutcome::too_few_points;
            return 0;
        }
    const FitModelSet first = {&LeastSquaresFitter::joint12, &LeastSquaresFitter::joint12_d0, &LeastSquaresFitter::joint12_d1,
                               &LeastSquaresFitter::joint12_d2};
    const FitModelSet second = {&LeastSquaresFitter::joint34, &LeastSquaresFitter::joint34_d0};
    std::vector<double> v1, e1, v2, e2, v3, e3, v4, e4;
    int iterations = 0;
    // a with the spin-orbit part (s, f) free, then beta the same way
    if (!stage(uT, first, {0.4, 0.1, 0.1}, 1.0, &B.u2, &B.ru, &B.qu, v1, e1, iterations)) return 0;
    const double a = v1[0];
    if (!stage(wT, first, {0.04, 0.1, 0.1}, -a, &B.w2, &B.rw, &B.qw, v2, e2, iterations)) return 0;
    const double beta = v2[0];
    // s and f again from their own projections, with a and beta fixed
    st_a = a;
    st_beta = beta;
    if (!stage(rT, second, {0.1}, 1.0, &B.r2, &B.ru, &B.rw, v3, e3, iterations)) return 0;
    const double s = v3[0];
    if (!stage(qT, second, {0.1}, s, &B.q2, &B.qu, &B.qw, v4, e4, iterations)) return 0;
    const double f = v4[0];

    const double b2 = beta * beta;
    params = {a * (1 + b2), beta, s, f};
    errors = {(1 + b2) * e1[0], e2[0], e3[0], e4[0]};
    if (rsq) {
        std::vector<double> measured(K), modelled(K);
        for (size_t c = 0; c < K; c++) {
            measured[c] = uT[c].y + wT[c].y + rT[c].y + qT[c].y;
            modelled[c] = kappa * (a * B.u2[c] + s * (B.ru[c] + f * B.qu[c]))           // on u
                          + kappa * (-a * beta * B.w2[c] + s * (B.rw[c] + f * B.qw[c]))  // on w
                          + kappa * (a * (B.ru[c] - beta * B.rw[c]) + s * B.r2[c])       // on r
                          + kappa * (a * (B.qu[c] - beta * B.qw[c]) + s * f * B.q2[c]);  // on q
        }
        *rsq = Rsq(measured, modelled, static_cast<int>(K));
    }
    return iterations;
}
