#include "convolution/FFTWPlans.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

namespace {

using PlanKey = std::tuple<int, int, int, bool, int>;

// The kept plans; destroyed at process end.
class PlanStore {
public:
    std::map<PlanKey, fftw_plan> plans;

    // The lock is made first, so that it outlives the store at process end.
    PlanStore() { fftw_planner_mutex(); }

    ~PlanStore()
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        for (auto& entry : plans) fftw_destroy_plan(entry.second);
        plans.clear();
    }
};

PlanStore& plan_store()
{
    static PlanStore store;
    return store;
}

// Makes a plan on scratch arrays of the line's size (planning may overwrite them).
fftw_plan make_plan(FFTLineKind kind, int length, int batch, bool in_place, int lines)
{
    int n[1] = {length};
    unsigned flag = fftw_planner_flag();
    size_t points = (size_t)length * (size_t)batch * (size_t)lines;
    size_t half_points = (size_t)(length / 2 + 1) * (size_t)batch;

    fftw_plan plan = nullptr;
    switch (kind) {
    case FFTLineKind::RealToComplex:
    case FFTLineKind::ComplexToReal: {
        double* real_line = fftw_alloc_real(points);
        fftw_complex* complex_line = fftw_alloc_complex(half_points);
        if (real_line && complex_line) {
            if (kind == FFTLineKind::RealToComplex)
                plan = fftw_plan_many_dft_r2c(1, n, batch, real_line, nullptr, batch, 1, complex_line, nullptr, batch, 1,
                                              flag | FFTW_PRESERVE_INPUT);
            else
                plan = fftw_plan_many_dft_c2r(1, n, batch, complex_line, nullptr, batch, 1, real_line, nullptr, batch, 1,
                                              flag);
        }
        fftw_free(real_line);
        fftw_free(complex_line);
        break;
    }
    case FFTLineKind::ComplexForward:
    case FFTLineKind::ComplexInverse: {
        int sign = kind == FFTLineKind::ComplexForward ? FFTW_FORWARD : FFTW_BACKWARD;
        fftw_complex* in = fftw_alloc_complex(points);
        fftw_complex* out = in_place ? in : fftw_alloc_complex(points);
        // the line (length entries batch apart), the components of an entry, the lines of a block
        const fftw_iodim line = {length, batch, batch};
        const fftw_iodim repeats[2] = {{lines, length * batch, length * batch}, {batch, 1, 1}};
        const unsigned flags = in_place ? flag : (flag | FFTW_PRESERVE_INPUT);
        if (in && out) {
            if (lines == 1) plan = fftw_plan_many_dft(1, n, batch, in, nullptr, batch, 1, out, nullptr, batch, 1, sign, flags);
            else plan = fftw_plan_guru_dft(1, &line, 2, repeats, in, out, sign, flags);
        }
        if (!in_place) fftw_free(out);
        fftw_free(in);
        break;
    }
    }
    return plan;
}

}  // namespace

unsigned fftw_planner_flag()
{
    static const unsigned flag = [] {
        const char* value = std::getenv("TAVIK_FFTW_PLANNER");
        if (value && std::strcmp(value, "estimate") == 0) return (unsigned)FFTW_ESTIMATE;
        return (unsigned)FFTW_PATIENT;
    }();
    return flag;
}

fftw_plan fftw_line_plan(FFTLineKind kind, int length, int batch, bool in_place, int lines)
{
    if (length < 1 || batch < 1 || lines < 1) return nullptr;
    bool complex_kind = kind == FFTLineKind::ComplexForward || kind == FFTLineKind::ComplexInverse;
    if ((in_place || lines > 1) && !complex_kind) return nullptr;

    PlanStore& store = plan_store();
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    PlanKey key((int)kind, length, batch, in_place, lines);
    auto found = store.plans.find(key);
    if (found != store.plans.end()) return found->second;

    fftw_plan plan = make_plan(kind, length, batch, in_place, lines);
    if (!plan) return nullptr;
    try {
        store.plans.emplace(key, plan);
    }
    catch (...) {
        fftw_destroy_plan(plan);
        return nullptr;
    }
    return plan;
}

size_t fftw_line_plans_kept()
{
    PlanStore& store = plan_store();
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    return store.plans.size();
}
