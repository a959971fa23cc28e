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
// The files: AFMesh.cpp (construction, configuration, GPU switch, moving mesh, dipole coupling,
// iteration preparation), AFMesh_Temperature.cpp (Neel temperature, moments and couplings),
// AFMesh_Setters.cpp (magnetisation patterns), AFMesh_Analysis.cpp (dm/dt averages,
// histograms, skyrmion and domain-wall outputs).

#include <memory>
#include <tuple>

#include "materials/MeshParamsEvaluation.h"
#include "meshes/DWFit.h"
#include "meshes/FMeshEquation.h"
#include "meshes/Mesh.h"
#include "meshes/SkyrmionTrack.h"
#include "state/ProgramState.h"

class AFMesh;

namespace afmesh_detail {
using MPD = MatP<double, double>;
using MPD2 = MatP<DBL2, double>;
using MPD3 = MatP<DBL3, DBL3>;
}  // namespace afmesh_detail

using AFMeshState = ProgramState<
    AFMesh,
    std::tuple<
        // mesh head, grids and cell arrays
        int, int, int, int, int, int, int, int, int, Rect, SZ3, DBL3, SZ3, DBL3, SZ3, DBL3, SZ3, DBL3, SZ3, DBL3,
        bool, VEC_VC<DBL3>, VEC_VC<DBL3>, VEC_VC<double>, VEC_VC<DBL3>, VEC_VC<double>, VEC_VC<double>,
        VEC_VC<double>, vector_lut<ModuleStateProxy*>, bool, bool, SkyrmionTrack, bool, double, double, bool, bool,
        bool, DBL3,
        // grel_AFM ... D_AFM, Dh, dh_dir, D_dir, tau_ii, tau_ij, J1, J2
        afmesh_detail::MPD2, afmesh_detail::MPD2, afmesh_detail::MPD2, afmesh_detail::MPD2, afmesh_detail::MPD2,
        afmesh_detail::MPD2, afmesh_detail::MPD2, afmesh_detail::MPD2, afmesh_detail::MPD, afmesh_detail::MPD3,
        afmesh_detail::MPD3, afmesh_detail::MPD2, afmesh_detail::MPD2, afmesh_detail::MPD, afmesh_detail::MPD,
        // anisotropies, susceptibility, transport
        afmesh_detail::MPD2, afmesh_detail::MPD2, afmesh_detail::MPD2, afmesh_detail::MPD3, afmesh_detail::MPD3,
        afmesh_detail::MPD3, std::vector<DBL4>, std::vector<DBL4>, afmesh_detail::MPD2, afmesh_detail::MPD,
        afmesh_detail::MPD, afmesh_detail::MPD, afmesh_detail::MPD, afmesh_detail::MPD, afmesh_detail::MPD,
        afmesh_detail::MPD, afmesh_detail::MPD3,
        // temperature and heat
        double, TEquation<double>, double, afmesh_detail::MPD, afmesh_detail::MPD2, afmesh_detail::MPD,
        afmesh_detail::MPD, afmesh_detail::MPD, afmesh_detail::MPD, afmesh_detail::MPD, afmesh_detail::MPD,
        afmesh_detail::MPD>,
    ModuleSlots<18>::types>;

class AFMesh : public Mesh, public AFMeshState {
public:
    // the equation of motion of M and M2 (never null)
    std::unique_ptr<AFMeshEquation> meshODE;
    // this mesh drives the moving-mesh algorithm
    bool move_mesh_trigger = false;
    // tracks of the skyshift and skypos outputs (sub-lattice A)
    SkyrmionTrack skyShift;
    // the fit behind the dwpos outputs
    DWRunTimeFit dwPosFit;
    // direct exchange coupling to touching meshes
    bool exchange_couple_to_meshes = false;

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
    void after_load() override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Configuration, GPU switch, iteration, moving mesh, dipoles (AFMesh.cpp)

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int cfgMessage) override;
    ErrorRecord SetGPUState(bool status) override;

    void PrepareNewIteration() override;
    void PrepareNewIterationCUDA() override;

    double CheckMoveMesh() override;
    bool GetMoveMeshTrigger() override { return move_mesh_trigger; }
    void SetMoveMeshTrigger(bool status) override { move_mesh_trigger = status; }

    void CoupleToDipoles(bool status) override;

    void SetMeshExchangeCoupling(bool status) override { exchange_couple_to_meshes = status; }
    bool GetMeshExchangeCoupling() override { return exchange_couple_to_meshes; }

    DBL3 dMdt(int idx) override { return meshODE->dMdt(idx); }
    DBL3 dMdt2(int idx) { return meshODE->dMdt2(idx); }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Neel temperature, atomic moments and sub-lattice couplings (AFMesh_Temperature.cpp)

    void SetCurieTemperature(double Tc, bool set_default_dependences) override;
    void SetAtomicMagneticMoment(DBL2 atomic_moment_) override;
    void SetTcCoupling(DBL2 tau_intra, DBL2 tau_inter) override;
    void SetTcCoupling_Intra(DBL2 tau) override;
    void SetTcCoupling_Inter(DBL2 tau) override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Analysis (AFMesh_Analysis.cpp); sub-lattice A unless named otherwise

    DBL2 GetSkyrmionShift(Rect skyRect) override;
    DBL4 GetSkyrmionPosition(Rect skyRect) override;
    double Get_skypos_dmul() override { return skyShift.dia_mul; }
    void Set_skypos_dmul(double dia_mul) override { skyShift.dia_mul = dia_mul; }

    DBL2 Get_dwpos_x(Rect rect) override { return dwpos(rect, 0); }
    DBL2 Get_dwpos_y(Rect rect) override { return dwpos(rect, 1); }
    DBL2 Get_dwpos_z(Rect rect) override { return dwpos(rect, 2); }

    DBL3 Average_dmdt(Rect rect) override;
    DBL3 Average_dmdt2(Rect rect) override;
    DBL3 Average_mxdmdt(Rect rect) override;
    DBL3 Average_mxdmdt2(Rect rect) override;

    bool Get_Histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                       double& max, INT3 macrocell_dims) override;
    bool Get_AngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                          double& max, INT3 macrocell_dims, DBL3 ndir) override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Magnetisation setters (AFMesh_Setters.cpp); M2 takes the antiparallel state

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
    // (centre, width) of a wall in M along an axis (0 x, 1 y, 2 z) of a relative rectangle
    DBL2 dwpos(Rect rect, int axis);
    // the me1, me2, chi1, chi2, alpha1, alpha2 tables for a Neel temperature and the reduced
    // field of each sub-lattice (kelvin)
    void rebuild_special_functions(double Tc, DBL2 field_term);
    // the reduced applied field of each sub-lattice (kelvin); zero without an applied-field module
    DBL2 reduced_field();
};
