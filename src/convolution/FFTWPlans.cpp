/*
 * Makes FFTW plans for batches of one-dimensional transforms and keeps each under the parameters
 * it was made with, so a repeated request costs a map lookup instead of new planning. After its
 * arguments are checked, a request holds the shared planner lock while the store is searched and,
 * on a miss, a plan is made and inserted. Planning uses scratch arrays that are freed before the
 * plan is returned, so callers must run it through FFTW's new-array execute functions, on arrays
 * of the same alignment and in-place or out-of-place form. The store owns the plans: callers must
 * not destroy them, and must expect null when none could be made.
 */
#include "convolution/FFTWPlans.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

namespace {

// kind, length, batch, in place, lines, layout, planner flag
using PlanKey = std::tuple<int, int, int, bool, int, int, unsigned>;
// kind, length, stride, count and distance of both line sets, planner flag
using StridedKey = std::tuple<int, int, int, int, int, int, int, unsigned>;

// The kept plans; destroyed at process end.
class PlanStore {
public:
    std::map<PlanKey, fftw_plan> plans;
    std::map<StridedKey, fftw_plan> strided;

    // The lock is made first, so that it outlives the store at process end.
    PlanStore() { fftw_planner_mutex(); }

    // Destroying plans touches the same global FFTW state as planning and is not thread-safe, so
    // it takes the planner lock too.
    ~PlanStore()
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        for (auto& entry : plans) fftw_destroy_plan(entry.second);
        for (auto& entry : strided) fftw_destroy_plan(entry.second);
        plans.clear();
        strided.clear();
    }
};

// The local static is built on first use, so a request made while another static is being
// initialised still finds a constructed store.
PlanStore& plan_store()
{
    static PlanStore store;
    return store;
}

// Makes a plan on scratch arrays of the line's size (planning may overwrite them).
// A plan of lines*batch lines of one component each, one after the other.
fftw_plan make_component_lines_plan(FFTLineKind kind, int length, int count, bool in_place, unsigned flag)
{
    int n[1] = {length};
    // A real line of length values has length / 2 + 1 complex values in its spectrum: 8 gives 5.
    // Real lines are packed length apart and their spectra half apart, without gaps.
    const int half = length / 2 + 1;
    fftw_plan plan = nullptr;
    switch (kind) {
    case FFTLineKind::RealToComplex:
    case FFTLineKind::ComplexToReal: {
        double* real_lines = fftw_alloc_real((size_t)length * count);
        fftw_complex* complex_lines = fftw_alloc_complex((size_t)half * count);
        if (real_lines && complex_lines) {
            // The complex-to-real plan lacks FFTW_PRESERVE_INPUT, so running it may overwrite the
            // spectrum; a caller that still needs the spectrum must keep a copy.
            if (kind == FFTLineKind::RealToComplex)
                plan = fftw_plan_many_dft_r2c(1, n, count, real_lines, nullptr, 1, length, complex_lines, nullptr, 1,
                                              half, flag | FFTW_PRESERVE_INPUT);
            else
                plan = fftw_plan_many_dft_c2r(1, n, count, complex_lines, nullptr, 1, half, real_lines, nullptr, 1,
                                              length, flag);
        }
        fftw_free(real_lines);
        fftw_free(complex_lines);
        break;
    }
    case FFTLineKind::ComplexForward:
    case FFTLineKind::ComplexInverse: {
        const int sign = kind == FFTLineKind::ComplexForward ? FFTW_FORWARD : FFTW_BACKWARD;
        // Complex lines take their spacing from component_line_distance rather than from length
        // directly, so arrays the plan runs on must use that same distance.
        const int distance = (int)component_line_distance((size_t)length);
        fftw_complex* in = fftw_alloc_complex((size_t)distance * count);
        fftw_complex* out = in_place ? in : fftw_alloc_complex((size_t)distance * count);
        if (in && out)
            plan = fftw_plan_many_dft(1, n, count, in, nullptr, 1, distance, out, nullptr, 1, distance, sign, flag);
        // In place, out is the same pointer as in and must be freed only once.
        if (!in_place) fftw_free(out);
        fftw_free(in);
        break;
    }
    }
    return plan;
}

fftw_plan make_plan(FFTLineKind kind, int length, int batch, bool in_place, int lines, FFTLineLayout layout,
                    unsigned flag)
{
    if (layout == FFTLineLayout::ComponentLines) {
        // a forward out-of-place transform keeps its input (the zero padding of an input line)
        const bool keep_input = !in_place && kind != FFTLineKind::ComplexInverse && kind != FFTLineKind::ComplexToReal;
        return make_component_lines_plan(kind, length, batch * lines, in_place,
                                         flag | (keep_input ? FFTW_PRESERVE_INPUT : 0u));
    }
    int n[1] = {length};
    size_t points = (size_t)length * (size_t)batch * (size_t)lines;
    // This leaves out lines because fftw_line_plan refuses interleaved real transforms of more
    // than one line, so lines is 1 wherever this size is used.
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

unsigned fftw_planner_flag(FFTPlanUse use)
{
    // The environment is read once, on the first call, so later changes have no effect. With the
    // override on, the three uses give one flag and therefore share cached plans.
    static const bool estimate_all = [] {
        const char* value = std::getenv("TAVIK_FFTW_PLANNER");
        return value && std::strcmp(value, "estimate") == 0;
    }();
    if (estimate_all) return (unsigned)FFTW_ESTIMATE;
    switch (use) {
    case FFTPlanUse::Repeated: return (unsigned)FFTW_PATIENT;
    case FFTPlanUse::OncePerEvaluation: return (unsigned)FFTW_MEASURE;
    case FFTPlanUse::OneOff: break;
    }
    return (unsigned)FFTW_ESTIMATE;
}

fftw_plan fftw_line_plan(FFTLineKind kind, int length, int batch, bool in_place, int lines, FFTLineLayout layout,
                         FFTPlanUse use)
{
    if (length < 1 || batch < 1 || lines < 1) return nullptr;
    bool complex_kind = kind == FFTLineKind::ComplexForward || kind == FFTLineKind::ComplexInverse;
    // An in-place real transform would need its real line padded to 2 * (length / 2 + 1) values, a
    // layout the functions above do not plan for.
    if (in_place && !complex_kind) return nullptr;
    if (lines > 1 && !complex_kind && layout == FFTLineLayout::Interleaved) return nullptr;

    PlanStore& store = plan_store();
    // Held from lookup to insertion, so two threads asking for the same key cannot both plan it.
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    // plans of two uses with one flag are one plan
    const unsigned flag = fftw_planner_flag(use);
    PlanKey key((int)kind, length, batch, in_place, lines, (int)layout, flag);
    auto found = store.plans.find(key);
    if (found != store.plans.end()) return found->second;

    fftw_plan plan = make_plan(kind, length, batch, in_place, lines, layout, flag);
    // A failure is not stored, so the same request later tries planning again.
    if (!plan) return nullptr;
    try {
        store.plans.emplace(key, plan);
    }
    catch (...) {
        // If the map cannot take the entry, nothing would own the plan; it is destroyed while the
        // lock is still held, and the caller gets null instead of an exception.
        fftw_destroy_plan(plan);
        return nullptr;
    }
    return plan;
}

// Plans complex transforms in place only, over two nested sets of lines: value e of line (a, b) is
// at e * stride + a * distance_a + b * distance_b.
fftw_plan fftw_strided_plan(FFTLineKind kind, int length, int stride, int count_a, int distance_a, int count_b,
                            int distance_b, FFTPlanUse use)
{
    const bool complex_kind = kind == FFTLineKind::ComplexForward || kind == FFTLineKind::ComplexInverse;
    if (!complex_kind || length < 1 || stride < 1 || count_a < 1 || distance_a < 1 || count_b < 1 || distance_b < 1)
        return nullptr;

    PlanStore& store = plan_store();
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    const unsigned flag = fftw_planner_flag(use);
    StridedKey key((int)kind, length, stride, count_a, distance_a, count_b, distance_b, flag);
    auto found = store.strided.find(key);
    if (found != store.strided.end()) return found->second;

    const size_t extent =
        (size_t)(length - 1) * stride + (size_t)(count_a - 1) * distance_a + (size_t)(count_b - 1) * distance_b + 1;
    fftw_complex* data = fftw_alloc_complex(extent);
    fftw_plan plan = nullptr;
    if (data) {
        const fftw_iodim line = {length, stride, stride};
        const fftw_iodim lines[2] = {{count_a, distance_a, distance_a}, {count_b, distance_b, distance_b}};
        const int sign = kind == FFTLineKind::ComplexForward ? FFTW_FORWARD : FFTW_BACKWARD;
        plan = fftw_plan_guru_dft(1, &line, 2, lines, data, data, sign, flag);
    }
    fftw_free(data);
    if (!plan) return nullptr;
    try {
        store.strided.emplace(key, plan);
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
    // The lock keeps another thread from inserting into either map while the sizes are read.
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    return store.plans.size() + store.strided.size();
}
