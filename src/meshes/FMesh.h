#pragma once

// FMesh: the ferromagnetic micromagnetic mesh (mesh kind 1). One magnetisation vector per cell
// of its magnetic grid, moved in time by its equation of motion and by Monte Carlo sweeps, with
// the ferromagnetic parameter set and any of twenty physics modules.
//
// A new mesh is magnetised along -x with Ms and gets the applied field, demag and exchange
// modules (the applied field first); a loaded one is an empty shell until the loader has read
// its members and the owner has sent the simulation-loaded message.
//
// What it shares with the antiferromagnetic mesh (configuration, GPU switch, moving mesh, dipole
// coupling, skyrmion and domain-wall outputs, dm/dt averages, histograms, magnetisation
// patterns) is in MagneticMesh. The files: FMesh.cpp (construction, Curie temperature),
// FMesh_MonteCarlo.cpp (iteration preparation and the Monte Carlo sweep), FMesh_Analysis.cpp
// (thermodynamic averages and histograms).

#include <memory>
#include <tuple>

#include "core/ThreadRandom.h"
#include "materials/MeshParamsEvaluation.h"
#include "meshes/FMeshEquation.h"
#include "meshes/MagneticMesh.h"
#include "state/ProgramState.h"

class FMesh;

// the saved members, in file order
using FMeshSavedTypes =
    mesh_saved::join_t<
        mesh_saved::HeadTypes, mesh_saved::MagneticGridTypes,
        std::tuple<VEC_VC<DBL3>, VEC_VC<double>, VEC_VC<DBL3>, VEC_VC<DBL3>, VEC_VC<double>, VEC_VC<double>,
                   VEC_VC<double>, VEC_VC<DBL3>, VEC_VC<DBL3>, VEC_VC<DBL3>>,
        MagneticMeshMiddleTypes,
        std::tuple<mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD2, mesh_saved::MPD,
                   mesh_saved::MPD, mesh_saved::MPD3, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD,
                   mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD3, mesh_saved::MPD3, mesh_saved::MPD3,
                   std::vector<DBL4>, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD,
                   mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD,
                   mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD2, mesh_saved::MPD2,
                   mesh_saved::MPD3, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD,
                   mesh_saved::MPD2, mesh_saved::MPD2, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD,
                   mesh_saved::MPD, mesh_saved::MPD>,
        mesh_saved::MagneticTemperatureTypes,
        std::tuple<mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD2, mesh_saved::MPD, mesh_saved::MPD>,
        mesh_saved::MagneticHeatTypes, std::tuple<mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD3>>;
using FMeshState = ProgramState<FMesh, FMeshSavedTypes, ModuleSlots<20>::types>;

class FMesh : public MagneticMesh, public FMeshState {
public:
    // the equation of motion of M (never null)
    std::unique_ptr<FMeshEquation> meshODE;

    // the mesh's own Monte Carlo generator, one state per thread
    ThreadRandom prng;

    // the loading form: every value then comes from the simulation file
    explicit FMesh(MeshOwner* pSMesh_);
    // a new mesh of a rectangle (absolute) and a cell size
    FMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_);
    ~FMesh() override;

    std::string saved_class_name() const override { return "FMesh"; }

    // the saved members, with the module list in its saved form
    void save_state(std::ostream& os) const
    {
        prepare_module_list_for_saving<20>();
        FMeshState::save_state(os);
        pMod_state.clear_delete();
    }
    void after_load() override { after_load_magnetic(); }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Iteration and Monte Carlo (FMesh_MonteCarlo.cpp)

    void PrepareNewIteration() override;
    void PrepareNewIterationCUDA() override;
    void Iterate_MonteCarlo(double acceptance_rate) override;
    void Iterate_MonteCarlo_CUDA(double acceptance_rate) override;
    // one sweep of every cell, in two checkerboard colours; sets mc_acceptance_rate
    void Iterate_MonteCarlo_Classic_RedBlack();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Curie temperature and atomic moment (FMesh.cpp)

    void SetCurieTemperature(double Tc, bool set_default_dependences) override;
    void SetAtomicMagneticMoment(DBL2 atomic_moment_) override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Thermodynamic averages and histograms (FMesh_Analysis.cpp)

    bool Get_ThAvHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                           double& max, INT3 macrocell_dims) override;
    bool Get_ThAvAngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                              double& min, double& max, INT3 macrocell_dims, DBL3& ndir) override;
    DBL3 GetThermodynamicAverageMagnetization(Rect rect) override;
    // the thermodynamic weight of a cell of M; 0 for an empty cell or one where it has no meaning
    double thermodynamic_weight(int idx);

protected:
    MeshCUDA* new_gpu_twin() override;
    FMeshEquation& equation() override { return *meshODE; }
    DBL2 new_magnetisation_lengths() override { return DBL2(Ms.current_value, 0.0); }
    // the patterns set the present Ms
    DBL2 pattern_lengths() override { return DBL2(Ms.current_value, 0.0); }
    void fill_ms_scaling_from_magnetisation() override { Ms.fill_zero_scaling_from_magnitude(M, Ms.value_at_0K); }
    // no Curie temperature: tables of T_Curie = 1 without field; else those of T_Curie
    void rebuild_tables_after_load() override;

private:
    // the me, chi and alpha1 tables for the Curie temperature (1 and no field when it is 0)
    void rebuild_special_functions(double Tc, double field_term);
};

// The saved-state code of the mesh is compiled once, in FMesh.cpp, not in every file
// that saves or loads a mesh.
extern template class ProgramState<FMesh, FMeshSavedTypes, ModuleSlots<20>::types>;
