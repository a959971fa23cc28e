// The atomistic Monte Carlo sweeps on the device: configuration of their state, the classic and
// constrained red/black sweeps and the measuring rule of the acceptance rate.

#include <algorithm>
#include <cmath>

#include "atomistic/Atom_Mesh_Cubic.h"
#include "atomistic/Atom_Mesh_CubicCUDA.h"
#include "atomistic/Atom_Mesh_CubicCUDA_MonteCarlo.h"
#include "atomistic/Atom_MonteCarloMove.h"
#include "atomistic/Atom_ZeemanCUDA.h"
#include "gpu/cuRedBlackSweep.h"
#include "meshes/MeshDefs.h"
#include "platform/Tick.h"

bool atom_mc_cuda::energy_change_on_device(int module_id)
{
    switch (module_id) {
    case MOD_EXCHANGE:
    case MOD_DMEXCHANGE:
    case MOD_IDMEXCHANGE:
    case MOD_VIDMEXCHANGE:
    case MOD_ANIUNI:
    case MOD_ANIBI:
    case MOD_ANICUBI:
    case MOD_ANITENS:
    case MOD_MOPTICAL:
    case MOD_DEMAG_N:
    case MOD_ZEEMAN:
    case MOD_DEMAG:
    case MOD_DIPOLEDIPOLE:
    case MOD_SURFEXCHANGE:
    // no magnetic energy
    case MOD_HEAT: return true;
    default: return false;
    }
}

namespace {

// the grid's odd periodic axes (whose last layer meets the first in one colour)
int odd_axes(const Atom_Mesh_Cubic& mesh)
{
    const SZ3& n = mesh.n;
    return red_black::odd_periodic_axes(n.x, n.y, n.z, mesh.M1.pbc_x, mesh.M1.pbc_y, mesh.M1.pbc_z);
}

bool has_odd_seam(const Atom_Mesh_Cubic& mesh) { return odd_axes(mesh) != 0; }

} // namespace

ErrorRecord Atom_Mesh_CubicCUDA::set_cmc_n(const DBL3& direction)
{
    ErrorRecord error(std::string("Atom_Mesh_CubicCUDA::set_cmc_n"));
    if (cmc_n.is_null()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    // the stored direction keeps the value it was given; the sweeps use its unit vector
    const double length = direction.norm();
    const DBL3 unit = length > 0.0 ? direction / length : DBL3();
    if (set_gpu_value(cmc_n.dev(), cuReal3(unit)) != cudaSuccess) return error.set_error(ERRCODE_GPU_CRIT);
    if (cpu_mesh_cubic->mc_constrain) return ConfigureMonteCarlo();
    return error;
}

ErrorRecord Atom_Mesh_CubicCUDA::ConfigureMonteCarlo()
{
    ErrorRecord error(std::string("Atom_Mesh_CubicCUDA::ConfigureMonteCarlo"));
    const std::size_t cells = n.dim();
    if (mc_prng.is_null()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    // a stream per cell: no two threads of a pass share a state
    mc_prng_states = 0;
    if (get_gpu_value(mc_prng.dev().member(&cuTavikRand::states_size)) != std::max<std::size_t>(cells, 1) ||
        !get_gpu_value(mc_prng.dev().member(&cuTavikRand::per_thread))) {
        if (cuTavikRand::initialize(mc_prng.dev(), cuTavikRand::distinct_seed(tick_ms()), cells) != cudaSuccess)
            return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    // the sweeps test the generator's size against the cells from this host copy
    mc_prng_states = get_gpu_value(mc_prng.dev().member(&cuTavikRand::states_size));
    if (!cpu_mesh_cubic->mc_constrain) return error;

    std::size_t red = 0, black = 0;
    atom_mc::colour_counts(n, red, black);
    if (!cells) red = black = 0;
    const bool ok = (mc_red_cells.size() == red || mc_red_cells.resize(red)) && (mc_red_keys.size() == red || mc_red_keys.resize(red)) &&
                    (mc_black_cells.size() == black || mc_black_cells.resize(black)) &&
                    (mc_black_keys.size() == black || mc_black_keys.resize(black)) && mc_sort.reserve(red) == cudaSuccess;
    if (!ok) {
        mc_red_cells.clear();
        mc_red_keys.clear();
        mc_black_cells.clear();
        mc_black_keys.clear();
        mc_sort.clear();
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    return error;
}

bool Atom_Mesh_CubicCUDA::MonteCarloOnDevice()
{
    Atom_Mesh_Cubic& mesh = *cpu_mesh_cubic;
    const std::size_t cells = n.dim();
    if (mc_prng.is_null() || mc_prng_states < cells) return false;
    if (mesh.mc_constrain) {
        std::size_t red = 0, black = 0;
        atom_mc::colour_counts(n, red, black);
        if (mc_red_cells.size() != red || mc_red_keys.size() != red || mc_black_cells.size() != black || mc_black_keys.size() != black ||
            mc_sort.capacity() < red)
            return false;
    }
    for (int i = 0; i < mesh.pMod.size(); i++)
        if (!atom_mc_cuda::energy_change_on_device(mesh.pMod.get_id_from_index(i).x)) return false;
    if (Modules* zeeman = mesh.GetModule(MOD_ZEEMAN)) {
        auto* twin = dynamic_cast<Atom_ZeemanCUDA*>(zeeman->pModuleCUDA);
        if (!twin || !twin->PublishField()) return false;
    }
    return true;
}

namespace {

// The acceptance rate of a sweep by the measuring rule: measured (read back) until it comes within
// 0.1 of the target, then once in every 100 sweeps; the sweeps between report the target.
float sweep_result(MeshBaseCUDA& twin, bool measured, double target)
{
    if (!measured) {
        twin.mc_reduction_counter = (twin.mc_reduction_counter + 1) % 100;
        return static_cast<float>(target);
    }
    const float rate = get_gpu_value(twin.mc_acceptance_sum.dev());
    twin.mc_last_acceptance = rate;
    if (std::fabs(target - rate) < 0.1) twin.mc_reduction_counter = 1;
    return rate;
}

// what the passes of a sweep read (accepted moves counted when the sweep measures its rate)
atom_mc_cuda::SweepLaunch sweep_launch(Atom_Mesh_CubicCUDA& twin, float cone_angle_deg, bool measure)
{
    atom_mc_cuda::SweepLaunch s;
    s.mesh = twin.managed_view.dev();
    s.module_ids = twin.module_ids.data().device_address();
    s.module_count = twin.num_modules.dev();
    s.Ha = twin.applied_field ? twin.applied_field->dev().device_address() : nullptr;
    s.prng = twin.mc_prng.dev();
    s.cone = static_cast<float>(static_cast<double>(cone_angle_deg) * atom_mc::PI<double> / 180.0);
    s.acceptance = measure ? twin.mc_acceptance_sum.dev().device_address() : nullptr;
    return s;
}

} // namespace

float Atom_Mesh_CubicCUDA::Iterate_MonteCarloCUDA_Classic(float cone_angle_deg, double target_acceptance)
{
    const bool measure = mc_reduction_counter == 0;
    if (measure) set_gpu_value(mc_acceptance_sum.dev(), 0.0f);
    const atom_mc_cuda::SweepLaunch s = sweep_launch(*this, cone_angle_deg, measure);
    // a failed launch (recorded as the device fault) leaves its cells unmoved
    const std::size_t cells = n.dim();
    if (cells) {
        for (int colour = 0; colour < 2; colour++) atom_mc_cuda::launch_classic(cells, s, colour);
        const int axes = odd_axes(*cpu_mesh_cubic);
        if (axes) atom_mc_cuda::launch_classic_seam(cuSZ3(n), axes, s);
    }
    return sweep_result(*this, measure, target_acceptance);
}

float Atom_Mesh_CubicCUDA::Iterate_MonteCarloCUDA_Constrained(float cone_angle_deg, double target_acceptance)
{
    const bool measure = mc_reduction_counter == 0;
    set_gpu_value(mc_acceptance_sum.dev(), 0.0f);
    set_gpu_value(cmc_sum.dev(), 0.0f);
    const std::size_t cells = n.dim();
    if (cells) {
        atom_mc_cuda::launch_projection(cells, managed_view.dev(), cmc_sum.dev(), cmc_n.dev());
        // every cell's index and key in its colour's list, the lists sorted by key: each colour's
        // cells in a random order
        atom_mc_cuda::launch_set_indices(cells, managed_view.dev(), mc_red_cells.data().device_address(),
                                         mc_red_keys.data().device_address(), mc_black_cells.data().device_address(),
                                         mc_black_keys.data().device_address(), mc_prng.dev());
        gpu_sort_by_key(mc_sort, mc_red_keys.data().device_address(), mc_red_cells.data().device_address(), mc_red_cells.size());
        gpu_sort_by_key(mc_sort, mc_black_keys.data().device_address(), mc_black_cells.data().device_address(), mc_black_cells.size());

        const atom_mc_cuda::SweepLaunch s = sweep_launch(*this, cone_angle_deg, measure);
        const bool seam = has_odd_seam(*cpu_mesh_cubic);
        for (const cu_arr<int>* list : {&mc_red_cells, &mc_black_cells}) {
            const int count = static_cast<int>(list->size());
            atom_mc_cuda::launch_constrained(count, list->data().device_address(), s, cmc_sum.dev(), cmc_n.dev(), false);
            if (seam) atom_mc_cuda::launch_constrained(count, list->data().device_address(), s, cmc_sum.dev(), cmc_n.dev(), true);
        }
    }
    return sweep_result(*this, measure, target_acceptance);
}
