#include "atomistic/Atom_Mesh_CubicCUDA.h"

#include <cmath>

#include "atomistic/Atom_Mesh_Cubic.h"
#include "atomistic/Atom_Mesh_CubicCUDA_Measure.h"
#include "meshes/MeshCUDA_Statistics.h"
#include "meshes/MagMeshOps.h"
#include "meshes/MeshDefs.h"
#include "platform/Tick.h"

Atom_Mesh_CubicCUDA::Atom_Mesh_CubicCUDA(Atom_Mesh_Cubic* pMesh) : Atom_MeshCUDA(pMesh), cpu_mesh_cubic(pMesh)
{
    if (cmc_n.is_null() || mc_prng.is_null()) creation_failed();
    else if (set_cmc_n(pMesh->cmc_n).error_code || ConfigureMonteCarlo().error_code) creation_failed();
}

Atom_Mesh_CubicCUDA::~Atom_Mesh_CubicCUDA()
{
    mc_red_cells.clear();
    mc_black_cells.clear();
    mc_red_keys.clear();
    mc_black_keys.clear();
    mc_sort.clear();
}

bool Atom_Mesh_CubicCUDA::GetMeshExchangeCoupling() { return cpu_mesh_cubic->exchange_couple_to_meshes; }

ErrorRecord Atom_Mesh_CubicCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("Atom_Mesh_CubicCUDA"));
    if (!cfg_resizes_mesh(cfgMessage)) return error;
    using VC = cuVEC_VC<cuReal3>;
    using V = cuVEC<cuReal3>;
    if (M1.is_null() || Heff1.is_null()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    const cuReal3 hc(h);
    const cuRect rect(meshRect);
    const bool has_cells = get_gpu_value(M1.dev().member(&VC::n)).dim() != 0;
    bool ok;
    if (has_cells) ok = VC::resize(M1.dev(), hc, rect);
    else {
        using Mirror = decltype(mu_s)::Mirror;
        const float mu = mu_s.is_null() ? 0.0f : get_gpu_value(mu_s.dev().member(&Mirror::current_value));
        ok = VC::assign(M1.dev(), hc, rect, cuReal3(-mu, 0.0f, 0.0f));
    }
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    if (!V::assign(Heff1.dev(), hc, rect, cuReal3())) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    // a generator state for every 128 moments (one for fewer), seeded from the tick count
    const std::size_t cells = n.dim();
    const std::size_t states = cells < 128 ? 1 : cells >> 7;
    if (prng.is_null() || cuTavikRand::initialize(prng.dev(), cuTavikRand::distinct_seed(tick_ms()), states) != cudaSuccess) {
        if (!prng.is_null()) cuTavikRand::initialize(prng.dev(), cuTavikRand::distinct_seed(tick_ms()), 1);
        error.set_error(ERRCODE_OUTOFGPUMEMORY);
    }

    // the Monte Carlo state follows the cells
    if (ConfigureMonteCarlo().error_code) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    // failures of the id list are not reported: the list is then empty
    if (cfgMessage != CONFIGCHANGE_MESHRECT && !rebuild_module_ids()) {
        module_ids.clear();
        if (!num_modules.is_null()) set_gpu_value(num_modules.dev(), 0);
    }
    return error;
}

float Atom_Mesh_CubicCUDA::CheckMoveMesh(bool antisymmetric, double threshold)
{
    if (!cpu_mesh_cubic->move_mesh_trigger || M1.is_null()) return 0.0f;
    using V = cuVEC<cuReal3>;
    const cu_ptr<V> M = cuVEC_VC<cuReal3>::base(M1.dev());
    const cuSZ3 nc = get_gpu_value(M.member(&V::n));
    if (nc.dim() == 0) return 0.0f;
    const int nx = static_cast<int>(nc.x), ny = static_cast<int>(nc.y), nz = static_cast<int>(nc.z);
    const double tenth = nx * 0.1;
    const int w = static_cast<int>(std::ceil(tenth - std::fmin(std::fabs(tenth) * 1e-7, 1e-4)));
    auto strip = [&](int start, int end) { return V::average(M, cuBox(cuINT3(start, 0, 0), cuINT3(end, ny, nz))); };
    const cuReal3 A = strip(0, w), B = strip(w, nx / 2), C = strip(nx / 2, nx - w);
    const float s = antisymmetric ? 1.0f : -1.0f;
    const cuReal3 v(s * B.x + C.x, s * B.y + C.y, s * B.z + C.z);
    const float d = v.norm() * A.norm();
    if (d == 0.0f) return 0.0f;
    const float c = (v.x * A.x + v.y * A.y + v.z * A.z) / d;
    const float shift = static_cast<float>(s * h.x);
    if (c > threshold) return -shift;
    if (c < -threshold) return shift;
    return 0.0f;
}

namespace {

std::size_t moment_cells(const cu_obj<cuVEC_VC<cuReal3>>& M1)
{
    return M1.is_null() ? 0 : get_gpu_value(M1.dev().member(&cuVEC<cuReal3>::n)).dim();
}

} // namespace

float Atom_Mesh_CubicCUDA::GetTopologicalCharge(cuRect rel_rect)
{
    const std::size_t cells = moment_cells(M1);
    if (!cells) return 0.0f;
    if (rel_rect.s == rel_rect.e) rel_rect = cuRect(cuReal3(), cuReal3(meshRect.size()));
    launch_zero_aux_values(aux_sum.dev(), aux_sum3.dev(), aux_count.dev());
    launch_topocharge_sum(cells, M1.dev(), rel_rect, aux_sum.dev());
    return get_gpu_value(aux_sum.dev());
}

void Atom_Mesh_CubicCUDA::Compute_TopoChargeDensity()
{
    const std::size_t cells = moment_cells(M1);
    if (!cells || !cuVEC<float>::resize(aux_sca.dev(), cuReal3(h), cuRect(meshRect))) return;
    launch_topocharge_density(cells, M1.dev(), aux_sca.dev());
}

DBL3 Atom_Mesh_CubicCUDA::Average_dmdt(const cuBox& box, cu_ptr<cuVEC<cuReal3>> sM1, double dT_last, bool cross)
{
    const std::size_t cells = dmdt_box_cells(box);
    if (!cells || !sM1.device_address() || !moment_cells(M1)) return DBL3();
    launch_zero_aux_values(aux_sum.dev(), aux_sum3.dev(), aux_count.dev());
    launch_average_dmdt_atom(cells, M1.dev(), sM1, static_cast<float>(dT_last), box, cross, aux_sum3.dev(), aux_count.dev());
    const std::size_t count = get_gpu_value(aux_count.dev());
    if (!count) return DBL3();
    const cuReal3 s = get_gpu_value(aux_sum3.dev());
    return DBL3(s.x / static_cast<float>(count), s.y / static_cast<float>(count), s.z / static_cast<float>(count));
}
