/*
 * Carries atomistic moments onto a macrocell grid on the GPU and macrocell fields back onto the
 * moments, through transfer entries taken from the CPU module's arrays. size_macrocells has to
 * succeed first: it sizes M_dm and H_dm, ties them to the mesh twin's M1 and Heff1, and records
 * the entry counts. After that, gather_moments fills the convolution's input, and
 * add_macrocell_field spreads a resulting field over the moments.
 */
#include "atomistic/Atom_LongRangeFieldCUDA.h"

#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "demag/DemagDefs.h"
#include "meshes/MeshOwner.h"

namespace {

using T3 = cuTransfer<cuReal3>;
using V3 = cuVEC<cuReal3>;
using V3_VC = cuVEC_VC<cuReal3>;

} // namespace

Atom_LongRangeFieldCUDA::Atom_LongRangeFieldCUDA(Atom_MeshCUDA* paMeshCUDA_, DisplayFieldMember display_member_)
    : paMeshCUDA(paMeshCUDA_), display_member(display_member_)
{
}

Atom_LongRangeFieldCUDA::~Atom_LongRangeFieldCUDA()
{
    (void)set_gpu_value(paMeshCUDA->managed_view.dev().member(display_member), static_cast<cuVEC<cuReal3>*>(nullptr));
}

bool Atom_LongRangeFieldCUDA::long_range_allocated() const { return !M_dm.is_null() && !H_dm.is_null() && store_allocated(); }

ErrorRecord Atom_LongRangeFieldCUDA::name_display_field(cuVEC<cuReal3>* display_field, ErrorRecord error)
{
    // An error passed in comes back unchanged and the record stays unwritten, so the first failure
    // is the one reported.
    if (!error.error_code && set_gpu_value(paMeshCUDA->managed_view.dev().member(display_member), display_field) != cudaSuccess)
        error.set_error(ERRCODE_GPU_CRIT);
    return error;
}

ErrorRecord Atom_LongRangeFieldCUDA::size_macrocells(const VEC<DBL3>& cpu_M, const VEC<DBL3>& cpu_H, cuReal3 h, cuRect rect,
                                                     std::size_t cells, const std::string& origin)
{
    ErrorRecord error(origin);
    // Zeroed ahead of the checks, so a failed sizing leaves no counts from an earlier grid.
    in_count = out_count = 0;
    if (cpu_M.linear_size() != cells || cpu_H.linear_size() != cells) return error.set_error(ERRCODE_INCORRECTCONFIG);
    if (!V3::resize(M_dm.dev(), h, rect) || !V3::resize(H_dm.dev(), h, rect) || V3::get_gpu_size(M_dm.dev()) != cells ||
        V3::get_gpu_size(H_dm.dev()) != cells)
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    T3::Meshes in, out;
    in.in = {V3_VC::base(paMeshCUDA->M1.dev())};
    out.out = {paMeshCUDA->Heff1.dev()};
    if (!T3::set_up(V3::transfer_of(M_dm.dev()), in, cpu_M) || !T3::set_up(V3::transfer_of(H_dm.dev()), out, cpu_H))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    in_count = cpu_M.transfer.transfer_in_info_size;
    out_count = cpu_H.transfer.transfer_out_info_size;
    return error;
}

void Atom_LongRangeFieldCUDA::free_arrays()
{
    V3::clear(M_dm.dev());
    V3::clear(H_dm.dev());
    free_saved_fields();
    in_count = out_count = 0;
}

int Atom_LongRangeFieldCUDA::usable_speedup_level() const { return DemagSpeedupStoreCUDA::usable_speedup_level(paMeshCUDA->cpu_mesh->pSMesh); }

bool Atom_LongRangeFieldCUDA::display_wanted(int module) const
{
    Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    const bool rect_output = mesh.IsOutputDataSet_withRect(ATOM_DATA_E_DEMAG);
    const bool monte_carlo = mesh.IsStageSet(demag_defs::SS_MONTECARLO);
    return mesh.Module_Heff_Display == module || mesh.Module_Energy_Display == module || rect_output || monte_carlo;
}

void Atom_LongRangeFieldCUDA::mark_monte_carlo_stage() const
{
    Atom_Mesh& mesh = *paMeshCUDA->cpu_mesh;
    if (mesh.IsStageSet(demag_defs::SS_MONTECARLO)) mesh.Set_Demag_MonteCarlo_Flag(true);
}

void Atom_LongRangeFieldCUDA::gather_moments(std::size_t cells)
{
    const cu_ptr<V3> M = M_dm.dev();
    // Clearing first leaves a macrocell that no entry reaches at zero instead of its previous
    // moment.
    V3::set(M, cells, cuReal3());
    T3::transfer_in(V3::transfer_of(M), in_count, V3::quantity_slot(M));
}

void Atom_LongRangeFieldCUDA::add_macrocell_field(cu_ptr<cuVEC<cuReal3>> F)
{
    // The entries are those of H_dm while the values come from F, so F must share H_dm's cell
    // numbering.
    T3::transfer_out(V3::transfer_of(H_dm.dev()), out_count, V3::quantity_slot(F), 0);
}
