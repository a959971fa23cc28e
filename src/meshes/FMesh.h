#pragma once

// FMesh: the ferromagnetic micromagnetic mesh (mesh kind 1). One magnetisation vector per cell
// of its magnetic grid, moved in time by its equation of motion and by Monte Carlo sweeps, with
// the ferromagnetic parameter set and any of twenty physics modules.
//
// A new mesh is magnetised along -x with Ms and gets the applied field, demag and exchange
// modules (the applied field first); a loaded one is an empty shell until the loader has read
// its members and the owner has sent the simulation-loaded message.
//
// The file pairs: FMesh.cpp (construction, configuration, GPU switch, moving mesh, dipole
// coupling, domain-wall outputs, Curie temperature), FMesh_MonteCarlo.cpp (iteration
// preparation and the Monte Carlo sweep), FMesh_Setters.cpp (magnetisation patterns),
// FMesh_Analysis.cpp (dm/dt averages, thermodynamic averages, histograms, skyrmion outputs).

#include <memory>
#include <tuple>

#include "core/ThreadRandom.h"
#include "materials/MeshParamsEvaluation.h"
#include "meshes/DWFit.h"
#include "meshes/FMeshEquation.h"
#include "meshes/Mesh.h"
#include "meshes/SkyrmionTrack.h"
#include "state/ProgramState.h"

class FMesh;

namespace fmesh_detail {
using MPD = MatP<double, double>;
using MPD2 = MatP<DBL2, double>;
using MPD3 = MatP<DBL3, DBL3>;
}  // namespace fmesh_detail

using FMeshState = ProgramState<
    FMesh,
    std::tuple<
        int, int, int, int, int, int, int, int, int, Rect, SZ3, DBL3, SZ3, DBL3, SZ3, DBL3, SZ3, DBL3, SZ3, DBL3,
        bool, VEC_VC<DBL3>, VEC_VC<double>, VEC_VC<DBL3>, VEC_VC<DBL3>, VEC_VC<double>, VEC_VC<double>,
        VEC_VC<double>, VEC_VC<DBL3>, VEC_VC<DBL3>, VEC_VC<DBL3>, vector_lut<ModuleStateProxy*>, bool, bool,
        SkyrmionTrack, bool, double, double, bool, bool, bool, DBL3, fmesh_detail::MPD, fmesh_detail::MPD,
        fmesh_detail::MPD, fmesh_detail::MPD2, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD3,
        fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD,
        fmesh_detail::MPD3, fmesh_detail::MPD3, fmesh_detail::MPD3, std::vector<DBL4>, fmesh_detail::MPD,
        fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD,
        fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD,
        fmesh_detail::MPD, fmesh_detail::MPD2, fmesh_detail::MPD2, fmesh_detail::MPD3, fmesh_detail::MPD,
        fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD2, fmesh_detail::MPD2,
        fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, double,
        TEquation<double>, double, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD2,
        fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD,
        fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD, fmesh_detail::MPD,
        fmesh_detail::MPD3>,
    ModuleSlots<20>::types>;

class FMesh : public Mesh, public FMeshState {
public:
    // the equation of motion of M (never null)
    std::unique_ptr<FMeshEquation> meshODE;
    // this mesh drives the moving-mesh algorithm
    bool move_mesh_trigger = false;
    // tracks of the skyshift and skypos outputs
    SkyrmionTrack skyShift;
    // the fit behind the dwpos outputs
    DWRunTimeFit dwPosFit;
    // direct exchange coupling to touching ferromagnetic meshes
    bool exchange_couple_to_meshes = false;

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
    void after_load() override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Configuration and GPU switch (FMesh.cpp)

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int cfgMessage) override;
    ErrorRecord SetGPUState(bool status) override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Iteration and Monte Carlo (FMesh_MonteCarlo.cpp)

    void PrepareNewIteration() override;
    void PrepareNewIterationCUDA() override;
    void Iterate_MonteCarlo(double acceptance_rate) override;
    void Iterate_MonteCarlo_CUDA(double acceptance_rate) override;
    // one sweep of every cell, in two checkerboard colours; sets mc_acceptance_rate
    void Iterate_MonteCarlo_Classic_RedBlack();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Own computations (FMesh.cpp)

    double CheckMoveMesh() override;
    bool GetMoveMeshTrigger() override { return move_mesh_trigger; }
    void SetMoveMeshTrigger(bool status) override { move_mesh_trigger = status; }

    void CoupleToDipoles(bool status) override;

    DBL2 Get_dwpos_x(Rect rect) override { return dwpos(rect, 0); }
    DBL2 Get_dwpos_y(Rect rect) override { return dwpos(rect, 1); }
    DBL2 Get_dwpos_z(Rect rect) override { return dwpos(rect, 2); }

    void SetCurieTemperature(double Tc, bool set_default_dependences) override;
    void SetAtomicMagneticMoment(DBL2 atomic_moment_) override;

    void SetMeshExchangeCoupling(bool status) override { exchange_couple_to_meshes = status; }
    bool GetMeshExchangeCoupling() override { return exchange_couple_to_meshes; }

    DBL3 dMdt(int idx) override { return meshODE->dMdt(idx); }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Analysis (FMesh_Analysis.cpp)

    DBL2 GetSkyrmionShift(Rect skyRect) override;
    DBL4 GetSkyrmionPosition(Rect skyRect) override;
    double Get_skypos_dmul() override { return skyShift.dia_mul; }
    void Set_skypos_dmul(double dia_mul) override { skyShift.dia_mul = dia_mul; }

    DBL3 Average_dmdt(Rect rect) override;
    DBL3 Average_mxdmdt(Rect rect) override;

    bool Get_Histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                       double& max, INT3 macrocell_dims) override;
    bool Get_ThAvHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                           double& max, INT3 macrocell_dims) override;
    bool Get_AngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                          double& max, INT3 macrocell_dims, DBL3 ndir) override;
    bool Get_ThAvAngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                              double& min, double& max, INT3 macrocell_dims, DBL3& ndir) override;
    DBL3 GetThermodynamicAverageMagnetization(Rect rect) override;
    // the thermodynamic weight of a cell of M; 0 for an empty cell or one where it has no meaning
    double thermodynamic_weight(int idx);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Magnetisation setters (FMesh_Setters.cpp); rectangles relative, null: the whole mesh

    void SetMagAngle(double theta, double phi, Rect rect) override;
    void SetMagAngle_Shape(double theta, double phi, std::vector<ShapeSpec> shapes) override;
    void SetMagAngle_Object(double theta, double phi, DBL3 position) override;
    void SetMagFlower(int direction, DBL3 centre, double radius, double thickness) override;
    void SetMagOnion(int direction, DBL3 centre, double radius1, double radius2, double thickness) override;
    void SetMagCrosstie(int direction, DBL3 centre, double radius, double thickness) override;
    void SetInvertedMag(bool x, bool y, bool z) override;
    void SetMirroredMag(std::string axis) override;
    void SetRandomMag(int seed) override;
    void SetRandomXYMag(int seed) override;
    void SetMagDomainWall(int longitudinal, int transverse, double width, double position) override;
    void SetSkyrmion(int orientation, int chirality, Rect skyrmion_rect) override;
    void SetSkyrmionBloch(int orientation, int chirality, Rect skyrmion_rect) override;
    void SetMagFromData(VEC<DBL3>& data, Rect dstRect) override;

private:
    // (centre, width) of a wall along an axis (0 x, 1 y, 2 z) of a relative rectangle
    DBL2 dwpos(Rect rect, int axis);
    // the me, chi and alpha1 tables for the Curie temperature (1 and no field when it is 0)
    void rebuild_special_functions(double Tc, double field_term);
};
