// The emulated device's FFT plans: batched one-dimensional cuFFT plans carried out by FFTW.

#include "platform/cuda_host/cufft.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/FFTWPlanner.h"
#include "platform/cuda_host/emulator.h"
#include "platform/cuda_host/runtime_state.h"

namespace {

struct Plan {
    cufftType type;
    int n;
    int istride, idist, ostride, odist, batch;
    // the layout was given with embedding arrays (else lines are packed; in-place real lines
    // then hold n/2+1 complex values, as cuFFT's basic layout has it)
    bool advanced;
    // made by cufftMakePlanMany (a handle from cufftCreate holds no plan until then)
    bool made = false;
    // the work area: allocated by the plan itself (auto allocation, the default), else the
    // caller's, given by cufftSetWorkArea
    bool auto_allocation = true;
    void* work = nullptr;
    void* external_work = nullptr;
    std::size_t work_size = 0;
    // the FFTW plans, made when first needed: [inverse][in place]
    std::array<std::array<void*, 2>, 2> fftw{};

    bool is_double() const { return type == CUFFT_D2Z || type == CUFFT_Z2D || type == CUFFT_Z2Z; }
    bool real_input() const { return type == CUFFT_R2C || type == CUFFT_D2Z; }
    bool real_output() const { return type == CUFFT_C2R || type == CUFFT_Z2D; }
    // points of one input (output) line
    int in_length() const { return real_output() ? n / 2 + 1 : n; }
    int out_length() const { return real_input() ? n / 2 + 1 : n; }
};

struct PlanRegistry {
    std::mutex mutex;
    std::map<cufftHandle, std::shared_ptr<Plan>> plans;
    // handles a device reset released
    std::set<cufftHandle> released;
    // handles are never reused, so a stale handle cannot reach another owner's plan
    cufftHandle next = 1;
    unsigned long long destroyed = 0;
    // calls asked for, and the armed failures' countdowns
    unsigned long long plans_asked = 0, execs_asked = 0;
    std::size_t plan_fail_countdown = 0, exec_fail_countdown = 0, exec_fault_countdown = 0;
};


PlanRegistry& plan_registry()
{
    static PlanRegistry r;
    return r;
}

// counts a plan (an execution) asked for; true when it is the armed failure
bool armed_failure(bool execution)
{
    auto& r = plan_registry();
    std::lock_guard lock(r.mutex);
    (execution ? r.execs_asked : r.plans_asked)++;
    std::size_t& countdown = execution ? r.exec_fail_countdown : r.plan_fail_countdown;
    return countdown > 0 && --countdown == 0;
}

// the armed fault inside an execution's kernels: this one faults
bool armed_fault()
{
    auto& r = plan_registry();
    std::lock_guard lock(r.mutex);
    return r.exec_fault_countdown > 0 && --r.exec_fault_countdown == 0;
}

std::shared_ptr<Plan> find_plan(cufftHandle handle)
{
    auto& r = plan_registry();
    std::lock_guard lock(r.mutex);
    auto it = r.plans.find(handle);
    if (it != r.plans.end()) return it->second;
    if (r.released.count(handle)) cuda_host::detail::released_uses++;
    return nullptr;
}

void destroy_fftw(Plan& p)
{
    std::lock_guard lock(fftw_planner_mutex());
    for (auto& row : p.fftw)
        for (void*& f : row) {
            if (!f) continue;
            if (p.is_double()) fftw_destroy_plan(static_cast<fftw_plan>(f));
            else fftwf_destroy_plan(static_cast<fftwf_plan>(f));
            f = nullptr;
        }
}

struct Layout {
    int istride, idist, ostride, odist;
};

Layout layout_of(const Plan& p, bool in_place)
{
    if (p.advanced) return {p.istride, p.idist, p.ostride, p.odist};
    int in = p.in_length(), out = p.out_length();
    // in-place real lines are padded to the complex line's size
    if (in_place && p.real_input()) in = 2 * out;
    if (in_place && p.real_output()) out = 2 * in;
    return {1, in, 1, out};
}

// elements of a batch of lines with this stride and distance
std::size_t extent(int length, int stride, int dist, int batch)
{
    return static_cast<std::size_t>(batch - 1) * dist + static_cast<std::size_t>(length - 1) * stride + 1;
}

void* make_fftw(const Plan& p, bool inverse, bool in_place, void* in, void* out)
{
    const Layout l = layout_of(p, in_place);
    const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
    const int sign = inverse ? FFTW_BACKWARD : FFTW_FORWARD;
    int n = p.n;
    std::lock_guard lock(fftw_planner_mutex());
    switch (p.type) {
    case CUFFT_R2C:
        return fftwf_plan_many_dft_r2c(1, &n, p.batch, static_cast<float*>(in), nullptr, l.istride, l.idist,
                                       static_cast<fftwf_complex*>(out), nullptr, l.ostride, l.odist, flags);
    case CUFFT_C2R:
        return fftwf_plan_many_dft_c2r(1, &n, p.batch, static_cast<fftwf_complex*>(in), nullptr, l.istride, l.idist,
                                       static_cast<float*>(out), nullptr, l.ostride, l.odist, flags);
    case CUFFT_C2C:
        return fftwf_plan_many_dft(1, &n, p.batch, static_cast<fftwf_complex*>(in), nullptr, l.istride, l.idist,
                                   static_cast<fftwf_complex*>(out), nullptr, l.ostride, l.odist, sign, flags);
    case CUFFT_D2Z:
        return fftw_plan_many_dft_r2c(1, &n, p.batch, static_cast<double*>(in), nullptr, l.istride, l.idist,
                                      static_cast<fftw_complex*>(out), nullptr, l.ostride, l.odist, flags);
    case CUFFT_Z2D:
        return fftw_plan_many_dft_c2r(1, &n, p.batch, static_cast<fftw_complex*>(in), nullptr, l.istride, l.idist,
                                      static_cast<double*>(out), nullptr, l.ostride, l.odist, flags);
    case CUFFT_Z2Z:
        return fftw_plan_many_dft(1, &n, p.batch, static_cast<fftw_complex*>(in), nullptr, l.istride, l.idist,
                                  static_cast<fftw_complex*>(out), nullptr, l.ostride, l.odist, sign, flags);
    }
    return nullptr;
}

bool valid_type(int type)
{
    switch (type) {
    case CUFFT_R2C:
    case CUFFT_C2R:
    case CUFFT_C2C:
    case CUFFT_D2Z:
    case CUFFT_Z2D:
    case CUFFT_Z2Z: return true;
    }
    return false;
}

// The work area a plan of this shape uses: one batch of complex lines. A length with a prime
// factor above 127 is done as a convolution of the smallest power of two at least 2n - 1 (as
// cuFFT does it), whose lines the work area holds instead.
std::size_t work_bytes(cufftType type, int n, int batch)
{
    int rest = n, largest = 1;
    for (int f = 2; f * f <= rest; f++)
        while (rest % f == 0) {
            largest = f;
            rest /= f;
        }
    if (rest > 1) largest = std::max(largest, rest);
    std::size_t length = static_cast<std::size_t>(n);
    if (largest > 127) {
        length = 1;
        while (length < 2 * static_cast<std::size_t>(n) - 1) length *= 2;
    }
    const bool is_double = type == CUFFT_D2Z || type == CUFFT_Z2D || type == CUFFT_Z2Z;
    const std::size_t complex = is_double ? 2 * sizeof(double) : 2 * sizeof(float);
    return static_cast<std::size_t>(batch) * length * complex;
}

// the checks of a plan's shape that cufftMakePlanMany and the size queries make
cufftResult check_shape(int rank, const int* n, const int* inembed, int istride, int idist, const int* onembed, int ostride,
                        int odist, cufftType type, int batch)
{
    // transforms of more than one dimension are not part of this stand-in
    if (rank != 1 || !n) return CUFFT_INVALID_VALUE;
    if (!valid_type(type)) return CUFFT_INVALID_TYPE;
    if (n[0] < 1 || batch < 1) return CUFFT_INVALID_SIZE;
    const bool advanced = inembed && onembed;
    if (advanced && (istride < 1 || ostride < 1 || idist < 0 || odist < 0)) return CUFFT_INVALID_VALUE;
    return CUFFT_SUCCESS;
}

// One execution: checks the handle, its type, the direction and that every line lies in device
// memory, makes the FFTW plan of this use when it is the first, and runs it on these arrays.
cufftResult execute(cufftHandle handle, cufftType type, void* in, void* out, int direction)
{
    if (armed_failure(true)) return CUFFT_EXEC_FAILED;
    std::shared_ptr<Plan> p = find_plan(handle);
    if (!p || !p->made || p->type != type) return CUFFT_INVALID_PLAN;
    // a plan without its own work area runs in the caller's, which must hold what the plan uses
    if (!p->auto_allocation && p->work_size) {
        if (!p->external_work) return CUFFT_NO_WORKSPACE;
        if (!cuda_host::is_device_range(p->external_work, p->work_size)) return CUFFT_INVALID_VALUE;
    }
    // a faulted device runs no transform (its kernels would not launch)
    if (cuda_host::detail::sticky_fault()) return CUFFT_EXEC_FAILED;
    if (!in || !out || (direction != CUFFT_FORWARD && direction != CUFFT_INVERSE)) return CUFFT_INVALID_VALUE;
    const bool in_place = in == out;
    const Layout l = layout_of(*p, in_place);
    const std::size_t real = p->is_double() ? sizeof(double) : sizeof(float), complex = 2 * real;
    const std::size_t in_bytes = extent(p->in_length(), l.istride, l.idist, p->batch) * (p->real_input() ? real : complex);
    const std::size_t out_bytes = extent(p->out_length(), l.ostride, l.odist, p->batch) * (p->real_output() ? real : complex);
    if (!cuda_host::is_device_range(in, in_bytes) || !cuda_host::is_device_range(out, out_bytes))
        return CUFFT_INVALID_VALUE;
    // a kernel of the transform that faults: the call has queued it and returns, the device is faulted
    if (armed_fault()) {
        cuda_host::detail::device_fault.store(cudaErrorIllegalAddress, std::memory_order_release);
        return CUFFT_SUCCESS;
    }

    const bool inverse = direction == CUFFT_INVERSE;
    void* f = nullptr;
    {
        // the slot is filled once, under the planner lock that planning takes anyway
        std::unique_lock lock(fftw_planner_mutex());
        f = p->fftw[inverse][in_place];
        if (!f) {
            lock.unlock();
            void* made = make_fftw(*p, inverse, in_place, in, out);
            if (!made) return CUFFT_EXEC_FAILED;
            lock.lock();
            if (!p->fftw[inverse][in_place]) p->fftw[inverse][in_place] = made;
            else if (p->is_double()) fftw_destroy_plan(static_cast<fftw_plan>(made));
            else fftwf_destroy_plan(static_cast<fftwf_plan>(made));
            f = p->fftw[inverse][in_place];
        }
    }
    switch (type) {
    case CUFFT_R2C:
        fftwf_execute_dft_r2c(static_cast<fftwf_plan>(f), static_cast<float*>(in), static_cast<fftwf_complex*>(out));
        break;
    case CUFFT_C2R:
        fftwf_execute_dft_c2r(static_cast<fftwf_plan>(f), static_cast<fftwf_complex*>(in), static_cast<float*>(out));
        break;
    case CUFFT_C2C:
        fftwf_execute_dft(static_cast<fftwf_plan>(f), static_cast<fftwf_complex*>(in), static_cast<fftwf_complex*>(out));
        break;
    case CUFFT_D2Z:
        fftw_execute_dft_r2c(static_cast<fftw_plan>(f), static_cast<double*>(in), static_cast<fftw_complex*>(out));
        break;
    case CUFFT_Z2D:
        fftw_execute_dft_c2r(static_cast<fftw_plan>(f), static_cast<fftw_complex*>(in), static_cast<double*>(out));
        break;
    case CUFFT_Z2Z:
        fftw_execute_dft(static_cast<fftw_plan>(f), static_cast<fftw_complex*>(in), static_cast<fftw_complex*>(out));
        break;
    }
    return CUFFT_SUCCESS;
}

} // namespace

cufftResult cufftCreate(cufftHandle* plan)
{
    if (!plan) return CUFFT_INVALID_VALUE;
    auto p = std::make_shared<Plan>();
    auto& r = plan_registry();
    std::lock_guard lock(r.mutex);
    *plan = r.next++;
    r.plans.emplace(*plan, std::move(p));
    return CUFFT_SUCCESS;
}

cufftResult cufftSetAutoAllocation(cufftHandle plan, int autoAllocate)
{
    std::shared_ptr<Plan> p = find_plan(plan);
    // the choice is made before the plan (cuFFT takes it only then)
    if (!p || p->made) return CUFFT_INVALID_PLAN;
    p->auto_allocation = autoAllocate != 0;
    return CUFFT_SUCCESS;
}

cufftResult cufftSetWorkArea(cufftHandle plan, void* workArea)
{
    std::shared_ptr<Plan> p = find_plan(plan);
    if (!p) return CUFFT_INVALID_PLAN;
    if (p->auto_allocation) {
        // the plan's own area gives way to the caller's
        cudaFree(p->work);
        p->work = nullptr;
    }
    p->external_work = workArea;
    return CUFFT_SUCCESS;
}

cufftResult cufftMakePlanMany(cufftHandle plan, int rank, int* n, int* inembed, int istride, int idist, int* onembed,
                              int ostride, int odist, cufftType type, int batch, std::size_t* workSize)
{
    if (armed_failure(false)) return CUFFT_INTERNAL_ERROR;
    std::shared_ptr<Plan> p = find_plan(plan);
    if (!p || p->made) return CUFFT_INVALID_PLAN;
    if (const cufftResult e = check_shape(rank, n, inembed, istride, idist, onembed, ostride, odist, type, batch)) return e;
    p->type = type;
    p->n = n[0];
    p->istride = istride;
    p->idist = idist;
    p->ostride = ostride;
    p->odist = odist;
    p->batch = batch;
    p->advanced = inembed && onembed;
    p->work_size = work_bytes(type, n[0], batch);
    if (workSize) *workSize = p->work_size;
    // a faulted device gives no memory; with auto allocation the plan takes its work area now
    if (cuda_host::detail::sticky_fault()) return CUFFT_ALLOC_FAILED;
    if (p->auto_allocation && cudaMalloc(&p->work, p->work_size) != cudaSuccess) return CUFFT_ALLOC_FAILED;
    p->made = true;
    return CUFFT_SUCCESS;
}

cufftResult cufftPlanMany(cufftHandle* plan, int rank, int* n, int* inembed, int istride, int idist, int* onembed,
                          int ostride, int odist, cufftType type, int batch)
{
    if (!plan) return CUFFT_INVALID_VALUE;
    cufftHandle made = 0;
    cufftCreate(&made);
    const cufftResult e = cufftMakePlanMany(made, rank, n, inembed, istride, idist, onembed, ostride, odist, type, batch, nullptr);
    // the one-call form leaves no handle behind when it fails
    if (e != CUFFT_SUCCESS) {
        cufftDestroy(made);
        return e;
    }
    *plan = made;
    return CUFFT_SUCCESS;
}

cufftResult cufftEstimateMany(int rank, int* n, int* inembed, int istride, int idist, int* onembed, int ostride, int odist,
                              cufftType type, int batch, std::size_t* workSize)
{
    if (!workSize) return CUFFT_INVALID_VALUE;
    if (const cufftResult e = check_shape(rank, n, inembed, istride, idist, onembed, ostride, odist, type, batch)) return e;
    *workSize = work_bytes(type, n[0], batch);
    return CUFFT_SUCCESS;
}

cufftResult cufftGetSizeMany(cufftHandle handle, int rank, int* n, int* inembed, int istride, int idist, int* onembed,
                             int ostride, int odist, cufftType type, int batch, std::size_t* workArea)
{
    if (!find_plan(handle)) return CUFFT_INVALID_PLAN;
    return cufftEstimateMany(rank, n, inembed, istride, idist, onembed, ostride, odist, type, batch, workArea);
}

cufftResult cufftGetSize(cufftHandle handle, std::size_t* workSize)
{
    std::shared_ptr<Plan> p = find_plan(handle);
    if (!p) return CUFFT_INVALID_PLAN;
    if (!workSize) return CUFFT_INVALID_VALUE;
    *workSize = p->made ? p->work_size : 0;
    return CUFFT_SUCCESS;
}

cufftResult cufftExecC2C(cufftHandle plan, cufftComplex* idata, cufftComplex* odata, int direction)
{
    return execute(plan, CUFFT_C2C, idata, odata, direction);
}
cufftResult cufftExecR2C(cufftHandle plan, cufftReal* idata, cufftComplex* odata)
{
    return execute(plan, CUFFT_R2C, idata, odata, CUFFT_FORWARD);
}
cufftResult cufftExecC2R(cufftHandle plan, cufftComplex* idata, cufftReal* odata)
{
    return execute(plan, CUFFT_C2R, idata, odata, CUFFT_INVERSE);
}
cufftResult cufftExecZ2Z(cufftHandle plan, cufftDoubleComplex* idata, cufftDoubleComplex* odata, int direction)
{
    return execute(plan, CUFFT_Z2Z, idata, odata, direction);
}
cufftResult cufftExecD2Z(cufftHandle plan, cufftDoubleReal* idata, cufftDoubleComplex* odata)
{
    return execute(plan, CUFFT_D2Z, idata, odata, CUFFT_FORWARD);
}
cufftResult cufftExecZ2D(cufftHandle plan, cufftDoubleComplex* idata, cufftDoubleReal* odata)
{
    return execute(plan, CUFFT_Z2D, idata, odata, CUFFT_INVERSE);
}

cufftResult cufftDestroy(cufftHandle plan)
{
    std::shared_ptr<Plan> p;
    {
        auto& r = plan_registry();
        std::lock_guard lock(r.mutex);
        auto it = r.plans.find(plan);
        if (it == r.plans.end()) {
            if (r.released.count(plan)) cuda_host::detail::released_uses++;
            return CUFFT_INVALID_PLAN;
        }
        p = std::move(it->second);
        r.plans.erase(it);
        r.destroyed++;
    }
    destroy_fftw(*p);
    cudaFree(p->work);
    return CUFFT_SUCCESS;
}

void cuda_host::detail::release_fft_plans()
{
    std::map<cufftHandle, std::shared_ptr<Plan>> gone;
    {
        auto& r = plan_registry();
        std::lock_guard lock(r.mutex);
        gone.swap(r.plans);
        for (const auto& [handle, plan] : gone) r.released.insert(handle);
    }
    for (auto& [handle, p] : gone) {
        destroy_fftw(*p);
        cudaFree(p->work);
        p->work = nullptr;
    }
}

namespace cuda_host {

unsigned long long fft_plans_live()
{
    auto& r = plan_registry();
    std::lock_guard lock(r.mutex);
    return r.plans.size();
}
unsigned long long fft_plans_destroyed()
{
    auto& r = plan_registry();
    std::lock_guard lock(r.mutex);
    return r.destroyed;
}
void fail_fft_plan(std::size_t k)
{
    auto& r = plan_registry();
    std::lock_guard lock(r.mutex);
    r.plan_fail_countdown = k;
}
void fault_fft_exec(std::size_t k)
{
    auto& r = plan_registry();
    std::lock_guard lock(r.mutex);
    r.exec_fault_countdown = k;
}
void fail_fft_exec(std::size_t k)
{
    auto& r = plan_registry();
    std::lock_guard lock(r.mutex);
    r.exec_fail_countdown = k;
}
unsigned long long fft_plan_count()
{
    auto& r = plan_registry();
    std::lock_guard lock(r.mutex);
    return r.plans_asked;
}
unsigned long long fft_exec_count()
{
    auto& r = plan_registry();
    std::lock_guard lock(r.mutex);
    return r.execs_asked;
}

} // namespace cuda_host
