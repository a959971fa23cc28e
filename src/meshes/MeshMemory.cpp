#include "meshes/MeshMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>

#include "gpu/gpu_memory.h"
#include "meshes/MeshDefs.h"
#include "platform/Memory.h"

namespace mesh_memory_detail {

double cells_of(const SZ3& n) { return static_cast<double>(n.x) * static_cast<double>(n.y) * static_cast<double>(n.z); }

// a cell of a VEC_VC<DBL3>: the value and its neighbour flags
constexpr double VECTOR_CELL = 24.0 + 4.0;
// a cell of a VEC_VC<double>
constexpr double SCALAR_CELL = 8.0 + 4.0;

// the padded transform of the demagnetising field on a grid: twice the cells along x and y (and z
// when the grid has more than one layer), halved along x by the real transform, three complex
// components
double demag_transform_bytes(const SZ3& n) { return cells_of(n) * (n.z > 1 ? 4.0 : 2.0) * 3.0 * 16.0; }

// The bytes the process may still map: its address-space limit less what it maps now (the
// virtual size), its data-size limit less its data now; negative without either limit.
double mapping_headroom()
{
    double vm_bytes = 0.0, data_bytes = 0.0;
    {
        std::ifstream statm("/proc/self/statm");
        double size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
        if (statm >> size >> resident >> shared >> text >> lib >> data) {
            const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
            vm_bytes = size * page;
            data_bytes = data * page;
        }
    }
    double headroom = -1.0;
    auto bound = [&headroom](int resource, double used) {
        rlimit limit{};
        if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
        const double left = std::max(0.0, static_cast<double>(limit.rlim_cur) - used);
        headroom = headroom < 0.0 ? left : std::min(headroom, left);
    };
    bound(RLIMIT_AS, vm_bytes);
    bound(RLIMIT_DATA, data_bytes);
    return headroom;
}

struct Affordable {
    // negative: nothing to judge by
    double bytes = -1.0;
    // the process's limit leaves less than the machine has available
    bool by_limit = false;
};

Affordable affordable()
{
    Affordable result;
    const platform::MemoryStatus status = platform::memory_status();
    if (status.available_bytes) result.bytes = static_cast<double>(status.available_bytes);
    const double headroom = mapping_headroom();
    if (headroom >= 0.0 && (result.bytes < 0.0 || headroom < result.bytes)) {
        result.bytes = headroom;
        result.by_limit = true;
    }
    return result;
}

std::string bytes_text(double bytes)
{
    char text[48];
    if (bytes >= 1e9) std::snprintf(text, sizeof(text), "%.1f GB", bytes / 1e9);
    else std::snprintf(text, sizeof(text), "%.0f MB", bytes / 1e6);
    return text;
}

struct GridFigures {
    const char* name;
    SZ3 n;
    double bytes;
};

// the grids of a plan with their bytes, in a fixed order
void grids_of(const MeshArrayPlan& plan, const MeshArrayBytes& b, GridFigures (&grids)[5])
{
    const bool atomistic = plan.meshType == MESHTYPE_ATOMCUBIC;
    // a demagnetising field on the magnetic cells themselves belongs to their grid
    const bool own_grid = plan.n_dm.dim() != 0;
    grids[0] = {atomistic ? "moment" : "magnetic", plan.n, b.magnetic + (own_grid ? 0.0 : b.demag)};
    grids[1] = {"demagnetising", plan.n_dm, own_grid ? b.demag : 0.0};
    grids[2] = {"electric", plan.n_e, b.electric};
    grids[3] = {"thermal", plan.n_t, b.thermal};
    grids[4] = {"mechanical", plan.n_m, b.mechanical};
}

ErrorRecord refusal(const std::string& meshName, const MeshArrayPlan& plan, const MeshArrayPlan* now, double needed,
                    const Affordable& have)
{
    GridFigures grids[5], before[5];
    grids_of(plan, mesh_array_breakdown(plan), grids);
    if (now) grids_of(*now, mesh_array_breakdown(*now), before);
    // the grid that grows the most (without a present state: the largest)
    int named = 0;
    double most = -1.0;
    for (int g = 0; g < 5; g++) {
        const double growth = grids[g].bytes - (now ? before[g].bytes : 0.0);
        if (growth > most) most = growth, named = g;
    }
    if (most <= 0.0)
        for (int g = 0; g < 5; g++)
            if (grids[g].bytes > grids[named].bytes) named = g;
    const GridFigures& grid = grids[named];

    char figures[320];
    std::snprintf(figures, sizeof(figures),
                  "%.0f cells (%llu x %llu x %llu) of its %s grid, at least %s for that grid and %s for the whole mesh; "
                  "available %s%s",
                  cells_of(grid.n), static_cast<unsigned long long>(grid.n.x), static_cast<unsigned long long>(grid.n.y),
                  static_cast<unsigned long long>(grid.n.z), grid.name, bytes_text(grid.bytes).c_str(),
                  bytes_text(needed).c_str(), bytes_text(have.bytes).c_str(),
                  have.by_limit ? " under the process's memory limit" : "");
    ErrorRecord error("mesh " + meshName + " : " + figures);
    return error.set_error(ERRCODE_OUTOFMEMORY);
}

ErrorRecord check(const std::string& meshName, const MeshArrayPlan& plan, const MeshArrayPlan* now, double released_bytes)
{
    const double needed = mesh_array_bytes(plan);
    // arrays that do not grow can always be had
    if (now && needed <= released_bytes) return ErrorRecord();
    const Affordable have = affordable();
    if (have.bytes < 0.0 || needed <= have.bytes + released_bytes) return ErrorRecord();
    return refusal(meshName, plan, now, needed, have);
}

} // namespace mesh_memory_detail

MeshArrayBytes mesh_array_breakdown(const MeshArrayPlan& plan)
{
    using namespace mesh_memory_detail;
    MeshArrayBytes b;
    const double cells = cells_of(plan.n);
    switch (plan.meshType) {
    case MESHTYPE_FERROMAGNETIC:
    case MESHTYPE_ATOMCUBIC:
        // M (the moments M1), Heff, the saved state and one stage array of the equation
        b.magnetic = cells * (VECTOR_CELL + 3 * 24.0);
        break;
    case MESHTYPE_ANTIFERROMAGNETIC:
        // the same for both sub-lattices
        b.magnetic = 2.0 * cells * (VECTOR_CELL + 3 * 24.0);
        break;
    case MESHTYPE_DIPOLE: b.magnetic = cells * VECTOR_CELL; break;
    default: break;
    }
    if (plan.demag) b.demag = demag_transform_bytes(plan.n_dm.dim() ? plan.n_dm : plan.n);
    // conductivity and potential, the electric field, and the spin accumulation with its solver
    if (plan.transport) b.electric = cells_of(plan.n_e) * (2.0 * SCALAR_CELL + VECTOR_CELL + (plan.spin_accumulation ? VECTOR_CELL : 0.0));
    // temperature with the extra flags of its Robin faces, its heat-equation right-hand side,
    // and the lattice temperature of the two-temperature model
    if (plan.heat) b.thermal = cells_of(plan.n_t) * (SCALAR_CELL + 4.0 + 8.0 + (plan.lattice_temperature ? SCALAR_CELL : 0.0));
    // displacement and the diagonal and off-diagonal strain
    if (plan.melastic) b.mechanical = cells_of(plan.n_m) * 3.0 * VECTOR_CELL;
    return b;
}

double mesh_array_bytes(const MeshArrayPlan& plan) { return mesh_array_breakdown(plan).total(); }

double affordable_bytes() { return mesh_memory_detail::affordable().bytes; }

ErrorRecord check_mesh_memory(const std::string& meshName, const MeshArrayPlan& plan, double released_bytes)
{
    return mesh_memory_detail::check(meshName, plan, nullptr, released_bytes);
}

ErrorRecord check_mesh_memory(const std::string& meshName, const MeshArrayPlan& plan, const MeshArrayPlan& now)
{
    return mesh_memory_detail::check(meshName, plan, &now, mesh_array_bytes(now));
}

std::size_t saturating_product(std::size_t a, std::size_t b)
{
    constexpr std::size_t size_max = static_cast<std::size_t>(-1);
    if (a != 0 && b > size_max / a) return size_max;
    return a * b;
}

std::size_t gpu_convolution_padded_size(std::size_t cells, int images, bool is_z)
{
    if (images) return cells;
    if (!is_z) return 2 * cells;
    if (cells <= 1) return cells;
    std::size_t p = 1;
    while (p < 2 * cells) p *= 2;
    return p;
}

GpuConvolutionLayout gpu_convolution_layout(const SZ3& n, INT3 images, bool embed)
{
    GpuConvolutionLayout L;
    L.Nx = gpu_convolution_padded_size(n.x, images.x, false);
    L.Ny = gpu_convolution_padded_size(n.y, images.y, false);
    L.Nz = gpu_convolution_padded_size(n.z, images.z, true);
    L.Hx = L.Nx / 2 + 1;
    if (n.z == 1) L.transpose_xy = L.Ny >= 2048;
    else {
        // a thin, non-periodic stack pads to 4, 8, 16 or 32 layers
        if (n.z <= 16 && !images.z && embed) L.q2D_mode = static_cast<int>(L.Nz);
        L.transpose_xy = true;
    }
    L.batched_2D = n.z == 1 && !L.transpose_xy;

    auto product = [](std::initializer_list<std::size_t> factors) {
        std::size_t p = 1;
        for (std::size_t f : factors) p = saturating_product(p, f);
        return p;
    };
    const std::size_t x_lines = product({3, n.y, n.z});
    const std::size_t planes = n.z == 1 ? 1 : (L.q2D_mode ? L.Nz / 2 : L.Nz);
    const std::size_t y_lines = product({3, L.Hx, planes});
    // the x plans read (write) Nx reals of each line, the y plan Ny complex values of each line
    L.execution_elements = std::max(product({x_lines, L.Nx}), product({y_lines, L.Ny}));
    // the plans' shapes as the device convolution makes them, weighed by the FFT library: they
    // share one work area, of the largest size among them
    auto weigh = [&L](GpuFFTKind kind, std::size_t length, std::size_t istride, std::size_t idist, std::size_t ostride,
                      std::size_t odist, std::size_t batch) {
        L.work_bytes = std::max(L.work_bytes, gpu_fft_work_bytes(kind, length, istride, idist, ostride, odist, batch));
    };
    // the x plans: lines of all three components one after the other
    weigh(GpuFFTKind::R2C, L.Nx, 1, L.Nx, 1, L.Hx, x_lines);
    weigh(GpuFFTKind::C2R, L.Nx, 1, L.Hx, 1, L.Nx, x_lines);
    // the y plan: interleaved rows in the batched film form, else the transposed lines
    if (L.batched_2D) weigh(GpuFFTKind::C2C, L.Ny, 3 * L.Hx, 1, 3 * L.Hx, 1, 3 * L.Hx);
    else weigh(GpuFFTKind::C2C, L.Ny, 1, L.Ny, 1, L.Ny, y_lines);
    if (n.z > 1 && !L.q2D_mode) {
        // the z plan runs component by component
        const std::size_t z_lines = product({L.Hx, L.Ny});
        L.execution_elements = std::max(L.execution_elements, product({z_lines, L.Nz}));
        weigh(GpuFFTKind::C2C, L.Nz, z_lines, 1, z_lines, 1, z_lines);
    }
    return L;
}
