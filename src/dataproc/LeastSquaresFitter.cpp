/*
 * Runs a non-linear least-squares fit through GSL's trust-region solver and derives a standard
 * error for each parameter. The solver calls back into residuals and jacobian, which read one
 * FitProblem through a void pointer and evaluate the fitter's member functions in OpenMP loops.
 * Once the iteration ends, the Jacobian is filled again at the final parameters, scaled to unit
 * columns and turned into a covariance matrix. That second stage, not the solver's status, decides
 * the outcome, which fit_error_code translates for callers. Uncertainties are assigned last, so a
 * failed fit leaves the old ones in place.
 */
#include "dataproc/LeastSquaresFitter.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "core/CellThreads.h"
#include "core/ErrorRecord.h"

namespace {

// Columns of the unit-scaled Jacobian whose pivot falls below this fraction of the largest one
// count as dependent on the others: the parameters they belong to are not determined.
constexpr double RANK_TOLERANCE = 1e-10;

// GSL's default handler aborts the process on an error; every GSL call here checks its status.
void gsl_errors_returned()
{
    // The GSL handler is process-wide, so this also affects GSL calls made elsewhere. The once
    // flag keeps fits started on several threads from setting it at the same time.
    static std::once_flag once;
    std::call_once(once, [] { gsl_set_error_handler_off(); });
}

// These deleters free the GSL objects on every early return of a fit; unique_ptr does not call
// them for a null pointer, so a failed allocation needs no special case.
struct GslMatrix {
    void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
};
struct GslWorkspace {
    void operator()(gsl_multifit_nlinear_workspace* w) const { gsl_multifit_nlinear_free(w); }
};
using MatrixPtr = std::unique_ptr<gsl_matrix, GslMatrix>;
using WorkspacePtr = std::unique_ptr<gsl_multifit_nlinear_workspace, GslWorkspace>;

// What the GSL callbacks evaluate: the fitter's model set over the first N points.
struct FitProblem {
    // Borrowed pointers: the fitter, points and model set must outlive the workspace that calls
    // back with them.
    const LeastSquaresFitter* fitter;
    const std::vector<DBL2>* points;
    const FitModelSet* models;
    int N, P;
};

std::vector<double> to_list(const gsl_vector* x)
{
    std::vector<double> p(x->size);
    for (size_t j = 0; j < x->size; j++) p[j] = gsl_vector_get(x, j);
    return p;
}

// f_i = f(x_i; p) - y_i
int residuals(const gsl_vector* x, void* data, gsl_vector* f)
{
    const FitProblem& pr = *static_cast<const FitProblem*>(data);
    // Copied once before the loop, because the models take a std::vector; the threads then only
    // read it.
    const std::vector<double> p = to_list(x);
    const LeastSquaresFitter* fitter = pr.fitter;
    const FitFunction model = (*pr.models)[0];
    const std::vector<DBL2>& pts = *pr.points;
    const int N = pr.N;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    // Model minus measurement, so the Jacobian is the plain model derivative with no sign change.
    // Each thread writes its own elements of f.
    for (int i = 0; i < N; i++) gsl_vector_set(f, i, (fitter->*model)(pts[i].x, p) - pts[i].y);
    return GSL_SUCCESS;
}

// J_ij = df/dp_j at (x_i; p)
void fill_jacobian(const FitProblem& pr, const std::vector<double>& p, gsl_matrix* J)
{
    const LeastSquaresFitter* fitter = pr.fitter;
    const FitModelSet& models = *pr.models;
    const std::vector<DBL2>& pts = *pr.points;
    const int N = pr.N, P = pr.P;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    // Entry 0 of the set is the model itself, so the derivative for parameter j sits at j + 1.
    for (int i = 0; i < N; i++)
        for (int j = 0; j < P; j++) gsl_matrix_set(J, i, j, (fitter->*models[j + 1])(pts[i].x, p));
}

int jacobian(const gsl_vector* x, void* data, gsl_matrix* J)
{
    fill_jacobian(*static_cast<const FitProblem*>(data), to_list(x), J);
    return GSL_SUCCESS;
}

bool all_finite(const std::vector<double>& v)
{
    for (double d : v)
        if (!std::isfinite(d)) return false;
    return true;
}

}  // namespace

int fit_error_code(FitOutcome outcome)
{
    switch (outcome) {
    case FitOutcome::converged: return ERRCODE_NONE;
    case FitOutcome::too_few_points: return ERRCODE_INCORRECTARRAYS;
    case FitOutcome::undetermined: return ERRCODE_INCORRECTVALUE;
    case FitOutcome::no_memory: return ERRCODE_OUTOFMEMORY;
    }
    // Reached only by a value outside the enumeration; without a default label the compiler can
    // warn when a new outcome is not handled.
    return ERRCODE_FAILED;
}

int LeastSquaresFitter::points_used(const std::vector<DBL2>& points, int count)
{
    const int size = static_cast<int>(points.size());
    // With 7 points, a count of 5 gives 5, while -1, 0 and 10 all give 7.
    return count >= 1 && count <= size ? count : size;
}

int LeastSquaresFitter::FitNonLinear(const std::vector<DBL2>& points, std::vector<double>& params, std::vector<double>& uncertainties,
                                     FitModelSet modelSet, InitialGuess guess, int count)
{
    const int P = static_cast<int>(modelSet.size()) - 1;
    // Checked before the guess runs, since a guess writes params and may read points that do not
    // exist. An empty model set gives P = -1 and is caught here too.
    if (P < 1 || points_used(points, count) < P) {
        outcome = FitOutcome::too_few_points;
        return 0;
    }
    params.resize(P, 0.0);
    (this->*guess)(points, params, points_used(points, count));
    return FitNonLinear(points, params, uncertainties, std::move(modelSet), count);
}

int LeastSquaresFitter::FitNonLinear(const std::vector<DBL2>& points, std::vector<double>& params, std::vector<double>& uncertainties,
                                     FitModelSet modelSet, int count)
{
    gsl_errors_returned();
    const int P = static_cast<int>(modelSet.size()) - 1;
    const int N = points_used(points, count);
    if (P < 1 || N < P) {
        outcome = FitOutcome::too_few_points;
        return 0;
    }
    params.resize(P, 0.0);
    FitProblem problem{this, &points, &modelSet, N, P};

    // the iteration: each accepted step of the trust-region solver lowers the sum of squares
    std::vector<double> p = params;
    int k = 0;
    // With a limit of 0 the solver is skipped, and the errors are computed at the starting values.
    if (maxIterations > 0) {
        gsl_multifit_nlinear_parameters settings = gsl_multifit_nlinear_default_parameters();
        settings.trs = gsl_multifit_nlinear_trs_lm;
        settings.scale = gsl_multifit_nlinear_scale_marquardt;
        settings.solver = gsl_multifit_nlinear_solver_cholesky;
        WorkspacePtr w(gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &settings, N, P));
        if (!w) {
            outcome = FitOutcome::no_memory;
            return 0;
        }
        gsl_multifit_nlinear_fdf fdf{};
        fdf.f = residuals;
        fdf.df = jacobian;
        fdf.fvv = nullptr;
        fdf.n = N;
        fdf.p = P;
        fdf.params = &problem;
        gsl_vector_view x0 = gsl_vector_view_array(p.data(), P);
        if (gsl_multifit_nlinear_init(&x0.vector, &fdf, w.get()) == GSL_SUCCESS) {
            while (k < maxIterations) {
                // GSL_ENOPROG: no trial step lowers the sum any more; the fit ends where it is
                if (gsl_multifit_nlinear_iterate(w.get()) != GSL_SUCCESS) break;
                const std::vector<double> next = to_list(gsl_multifit_nlinear_position(w.get()));
                // A step to NaN or infinity is dropped, so p keeps the last finite position.
                if (!all_finite(next)) break;
                const double norm = vector_norm(p);
                const double distance = vector_distance(next, p);
                // From (3, 4) to (3, 4.5) the change is 0.5 / 5 = 0.1. A start with all parameters
                // 0 has no norm to divide by, so the absolute distance is used.
                const double change = norm > 0.0 ? distance / norm : distance;
                p = next;
                // The new position is already stored, so the final small step counts towards the
                // result but not towards k. Written as a negation so that a NaN change also stops
                // the loop.
                if (!(change >= convergenceThreshold)) break;
                k++;
            }
        }
    }
    params = p;

    // standard errors at the final parameters: sigma sqrt(C_jj), C = (J^T J)^-1 formed from the
    // Jacobian with unit columns (its rank test does not depend on the units of the parameters)
    double sumsq = SumOfSquares(points, p, modelSet[0], N);
    sumOfSquares = sumsq;
    MatrixPtr J(gsl_matrix_alloc(N, P)), C(gsl_matrix_alloc(P, P));
    if (!J || !C) {
        outcome = FitOutcome::no_memory;
        return k;
    }
    fill_jacobian(problem, p, J.get());
    std::vector<double> column_norm(P, 0.0);
    for (int j = 0; j < P; j++) {
        gsl_vector_view col = gsl_matrix_column(J.get(), j);
        double s = 0.0;
        for (int i = 0; i < N; i++) s += gsl_vector_get(&col.vector, i) * gsl_vector_get(&col.vector, i);
        column_norm[j] = std::sqrt(s);
        // A parameter without influence gives a zero column, which could not be scaled to unit
        // length; the negated test catches NaN as well.
        if (!(column_norm[j] > 0.0) || !std::isfinite(column_norm[j])) {
            outcome = FitOutcome::undetermined;
            return k;
        }
        gsl_vector_scale(&col.vector, 1.0 / column_norm[j]);
    }
    if (!std::isfinite(sumsq) || gsl_multifit_nlinear_covar(J.get(), RANK_TOLERANCE, C.get()) != GSL_SUCCESS) {
        outcome = FitOutcome::undetermined;
        return k;
    }
    // N >= P was checked above, so the divisor is at least 1. With N = 10, P = 2 and a sum of
    // 0.09, sigma is sqrt(0.09 / 9) = 0.1.
    const double sigma = std::sqrt(sumsq / (N - P + 1));
    std::vector<double> errors(P);
    for (int j = 0; j < P; j++) {
        // a column found dependent on the others has a zero row and column in C
        const double c = gsl_matrix_get(C.get(), j, j);
        if (!(c > 0.0) || !std::isfinite(c)) {
            outcome = FitOutcome::undetermined;
            return k;
        }
        // Dividing by the column norm undoes the unit scaling. For a single parameter whose column
        // has norm 4, c is 1 and the error is sigma / 4.
        errors[j] = sigma * std::sqrt(c) / column_norm[j];
    }
    uncertainties = errors;
    outcome = FitOutcome::converged;
    return k;
}

double LeastSquaresFitter::SumOfSquares(const std::vector<DBL2>& points, const std::vector<double>& params, FitFunction model,
                                        int count) const
{
    const int N = points_used(points, count);
    double sum = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N)) reduction(+ : sum)
    for (int i = 0; i < N; i++) {
        const double r = points[i].y - (this->*model)(points[i].x, params);
        sum += r * r;
    }
    return sum;
}

double LeastSquaresFitter::Rsq(const std::vector<double>& measured, const std::vector<double>& modelled, int count)
{
    // Unlike points_used, a count of 0 or less does not mean all elements here: the result is then
    // 0.
    const int n = std::min<int>(count, static_cast<int>(std::min(measured.size(), modelled.size())));
    if (n <= 0) return 0.0;
    double mean = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n)) reduction(+ : mean)
    for (int i = 0; i < n; i++) mean += measured[i] / n;
    double ss_tot = 0.0, ss_res = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n)) reduction(+ : ss_tot, ss_res)
    for (int i = 0; i < n; i++) {
        ss_tot += (measured[i] - mean) * (measured[i] - mean);
        ss_res += (measured[i] - modelled[i]) * (measured[i] - modelled[i]);
    }
    // Measured 1, 2, 3 against modelled 1, 2, 4 gives 1 - 1 / 2 = 0.5. The value goes negative
    // when the model fits worse than the mean.
    return ss_tot != 0.0 ? 1.0 - ss_res / ss_tot : 0.0;
}

double vector_norm(const std::vector<double>& v)
{
    double s = 0.0;
    for (double d : v) s += d * d;
    return std::sqrt(s);
}

double vector_distance(const std::vector<double>& a, const std::vector<double>& b)
{
    // The fit loop would read this 0 as convergence, but both of its lists hold P elements.
    if (a.size() != b.size()) return 0.0;
    double s = 0.0;
    for (size_t i = 0; i < a.size(); i++) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}
