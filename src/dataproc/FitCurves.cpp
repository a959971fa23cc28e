// Curve fits of x-y data held in two numbered arrays.

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "core/CellThreads.h"
#include "dataproc/DPArrays.h"
#include "dataproc/FitOperations.h"
#include "dataproc/LeastSquaresFitter.h"

namespace {

// the iteration limit of a fit, and of each further start of a Lorentz fit
constexpr int MAX_ITERATIONS = 1000, FALLBACK_ITERATIONS = 100;

using SetUp = int (LeastSquaresFitter::*)(const std::vector<DBL2>&, std::vector<double>&, std::vector<double>&, int, bool);

// A Lorentz line (S, H0, dH at these indexes, A too where a >= 0) is given with a positive width:
// the model holds dH as dH² and S·dH, so (−S, −dH, −A) is the same curve. A line whose strength,
// width or centre its own standard errors leave undetermined (an error half as large as the
// strength or the width, or not finite: a line not two standard errors clear of none) is no fit
// of a peak or dip. Fits from several starts may find such a line in any scatter.
struct LorentzLine {
    int S, A, H0, dH;
};

bool lorentz_line_determined(std::vector<double>& params, const std::vector<double>& errors, const LorentzLine& line)
{
    if (params[line.dH] < 0) {
        params[line.dH] = -params[line.dH];
        params[line.S] = -params[line.S];
        if (line.A >= 0) params[line.A] = -params[line.A];
    }
    for (double e : errors)
        if (!std::isfinite(e)) return false;
    const double width = params[line.dH];
    return width > 0 && 2 * errors[line.dH] < width && 2 * errors[line.H0] < width && 2 * errors[line.S] < std::fabs(params[line.S]);
}

// the refusal of a fit: its code, and what is wrong after the operation's name
ErrorRecord& refuse(ErrorRecord& error, int code, const std::string& why)
{
    error.set_error(code);
    error.context_texts.push_back(why);
    return error;
}

// One fit from the guess, as the fitter left it: a result when it converged (and, for a Lorentz
// line, the line is determined and the fit stopped before its iteration limit), else its outcome;
// whether it ended on parameters with standard errors, and the sum of squares there.
struct Attempt {
    std::vector<double> params, errors;
    FitOutcome outcome = FitOutcome::converged;
    bool result = false, ended_on_line = false;
    double sum_of_squares = 0.0;
};

// Whether a later start's line fits the points better than the one kept: a smaller sum of squares,
// by more than the rounding of two fits that reached the same line (a millionth of the kept sum,
// and a misfit of 1e-10 of the largest |y| per point for noise-free points).
bool fits_better(const Attempt& next, const Attempt& kept, const std::vector<DBL2>& points)
{
    double largest = 0.0;
    for (const DBL2& p : points) largest = std::max(largest, std::fabs(p.y));
    const double rounding = static_cast<double>(points.size()) * (1e-10 * largest) * (1e-10 * largest);
    return next.sum_of_squares < kept.sum_of_squares - std::max(1e-6 * kept.sum_of_squares, rounding);
}

ErrorRecord fit_curve(const std::string& name, const DPArrays& dp, int dp_x, int dp_y, SetUp setup, std::vector<DBL2>& results,
                      const LorentzLine* line = nullptr)
{
    ErrorRecord error("DPArrays::" + name);
    for (int index : {dp_x, dp_y})
        if (!dp.valid_arrays(index)) return refuse(error, ERRCODE_INCORRECTARRAYS, "there is no dp array " + std::to_string(index));
    if (dp_x == dp_y) return refuse(error, ERRCODE_INCORRECTARRAYS, "the x and y values are given as one array: two are needed");
    if (dp[dp_x].size() != dp[dp_y].size())
        return refuse(error, ERRCODE_INCORRECTARRAYS,
                      "the x and y arrays differ in length (" + std::to_string(dp[dp_x].size()) + " and " +
                          std::to_string(dp[dp_y].size()) + ")");

    const std::vector<double>& x = dp[dp_x];
    const std::vector<double>& y = dp[dp_y];
    const int N = static_cast<int>(x.size());
    std::vector<DBL2> points;
    try {
        points.resize(N);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int i = 0; i < N; i++) points[i] = DBL2(x[i], y[i]);

    LeastSquaresFitter fitter(MAX_ITERATIONS, 1e-8);
    auto attempt = [&](Attempt& a) {
        const int iterations = (fitter.*setup)(points, a.params, a.errors, -1, true);
        a.outcome = fitter.last_outcome();
        a.sum_of_squares = fitter.last_sum_of_squares();
        // (fewer points than parameters: no fit was made; a line still moving at the iteration
        // limit is not where the points put it)
        a.ended_on_line = a.outcome == FitOutcome::converged && a.params.size() == a.errors.size() && N >= (int)a.params.size();
        a.result = a.ended_on_line && (!line || (iterations < fitter.maxIterations && lorentz_line_determined(a.params, a.errors, *line)));
    };
    Attempt first;
    try {
        if (!line) attempt(first);
        else {
            // A Lorentz line is fitted from the extremum that stands out, from the guess that
            // takes the first point for the baseline, or, where that point lies high on the line,
            // from the start measured from the points; then from the other start, then from the
            // other extremum with both. A window that holds little more than the top of a wide
            // line, near one of its ends, shows no bend to tell a peak from a dip: a start on the
            // wrong side can settle on a line of the other sign. So every start is tried, and the
            // line whose points fit best is kept (the first found where later ones fit no
            // better). A start near its line converges in tens of iterations: the later ones stop
            // after FALLBACK_ITERATIONS, so that data without a line are refused in little more
            // time than one fit takes.
            using Start = LeastSquaresFitter::LorentzStart;
            const Start line_shown = LeastSquaresFitter::LorentzLineOf(points, N);
            const Start other = line_shown == Start::dip ? Start::peak : Start::dip;
            const bool measured_first = !LeastSquaresFitter::LorentzFirstPointNearBaseline(points, N, line_shown);
            const Start starts[4] = {line_shown, line_shown, other, other};
            const bool measured[4] = {measured_first, !measured_first, false, true};
            for (int k = 0; k < 4; k++) {
                Attempt next;
                fitter.lorentzStart = starts[k];
                fitter.lorentzMeasuredStart = measured[k];
                fitter.maxIterations = k ? FALLBACK_ITERATIONS : MAX_ITERATIONS;
                attempt(next);
                const FitOutcome met = next.outcome;
                if (k == 0 || (next.ended_on_line && (!first.ended_on_line || fits_better(next, first, points)))) first = std::move(next);
                if (met == FitOutcome::too_few_points || met == FitOutcome::no_memory) {
                    if (!first.result) first.outcome = met;
                    break;
                }
            }
        }
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }
    if (!first.result) {
        switch (first.outcome) {
        case FitOutcome::no_memory: return error.set_error(ERRCODE_OUTOFMEMORY);
        case FitOutcome::too_few_points:
            return refuse(error, ERRCODE_INCORRECTARRAYS,
                          std::to_string(N) + " points, fewer than the " + std::to_string(first.params.size()) + " parameters of the fit");
        default: break;
        }
        if (first.params.size() != first.errors.size()) return error.set_error(ERRCODE_INCORRECTARRAYS);
        return refuse(error, ERRCODE_INCORRECTVALUE,
                      line ? "the points hold no peak or dip that the fit can find: it leaves the line's strength, centre or width "
                             "undetermined"
                           : "the points do not determine the parameters of the fit: one has no influence on them, or two act as one");
    }

    results.resize(first.params.size());
    for (size_t j = 0; j < first.params.size(); j++) results[j] = DBL2(first.params[j], first.errors[j]);
    return error;
}

}  // namespace

namespace dpfit {

ErrorRecord fit_lorentz(const DPArrays& dp, int dp_x, int dp_y, std::vector<DBL2>& results)
{
    static const LorentzLine line = {0, -1, 1, 2};
    return fit_curve("fit_lorentz", dp, dp_x, dp_y, &LeastSquaresFitter::FitLorentzPeak, results, &line);
}

ErrorRecord fit_lorentz2(const DPArrays& dp, int dp_x, int dp_y, std::vector<DBL2>& results)
{
    static const LorentzLine line = {0, 1, 2, 3};
    return fit_curve("fit_lorentz2", dp, dp_x, dp_y, &LeastSquaresFitter::FitLorentzPeakAsym, results, &line);
}

ErrorRecord fit_skyrmion(const DPArrays& dp, int dp_x, int dp_y, std::vector<DBL2>& results)
{
    return fit_curve("fit_skyrmion", dp, dp_x, dp_y, &LeastSquaresFitter::FitSkyrmion, results);
}

ErrorRecord fit_domainwall(const DPArrays& dp, int dp_x, int dp_y, std::vector<DBL2>& results)
{
    return fit_curve("fit_domainwall", dp, dp_x, dp_y, &LeastSquaresFitter::FitDomainWall, results);
}

}  // namespace dpfit
