#pragma once

// Atom_Mesh_Cubic: the atomistic mesh of a simple cubic lattice (mesh kind 7). Every cell of
// its magnetic grid holds one moment, so the cell size is the lattice constant.
//
// A new mesh holds (-mu_s, 0, 0) in every cell and the applied-field, demag and exchange modules
// (the applied field first); a loaded one is an empty shell until the loader has read its
// members and the owner has sent the simulation-loaded message.
//
// The files: Atom_Mesh_Cubic.cpp (saved members, construction, configuration, GPU switch,
// moving mesh, dipole coupling, tracking), Atom_Mesh_Cubic_Measure.cpp (measurements),
// Atom_Mesh_Cubic_Moments.cpp (moment states).

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "atomistic/Atom_DifferentialEquation.h"
#include "atomistic/Atom_Mesh.h"
#include "core/ThreadRandom.h"
#include "meshes/DWFit.h"
#include "meshes/MeshSavedMembers.h"
#include "meshes/SkyrmionTrack.h"
#include "state/ProgramState.h"

class Atom_Mesh_Cubic;

// the saved members, in file order
using Atom_Mesh_CubicSavedTypes =
    mesh_saved::join_t<
        mesh_saved::HeadTypes,
        std::tuple<SZ3, DBL3, SZ3, DBL3, SZ3, DBL3, SZ3, DBL3, SZ3, DBL3>,
        std::tuple<VEC_VC<DBL3>, VEC_VC<double>, VEC_VC<double>, vector_lut<ModuleStateProxy*>, bool, bool, SkyrmionTrack,
                   bool>,
        mesh_saved::MonteCarloTypes,
        std::tuple<mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD2, mesh_saved::MPD, mesh_saved::MPD,
                   mesh_saved::MPD3, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD3,
                   mesh_saved::MPD3, mesh_saved::MPD3, std::vector<DBL4>, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD>,
        mesh_saved::BaseTemperatureTypes,
        std::tuple<mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD, mesh_saved::MPD,
                   mesh_saved::MPD>>;
using Atom_Mesh_CubicState = ProgramState<Atom_Mesh_Cubic, Atom_Mesh_CubicSavedTypes, ModuleSlots<15>::types>;

class Atom_Mesh_Cubic : public Atom_Mesh, public Atom_Mesh_CubicState {
public:
    // the equation of motion of M1 (never null)
    std::unique_ptr<Atom_DifferentialEquation> meshODE;

    // this mesh decides the moving-mesh shift
    bool move_mesh_trigger = false;
    // skyrmion tracking rectangles and shifts
    SkyrmionTrack skyShift;
    // the fit behind the domain-wall measurements
    DWRunTimeFit dw_fitter;
    // direct exchange coupling to touching magnetic meshes
    bool exchange_couple_to_meshes = false;

    // constants of the micromagnetic estimates: spin-wave correction factor, coordination
    // number, atomic moments per unit cell
    double tc_correction_factor = 0.723;
    int coordination_number = 6;
    int atoms_per_cell = 1;

    // work lists of the Monte Carlo sweeps
    std::vector<int> mc_cell_order;
    std::vector<std::pair<double, int>> mc_red_list, mc_black_list;
    // the generator states of the Monte Carlo draws, one per thread (serial sweeps use state 0)
    ThreadRandom prng;

    // the loading form: every value then comes from the simulation file
    explicit Atom_Mesh_Cubic(MeshOwner* pSMesh_);
    // a new mesh of a rectangle (absolute) and a cell size
    Atom_Mesh_Cubic(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_);
    ~Atom_Mesh_Cubic() override;

    std::string saved_class_name() const override { return "Atom_Mesh_Cubic"; }

    // the saved members, with the module list in its saved form
    void save_state(std::ostream& os) const
    {
        prepare_module_list_for_saving<15>();
        Atom_Mesh_CubicState::save_state(os);
        pMod_state.clear_delete();
    }
    void after_load() override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Configuration, GPU switch, iteration

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int cfgMessage) override;
    ErrorRecord SetGPUState(bool status) override;
    void PrepareNewIteration() override;
    void PrepareNewIterationCUDA() override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Monte Carlo (Atom_Mesh_Cubic_MonteCarlo.cpp): one sweep at the base temperature, then the
    // cone angle adapted towards the target acceptance rate

    void Iterate_MonteCarlo(double acceptance_rate) override;
    void Iterate_MonteCarlo_CUDA(double acceptance_rate) override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Moving mesh, dipole coupling, tracking, mesh coupling

    double CheckMoveMesh() override;
    bool GetMoveMeshTrigger() override { return move_mesh_trigger; }
    void SetMoveMeshTrigger(bool status) override { move_mesh_trigger = status; }
    void CoupleToDipoles(bool status) override;
    DBL2 GetSkyrmionShift(Rect skyRect) override;
    DBL4 GetSkyrmionPosition(Rect skyRect) override;
    double Get_skypos_dmul() override { return skyShift.dia_mul; }
    void Set_skypos_dmul(double dia_mul) override { skyShift.dia_mul = dia_mul; }
    void SetMeshExchangeCoupling(bool status) override { exchange_couple_to_meshes = status; }
    bool GetMeshExchangeCoupling() override { return exchange_couple_to_meshes; }

    double GetMagneticVolume() override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Measurements (Atom_Mesh_Cubic_Measure.cpp)

    double GetTopologicalCharge(Rect rel_rect) override;
    void Compute_TopoChargeDensity() override;
    DBL2 Get_dwpos_x(Rect rect) override { return dwpos(rect, 0); }
    DBL2 Get_dwpos_y(Rect rect) override { return dwpos(rect, 1); }
    DBL2 Get_dwpos_z(Rect rect) override { return dwpos(rect, 2); }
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
    // in A/m; (0, 0, 0) when no cell of the rectangle carries a weight
    DBL3 GetThermodynamicAverageMagnetization(Rect rect) override;
    // the thermodynamic weight of a non-empty cell of M1; 0 at 0 K
    double thermodynamic_weight(int idx);

    DBL3 GetAverageMoment(Rect rel_rect) override;
    DBL2 GetMomentMinMax(Rect rel_rect) override;
    DBL2 GetMomentXMinMax(Rect rel_rect) override;
    DBL2 GetMomentYMinMax(Rect rel_rect) override;
    DBL2 GetMomentZMinMax(Rect rel_rect) override;
    double Show_Tc() override;
    double Show_Ms() override;
    double Show_A() override;
    double Show_K() override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Moment states (Atom_Mesh_Cubic_Moments.cpp)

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
    // the four sweeps; each leaves its acceptance rate in mc_acceptance_rate
    void Iterate_MonteCarlo_Classic();
    void Iterate_MonteCarlo_Classic_RedBlack();
    void Iterate_MonteCarlo_Constrained();
    void Iterate_MonteCarlo_Constrained_RedBlack();

    // (centre, width) of a wall in M1 along an axis (0 x, 1 y, 2 z) of a relative rectangle
    DBL2 dwpos(Rect rect, int axis);
    // fills aux_vec with the thermodynamic average of M1 over each macrocell; false when it cannot be sized
    bool thermal_macrocells(INT3 c);
};

// The saved-state code of the mesh is compiled once, in Atom_Mesh_Cubic.cpp, not in every file
// that saves or loads a mesh.
extern template class ProgramState<Atom_Mesh_Cubic, Atom_Mesh_CubicSavedTypes, ModuleSlots<15>::types>;
