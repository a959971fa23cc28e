#pragma once

// MagneticMesh: what the micromagnetic kinds with an equation of motion (FMesh, AFMesh) share
// beyond the cell operations of MagMeshOps: the moving-mesh trigger, the skyrmion tracks and the
// domain-wall fit, the direct exchange coupling switch, and the construction, configuration,
// GPU switch, loading, analysis and pattern setters that act on M and, for two sub-lattices, M2.
//
// A kind gives its equation of motion, the lengths of a new M (M2) and of the direction
// patterns, the 0 K scaling refilled from M and the special-function tables rebuilt on load. It
// keeps its own saved-member list (the shared runs come from middle_records and
// MeshSavedMembers.h) and its own parameters.

#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "meshes/DWFit.h"
#include "meshes/FMeshEquation.h"
#include "meshes/Mesh.h"
#include "meshes/MeshSavedMembers.h"
#include "meshes/SkyrmionTrack.h"

// The equation factories of the magnetic kinds: one slot per factory type, empty until the
// solvers set it, and the equation of a new mesh from it (the neutral one while it makes none).
namespace magnetic_mesh {

template <typename Factory>
Factory& equation_factory()
{
    static Factory factory;
    return factory;
}

template <typename Neutral, typename Factory, typename MeshKind>
auto make_equation(MeshKind& mesh) -> decltype(std::declval<Factory&>()(mesh))
{
    decltype(std::declval<Factory&>()(mesh)) equation;
    if (equation_factory<Factory>()) equation = equation_factory<Factory>()(mesh);
    if (!equation) equation = std::make_unique<Neutral>();
    return equation;
}

}  // namespace magnetic_mesh

// the module list's saved form, the moving-mesh, demag and coupling flags, the skyrmion tracks and
// the Monte Carlo settings: the saved run between a magnetic kind's cell arrays and parameters
using MagneticMeshMiddleTypes = mesh_saved::join_t<std::tuple<vector_lut<ModuleStateProxy*>, bool, bool, SkyrmionTrack, bool>,
                                                   mesh_saved::MonteCarloTypes>;

class MagneticMesh : public Mesh {
public:
    // this mesh drives the moving-mesh algorithm
    bool move_mesh_trigger = false;
    // tracks of the skyshift and skypos outputs (sub-lattice A)
    SkyrmionTrack skyShift;
    // the fit behind the dwpos outputs
    DWRunTimeFit dwPosFit;
    // direct exchange coupling to touching meshes
    bool exchange_couple_to_meshes = false;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Configuration and GPU switch

    // Resizing messages refit M (M2) and the effective fields to the rectangle and regenerate
    // the parameters; then the twin, the modules and the equation hear the message.
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int cfgMessage) override { forward_configuration_values(cfgMessage); }
    ErrorRecord SetGPUState(bool status) override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Moving mesh, dipole coupling, mesh coupling

    double CheckMoveMesh() override;
    bool GetMoveMeshTrigger() override { return move_mesh_trigger; }
    void SetMoveMeshTrigger(bool status) override { move_mesh_trigger = status; }

    void CoupleToDipoles(bool status) override;

    void SetMeshExchangeCoupling(bool status) override { exchange_couple_to_meshes = status; }
    bool GetMeshExchangeCoupling() override { return exchange_couple_to_meshes; }

    DBL3 dMdt(int idx) override { return equation().dMdt(idx); }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Analysis of sub-lattice A

    DBL2 GetSkyrmionShift(Rect skyRect) override;
    DBL4 GetSkyrmionPosition(Rect skyRect) override;
    double Get_skypos_dmul() override { return skyShift.dia_mul; }
    void Set_skypos_dmul(double dia_mul) override { skyShift.dia_mul = dia_mul; }

    DBL2 Get_dwpos_x(Rect rect) override { return dwpos(rect, 0); }
    DBL2 Get_dwpos_y(Rect rect) override { return dwpos(rect, 1); }
    DBL2 Get_dwpos_z(Rect rect) override { return dwpos(rect, 2); }

    DBL3 Average_dmdt(Rect rect) override;
    DBL3 Average_mxdmdt(Rect rect) override;

    bool Get_Histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                       double& max, INT3 macrocell_dims) override;
    bool Get_AngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                          double& max, INT3 macrocell_dims, DBL3 ndir) override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Magnetisation patterns (MagneticMesh_Setters.cpp): M2 takes the antiparallel state;
    // rectangles relative, null: the whole mesh

    void SetMagAngle(double theta, double phi, Rect rect) override;
    void SetMagAngle_Shape(double theta, double phi, std::vector<ShapeSpec> shapes) override;
    void SetMagAngle_Object(double theta, double phi, DBL3 position) override;
    void SetMagFlower(int direction, DBL3 centre, double radius, double thickness) override;
    void SetMagOnion(int direction, DBL3 centre, double radius1, double radius2, double thickness) override;
    void SetMagCrosstie(int direction, DBL3 centre, double radius, double thickness) override;
    void SetMagFromData(VEC<DBL3>& data, Rect dstRect) override;
    void SetInvertedMag(bool x, bool y, bool z) override;
    void SetMirroredMag(std::string axis) override;
    void SetRandomMag(int seed) override;
    void SetRandomXYMag(int seed) override;
    void SetMagDomainWall(int longitudinal, int transverse, double width, double position) override;
    void SetSkyrmion(int orientation, int chirality, Rect skyrmion_rect) override;
    void SetSkyrmionBloch(int orientation, int chirality, Rect skyrmion_rect) override;

protected:
    // the records of MagneticMeshMiddleTypes
    mesh_saved::records_t<MagneticMeshMiddleTypes> middle_records();

    // two_sublattices: M2 and Heff2 are sized and written with M and Heff
    MagneticMesh(int meshType_, MeshOwner* pSMesh_, bool two_sublattices_);

    // The body of a kind's new-mesh constructor: the magnetisation display, every cell size h,
    // the grids fitted to the rectangle, the simulation-loaded configuration, the default
    // modules in turn and the GPU switch, while no error occurs (kept in error_on_create).
    void make_new(Rect meshRect_, DBL3 h_, std::initializer_list<int> default_modules);
    // The kind's after_load: the mesh part, the effective fields, the tables, the applied field first.
    void after_load_magnetic();
    // The kind's destructor: the modules go before the equation and the tracks they may refer to.
    void delete_modules();

    // the kind's equation of motion (never null once constructed)
    virtual FMeshEquation& equation() = 0;
    // the lengths of a new M (along -x) and M2 (along +x)
    virtual DBL2 new_magnetisation_lengths() = 0;
    // the lengths of M and M2 that the direction patterns (SetMagAngle ...) set
    virtual DBL2 pattern_lengths() = 0;
    // the 0 K scaling of Ms refilled from the lengths of M (magnetisation message)
    virtual void fill_ms_scaling_from_magnetisation() = 0;
    // the special-function tables for the loaded Curie (Neel) temperature and moments
    virtual void rebuild_tables_after_load() = 0;

    // M2 when the kind has two sub-lattices, else null
    VEC_VC<DBL3>* sublattice_B() { return two_sublattices ? &M2 : nullptr; }

private:
    const bool two_sublattices;

    // (centre, width) of a wall in M along an axis (0 x, 1 y, 2 z) of a relative rectangle
    DBL2 dwpos(Rect rect, int axis);
    // M (M2) and Heff (Heff2) on the fitted grid; false when memory runs out
    bool fit_magnetisation();
};
