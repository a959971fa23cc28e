#pragma once

// AFMesh: the micromagnetic mesh of a two-sub-lattice antiferromagnet or ferrimagnet (mesh kind
// 5). Every cell holds M (sub-lattice A) and M2 (sub-lattice B), each with its own effective
// field (Heff, Heff2); the magnetic parameters are pairs (A, B), and a Neel temperature with
// intra- and inter-lattice couplings sets their temperature dependence.
//
// A new mesh is antiparallel along x (M along -x with Ms_A, M2 along +x with Ms_B) and gets the
// exchange, uniaxial anisotropy and applied field modules (the applied field first); a loaded
// one is an empty shell until the loader has read its members and called after_load.
//
// What it shares with the ferromagnetic mesh (configuration, GPU switch, moving mesh, dipole
// coupling, skyrmion and domain-wall outputs, dm/dt averages of M, histograms, magnetisation
// patterns, M2 taking the antiparallel state) is in MagneticMesh. The files: AFMesh.cpp
// (construction, iteration preparation), AFMesh_Temperature.cpp (Neel temperature, moments and
// couplings), AFMesh_Analysis.cpp (dm/dt averages of M2).

#include <memory>
#include <tuple>

#include "materials/MeshParamsEvaluation.h"
#include "meshes/FMeshEquation.h"
#include "meshes/MagneticMesh.h"
#include "state/ProgramState.h"

class AFMesh;

// the saved members, in file order
using AFMeshSavedTypes =
    mesh_saved::join_t<
        // mesh head, grids and cell arrays
        mesh_saved::HeadTypes, mesh_saved::MagneticGridTypes,
        std::tuple<VEC_VC<DBL3>, VEC_VC<DBL3>, VEC_VC<double>, VEC_VC<DBL3>, VEC_VC<double>, VEC_VC<double>,
                   VEC_VC<double>>,
        MagneticMeshMiddleTypes,
        // grel_AFM ... D_AFM, Dh, dh_dir, D_dir, tau_ii, tau_ij, J1, J2
        std::tuple<mesh_saved::MPD2, mesh_saved::MPD2, mesh_saved::MPD2, mesh_saved::MPD2,
                   mesh_saved::MPD2, mesh_saved::MPD2, mesh_saved::MPD2, mesh_saved::MPD2,
                   mesh_saved::MPD, mesh_saved::MPD3, mesh_saved::MPD3, mesh_saved::MPD2,
                   mesh_saved::MPD2, mesh_saved::MPD, mesh_saved::MPD>,
        // anisotropies, susceptibility, transport
        std::tuple<mesh_saved::MPD2, mesh_saved::MPD2, mesh_saved::MPD2, mesh_saved::MPD3,
                   mesh_saved::MPD3, mesh_saved::MPD3, std::vector<DBL4>, std::vector<DBL4>, mesh_saved::MPD2,
                   mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD,
                   mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD3>,
        // temperature and heat
        mesh_saved::MagneticTemperatureTypes, std::tuple<mesh_saved::MPD2, mesh_saved::MPD>,
        mesh_saved::MagneticHeatTypes>;
using AFMeshState = ProgramState<AFMesh, AFMeshSavedTypes, ModuleSlots<18>::types>;

class AFMesh : public MagneticMesh, public AFMeshState {
public:
    // the equation of motion of M and M2 (never null)
    std::unique_ptr<AFMeshEquation> meshODE;

    // the loading form: every value then comes from the simulation file
    explicit AFMesh(MeshOwner* pSMesh_);
    // a new mesh of a rectangle (absolute) and a cell size
    AFMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_);
    ~AFMesh() override;

    std::string saved_class_name() const override { return "AFMesh"; }

    // the saved members, with the module list in its saved form
    void save_state(std::ostream& os) const
    {
        prepare_module_list_for_saving<18>();
        AFMeshState::save_state(os);
        pMod_state.clear_delete();
    }
    void after_load() override { after_load_magnetic(); }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Iteration (AFMesh.cpp)

    void PrepareNewIteration() override;
    void PrepareNewIterationCUDA() override;


    DBL3 dMdt2(int idx) { return meshODE->dMdt2(idx); }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Neel temperature, atomic moments and sub-lattice couplings (AFMesh_Temperature.cpp)

    void SetCurieTemperature(double Tc, bool set_default_dependences) override;
    void SetAtomicMagneticMoment(DBL2 atomic_moment_) override;
    void SetTcCoupling(DBL2 tau_intra, DBL2 tau_inter) override;
    void SetTcCoupling_Intra(DBL2 tau) override;
    void SetTcCoupling_Inter(DBL2 tau) override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // dm/dt averages of sub-lattice B (AFMesh_Analysis.cpp)

    DBL3 Average_dmdt2(Rect rect) override;
    DBL3 Average_mxdmdt2(Rect rect) override;

protected:
    MeshCUDA* new_gpu_twin() override;
    FMeshEquation& equation() override { return *meshODE; }
    DBL2 new_magnetisation_lengths() override { return Ms_AFM.current_value; }
    // the patterns set Ms_AFM at 0 K
    DBL2 pattern_lengths() override { return Ms_AFM.get(0.0); }
    void fill_ms_scaling_from_magnetisation() override
    {
        Ms_AFM.fill_zero_scaling_from_magnitude(M, Ms_AFM.value_at_0K.x);
    }
    // rebuilt for the loaded Neel temperature, couplings and moments
    void rebuild_tables_after_load() override;

private:
    // the me1, me2, chi1, chi2, alpha1, alpha2 tables for a Neel temperature and the reduced
    // field of each sub-lattice (kelvin)
    void rebuild_special_functions(double Tc, DBL2 field_term);
    // the reduced applied field of each sub-lattice (kelvin); zero without an applied-field module
    DBL2 reduced_field();
};

// The saved-state code of the mesh is compiled once, in AFMesh.cpp, not in every file
// that saves or loads a mesh.
extern template class ProgramState<AFMesh, AFMeshSavedTypes, ModuleSlots<18>::types>;
