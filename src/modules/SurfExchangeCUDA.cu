// The surface-exchange kernels: one thread per column (i, j) of the mesh. The surface cell of the
// column (top or bottom layer) finds its contact in the array of coupled-mesh records: the first
// mesh whose rectangle holds the contact point (within 1e-11 m) at a non-empty cell. The CPU
// module's contact formula gives the field, added to every cell of the column, and the energy
// density; with do_reduction the display arrays of the column take them and the block sums the
// energy terms ε/count (two sub-lattices: (εA + εB)/(2 count)) into the module's energy.

#include "modules/SurfExchangeCUDA.h"

#include "gpu/cuReductions.h"
#include "modules/LocalModuleKernelsCUDA.h"

namespace surfexchange_cuda {


// The column kernel. Term(mesh, c, contact, J, t) -> CellTerm2 (a ferromagnetic twin leaves HB
// and eB at zero), J the interface constants (the contact's at a top surface, the cell's own at
// a bottom one).
template <bool top, bool two_sublattices, typename Term>
__device__ inline void surface_columns(ManagedMeshCUDA& mesh, const ManagedMeshCUDA* list, std::size_t count, ManagedModulesCUDA& module,
                                       int coupled_cells_count, bool do_reduction, Term&& term)
{
    cuVEC_VC<cuReal3>& M = *mesh.pM;
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y), nz = static_cast<int>(M.n.z);
    const int q = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float energy_term = 0.0f;
    bool offered = false;
    Contact contact{nullptr, 0, cuReal3()};
    const int i = q % nx, j = q / nx;
    const int c = i + nx * (j + ny * (top ? nz - 1 : 0));
    if (q < nx * ny && (M.ngbrFlags[c] & NGBR_NOTEMPTY) && find_contact(M, i, j, top, list, count, contact)) {
        const cuVAL2<float> J = interface_constants(mesh, top, c, contact);
        const float t = M.rect.e.z - M.rect.s.z;
        const local_module_cuda::CellTerm2 r = term(c, contact, J, t);
        const float e = two_sublattices ? (r.eA + r.eB) / 2.0f : r.eA;
        for (int k = 0; k < nz; k++) {
            const int ck = i + nx * (j + ny * k);
            mesh.pHeff->quantity[ck] += r.HA;
            if constexpr (two_sublattices) mesh.pHeff2->quantity[ck] += r.HB;
            if (!do_reduction) continue;
            if (static_cast<std::size_t>(ck) < module.pModule_Heff->n.dim()) module.pModule_Heff->quantity[ck] += r.HA;
            if (static_cast<std::size_t>(ck) < module.pModule_energy->n.dim()) module.pModule_energy->quantity[ck] += r.eA;
            if constexpr (two_sublattices) {
                if (static_cast<std::size_t>(ck) < module.pModule_Heff2->n.dim()) module.pModule_Heff2->quantity[ck] += r.HB;
                if (static_cast<std::size_t>(ck) < module.pModule_energy2->n.dim()) module.pModule_energy2->quantity[ck] += r.eB;
            }
        }
        if (do_reduction) {
            energy_term = coupled_cells_count ? e / static_cast<float>(coupled_cells_count) : 0.0f;
            offered = true;
        }
    }
    if (do_reduction) cu_reduce::reduction_sum(energy_term, offered, *module.penergy);
}

// the ferromagnetic twin: the contact of the CPU module with a ferromagnetic or a
// two-sub-lattice coupled cell
template <bool top, bool coupled_afm>
__device__ inline void fm_columns(ManagedMeshCUDA& mesh, const ManagedMeshCUDA* list, std::size_t count, ManagedModulesCUDA& module,
                                  int coupled_cells_count, bool do_reduction)
{
    surface_columns<top, false>(mesh, list, count, module, coupled_cells_count, do_reduction,
                                [&mesh](int c, const Contact& contact, const cuVAL2<float>& J, float t) {
                                    const surfexchange_cell::Contact<float> r =
                                        fm_contact<coupled_afm>(mesh, c, mesh.pM->quantity[c], contact, J, t);
                                    local_module_cuda::CellTerm2 term;
                                    term.HA = cuReal3(r.H);
                                    term.eA = r.e;
                                    term.HB = cuReal3();
                                    term.eB = 0.0f;
                                    return term;
                                });
}

// the two-sub-lattice twin: A through J1, B through J2, each bilinear, to a ferromagnetic
// coupled cell's moment or to the same sub-lattice of a two-sub-lattice one
template <bool top, bool coupled_afm>
__device__ inline void afm_columns(ManagedMeshCUDA& mesh, const ManagedMeshCUDA* list, std::size_t count, ManagedModulesCUDA& module,
                                   int coupled_cells_count, bool do_reduction)
{
    surface_columns<top, true>(mesh, list, count, module, coupled_cells_count, do_reduction,
                               [&mesh](int c, const Contact& contact, const cuVAL2<float>& J, float t) {
                                   cuVAL2<float> Ms = mesh.pMs_AFM->current_value;
                                   mesh.update_parameters_mcoarse(c, mesh.pMs_AFM, Ms);
                                   const cuReal3 mA = cuReal3(mesh.pM->quantity[c] / Ms.x);
                                   const cuReal3 mB = cuReal3(mesh.pM2->quantity[c] / Ms.y);
                                   const cuReal3 uA = unit(contact.mesh->pM->quantity[contact.cell]);
                                   const cuReal3 uB = coupled_afm ? unit(contact.mesh->pM2->quantity[contact.cell]) : uA;
                                   const surfexchange_cell::Contact<float> a = surfexchange_cell::sublattice<float>(J.x, Ms.x, t, mA, uA);
                                   const surfexchange_cell::Contact<float> b = surfexchange_cell::sublattice<float>(J.y, Ms.y, t, mB, uB);
                                   local_module_cuda::CellTerm2 term;
                                   term.HA = cuReal3(a.H);
                                   term.HB = cuReal3(b.H);
                                   term.eA = a.e;
                                   term.eB = b.e;
                                   return term;
                               });
}

} // namespace surfexchange_cuda

namespace {
namespace kernel {

using namespace surfexchange_cuda;

#define TAVIK_SURFEXCHANGE_KERNEL(name, body, top, afm)                                                                              \
    __global__ void name(ManagedMeshCUDA& mesh, ManagedMeshCUDA*& list, std::size_t count, ManagedModulesCUDA& module,              \
                         int& coupled_cells_count, bool do_reduction)                                                               \
    {                                                                                                                                \
        body<top, afm>(mesh, list, count, module, coupled_cells_count, do_reduction);                                               \
    }

TAVIK_SURFEXCHANGE_KERNEL(SurfExchangeCUDA_TopFM_UpdateField, fm_columns, true, false)
TAVIK_SURFEXCHANGE_KERNEL(SurfExchangeCUDA_BotFM_UpdateField, fm_columns, false, false)
TAVIK_SURFEXCHANGE_KERNEL(SurfExchangeCUDA_TopAFM_UpdateField, fm_columns, true, true)
TAVIK_SURFEXCHANGE_KERNEL(SurfExchangeCUDA_BotAFM_UpdateField, fm_columns, false, true)
TAVIK_SURFEXCHANGE_KERNEL(SurfExchangeCUDA_AFM_TopFM_UpdateField, afm_columns, true, false)
TAVIK_SURFEXCHANGE_KERNEL(SurfExchangeCUDA_AFM_BotFM_UpdateField, afm_columns, false, false)
TAVIK_SURFEXCHANGE_KERNEL(SurfExchangeCUDA_AFM_TopAFM_UpdateField, afm_columns, true, true)
TAVIK_SURFEXCHANGE_KERNEL(SurfExchangeCUDA_AFM_BotAFM_UpdateField, afm_columns, false, true)

#undef TAVIK_SURFEXCHANGE_KERNEL

} // namespace kernel
} // namespace

void SurfExchangeCUDA_UpdateField(SurfContact contact, bool two_sublattices, std::size_t columns, cu_ptr<ManagedMeshCUDA> mesh,
                                  cu_ptr<ManagedMeshCUDA*> coupled, std::size_t coupled_count, cu_ptr<ManagedModulesCUDA> module,
                                  cu_ptr<int> coupled_cells_count, bool do_reduction)
{
#define TAVIK_SURFEXCHANGE_LAUNCH(kernel_name)                                                                                       \
    cu_launch(kernel::kernel_name, columns, mesh, coupled, coupled_count, module, coupled_cells_count, do_reduction)
    if (!two_sublattices) {
        switch (contact) {
        case SurfContact::top_fm: TAVIK_SURFEXCHANGE_LAUNCH(SurfExchangeCUDA_TopFM_UpdateField); break;
        case SurfContact::bottom_fm: TAVIK_SURFEXCHANGE_LAUNCH(SurfExchangeCUDA_BotFM_UpdateField); break;
        case SurfContact::top_afm: TAVIK_SURFEXCHANGE_LAUNCH(SurfExchangeCUDA_TopAFM_UpdateField); break;
        case SurfContact::bottom_afm: TAVIK_SURFEXCHANGE_LAUNCH(SurfExchangeCUDA_BotAFM_UpdateField); break;
        }
    }
    else {
        switch (contact) {
        case SurfContact::top_fm: TAVIK_SURFEXCHANGE_LAUNCH(SurfExchangeCUDA_AFM_TopFM_UpdateField); break;
        case SurfContact::bottom_fm: TAVIK_SURFEXCHANGE_LAUNCH(SurfExchangeCUDA_AFM_BotFM_UpdateField); break;
        case SurfContact::top_afm: TAVIK_SURFEXCHANGE_LAUNCH(SurfExchangeCUDA_AFM_TopAFM_UpdateField); break;
        case SurfContact::bottom_afm: TAVIK_SURFEXCHANGE_LAUNCH(SurfExchangeCUDA_AFM_BotAFM_UpdateField); break;
        }
    }
#undef TAVIK_SURFEXCHANGE_LAUNCH
}
