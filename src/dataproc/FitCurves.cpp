// Curve fits of x-y data held in two numbered arrays.

#include <cmath>
#include <new>
#include <string>

#include "core/CellThreads.h"
#include "dataproc/DPArrays.h"
#include "dataproc/FitOperations.h"
#include "dataproc/LeastSquaresFitter.h"

namespace {

using SetUp = int (LeastSquaresFitter::*)(const std::vector<DBL2>&, std::vector<double>&, std::vector<double>&, int, bool);

// A Lorentz line (S, H0, dH at these indexes, A too where a >= 0) is given with a positive width:
// the model holds dH as dH² and S·dH, so (−S, −dH, −A) is the same curve. A line whose strength,
// width or centre its own standard errors leave undetermined (an error as large as the strength or
// the width, or not finite) is no fit of a peak or dip.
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
    return width > 0 && errors[line.dH] < width && errors[line.H0] < width && errors[line.S] < std::fabs(params[line.S]);
}

ErrorRecord fit_curve(const std::string& name, const DPArrays& dp, int dp_x, int dp_y, SetUp setup, std::vector<DBL2>& results,
                      const LorentzLine* line = nullptr)
{
    ErrorRecord error("DPArrays::" + name);
    if (!dp.valid_distinct_arrays(dp_x, dp_y) || dp[dp_x].size() != dp[dp_y].size()) return error.set_error(ERRCODE_INCORRECTARRAYS);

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

    LeastSquaresFitter fitter(1000, 1e-8);
    std::vector<double> params, errors;
    try {
        (fitter.*setup)(points, params, errors, -1, true);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY);
    }
    if (const int code = fit_error_code(fitter.last_outcome())) return error.set_error(code);
    if (params.size() != errors.size()) return error.set_error(ERRCODE_INCORRECTARRAYS);
    // (fewer points than parameters: no fit was made and every output is 0)
    if (line && N >= (int)params.size() && !lorentz_line_determined(params, errors, *line)) return error.set_error(ERRCODE_INCORRECTVALUE);

    results.resize(params.size());
    for (size_t j = 0; j < params.size(); j++) results[j] = DBL2(params[j], errors[j]);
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
