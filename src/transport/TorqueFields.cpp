/*
 * Computes two effective fields that an electric current exerts on the magnetisation and adds them
 * to the mesh's field. For each magnetic cell, UpdateField reads the material coefficients, takes
 * the current density from the electric cell at its centre, and hands both with M to a formula in
 * transport_cell. The result is added to Heff and, if the display arrays are sized for it, also
 * stored there. Initialize prepares those arrays. As the fields are added, a second UpdateField on
 * the same Heff counts them twice.
 */
#include "transport/TorqueFields.h"

#include <algorithm>
#include <cmath>

#include "core/CellThreads.h"
#include "transport/TransportCell.h"
#include "transport/TorqueFieldsCUDA.h"

namespace {

// Linear index of the electric cell that holds the centre of magnetic cell idx.
transport_cell::GridCellOf electric_cell_of(const Mesh& mesh) { return transport_cell::GridCellOf(mesh.n, mesh.h, mesh.E.n, mesh.E.h); }

// Both UpdateField methods leave at once, with Heff untouched, when this fails. The equal sizes
// let one electric index read E and elC, and one magnetic index read M and Heff.
bool has_current(const Mesh& mesh)
{
    return mesh.E.linear_size() && mesh.elC.linear_size() == mesh.E.linear_size() && mesh.M.linear_size() &&
           mesh.Heff.linear_size() == mesh.M.linear_size();
}

ErrorRecord initialize_torque_display(LocalModule& module, Mesh& mesh, const std::string& class_name, int moduleID)
{
    // The display flags compare the mesh's chosen module with moduleID, so each module must pass
    // its own. The last argument tells whether there is a second sub-lattice to show.
    ErrorRecord error(class_name);
    error = module.UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, mesh.Module_Heff_Display == moduleID,
                                             mesh.Module_Energy_Display == moduleID,
                                             mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC);
    // Set only on success, so a failed array update does not mark the module as initialized.
    if (!error) module.initialized = true;
    return error;
}

}  // namespace

SOTField::SOTField(Mesh* pMesh) : LocalModule(pMesh, "SOTField"), ProgramState(this, {}) { finish_construction(); }

ErrorRecord SOTField::CreateCUDAModule() { return create_twin<SOTFieldCUDA>(this); }

ErrorRecord SOTField::Initialize() { return initialize_torque_display(*this, *owner_mesh, class_name, MOD_SOTFIELD); }

double SOTField::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    if (!has_current(mesh)) return 0.0;
    const int type = mesh.GetMeshType();
    const int N = static_cast<int>(mesh.M.linear_size());
    // The thickness of the whole mesh along z, not of one cell: the field is worked out for the
    // full layer.
    const double d = mesh.meshRect.e.z - mesh.meshRect.s.z;
    // One electric cell stands for the whole magnetic cell, with no averaging. With 3 nm magnetic
    // and 1 nm electric cells, magnetic cell 0 has its centre at 1.5 nm and reads electric cell 1
    // along that axis.
    const transport_cell::GridCellOf ecell = electric_cell_of(mesh);
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& E = mesh.E;
    const VEC_VC<double>& elC = mesh.elC;
    // Tested by size, as writing a display array that does not match M would run past its end.
    const bool display = Module_Heff.linear_size() == static_cast<size_t>(N);
    // These take the magnetic cell index, not the electric one used for E and elC.
    const auto SHA_c = mesh.cell_parameter_mcoarse(mesh.SHA);
    const auto flST_c = mesh.cell_parameter_mcoarse(mesh.flSOT);
    const auto STp_c = mesh.cell_parameter_mcoarse(mesh.STp);

    if (type == MESHTYPE_FERROMAGNETIC) {
        const auto grel_c = mesh.cell_parameter_mcoarse(mesh.grel);
        const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        // Each pass writes only its own idx, so the threads need no lock.
        for (int idx = 0; idx < N; idx++) {
            const double grel = grel_c(idx);
            // A cell without grel gets no field, and its display entry keeps what it held.
            if (!transport_cell::nonzero(grel)) continue;
            const int e = ecell(idx);
            const DBL3 H = transport_cell::sot_field(SHA_c(idx), flST_c(idx), Ms_c(idx), grel, d, STp_c(idx), E[e] * elC[e], M[idx]);
            // Heff is shared with other contributions and so is added to, while the display entry
            // holds this field alone and is overwritten.
            mesh.Heff[idx] += H;
            if (display) Module_Heff[idx] = H;
        }
    }
    else if (type == MESHTYPE_ANTIFERROMAGNETIC) {
        const VEC_VC<DBL3>& M2 = mesh.M2;
        // The sub-lattices are walked with one index, so M2 and Heff2 must match M before the loop
        // starts.
        if (M2.linear_size() != M.linear_size() || mesh.Heff2.linear_size() != M.linear_size()) return 0.0;
        const bool display2 = Module_Heff2.linear_size() == static_cast<size_t>(N);
        const auto grel_c = mesh.cell_parameter_mcoarse(mesh.grel_AFM);
        const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms_AFM);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
        for (int idx = 0; idx < N; idx++) {
            const DBL2 grel = grel_c(idx);
            if (!transport_cell::nonzero(grel.x + grel.y)) continue;
            const DBL2 Ms = Ms_c(idx);
            const int e = ecell(idx);
            // Both sub-lattices see the same current and the same coefficients SHA, flSOT and STp;
            // they differ in Ms, grel and their own magnetisation. With grel (2, 0) only Heff
            // changes.
            const DBL3 J = E[e] * elC[e], STp = STp_c(idx);
            const double SHA = SHA_c(idx), flST = flST_c(idx);
            // a sub-lattice whose own grel vanishes has no torque coefficient: it gets no field
            if (transport_cell::nonzero(grel.x)) {
                const DBL3 HA = transport_cell::sot_field(SHA, flST, Ms.x, grel.x, d, STp, J, M[idx]);
                mesh.Heff[idx] += HA;
                if (display) Module_Heff[idx] = HA;
            }
            if (transport_cell::nonzero(grel.y)) {
                const DBL3 HB = transport_cell::sot_field(SHA, flST, Ms.y, grel.y, d, STp, J, M2[idx]);
                mesh.Heff2[idx] += HB;
                if (display2) Module_Heff2[idx] = HB;
            }
        }
    }
    return 0.0;
}

STField::STField(Mesh* pMesh) : LocalModule(pMesh, "STField"), ProgramState(this, {}) { finish_construction(); }

ErrorRecord STField::CreateCUDAModule() { return create_twin<STFieldCUDA>(this); }

ErrorRecord STField::Initialize() { return initialize_torque_display(*this, *owner_mesh, class_name, MOD_STFIELD); }

// Follows the same steps as SOTField, but with one magnetisation and one Heff, and without a
// branch on the mesh type.
double STField::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    if (!has_current(mesh)) return 0.0;
    const int N = static_cast<int>(mesh.M.linear_size());
    const double d = mesh.meshRect.e.z - mesh.meshRect.s.z;
    const transport_cell::GridCellOf ecell = electric_cell_of(mesh);
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& E = mesh.E;
    const VEC_VC<double>& elC = mesh.elC;
    const bool display = Module_Heff.linear_size() == static_cast<size_t>(N);
    const auto grel_c = mesh.cell_parameter_mcoarse(mesh.grel);
    const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
    const auto flST_c = mesh.cell_parameter_mcoarse(mesh.flSOT);
    const auto STq_c = mesh.cell_parameter_mcoarse(mesh.STq);
    const auto STa_c = mesh.cell_parameter_mcoarse(mesh.STa);
    const auto STp_c = mesh.cell_parameter_mcoarse(mesh.STp);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        const double grel = grel_c(idx);
        if (!transport_cell::nonzero(grel)) continue;
        const int e = ecell(idx);
        // Only the z component of the current density enters, with its sign: a current flowing
        // purely in the plane passes zero to the formula, and reversing the current reverses the
        // value passed.
        const DBL3 H = transport_cell::st_field(flST_c(idx), Ms_c(idx), grel, d, STq_c(idx), STa_c(idx), STp_c(idx),
                                                elC[e] * E[e].z, M[idx]);
        mesh.Heff[idx] += H;
        if (display) Module_Heff[idx] = H;
    }
    return 0.0;
}
