// Curve fits of x-y data held in two numbered arrays.

#include <new>
#include <string>

#include "core/CellThreads.h"
#include "dataproc/DPArrays.h"
#include "dataproc/FitOperations.h"
#include "dataproc/LeastSquaresFitter.h"

namespace {

using SetUp = int (LeastSquaresFitter::*)(const std::vector<DBL2>&, std::vector<double>&, std::vector<double>&, int, bool);

ErrorRecord fit_curve(const std::string& name, const DPArrays& dp, int dp_x, int dp_y, SetUp setup, std::vector<DBL2>& results)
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

    results.resize(params.size());
    for (size_t j = 0; j < params.size(); j++) results[j] = DBL2(params[j], errors[j]);
    return error;
}

}  // namespace

namespace dpfit {

ErrorRecord fit_lorentz(const DPArrays& dp, int dp_x, int dp_y, std::vector<DBL2>& results)
{
    return fit_curve("fit_lorentz", dp, dp_x, dp_y, &LeastSquaresFitter::FitLorentzPeak, results);
}

ErrorRecord fit_lorentz2(const DPArrays& dp, int dp_x, int dp_y, std::vector<DBL2>& results)
{
    return fit_curve("fit_lorentz2", dp, dp_x, dp_y, &LeastSquaresFitter::FitLorentzPeakAsym, results);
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
