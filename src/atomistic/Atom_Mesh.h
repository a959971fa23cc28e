#pragma once

// Atom_Mesh: the base of the atomistic meshes. It joins the mesh base with the atomistic
// parameter set and adds one moment per cell of the magnetic grid (M1, in Bohr magnetons), the
// effective field at each moment (Heff1, A/m) and the macrocell grid of the atomistic
// demagnetising field (n_dm, h_dm). It implements what does not depend on the lattice: the
// rectangle and cell-size setters with their fitting, the module list, the base temperature,
// periodic boundaries, parameter copies, the moving-mesh shift, the averages of the transport and
// thermal arrays, the displayed quantity (Atom_Mesh_Display.cpp) and shape editing
// (Atom_Mesh_Shape.cpp). The lattice kinds implement configuration, the GPU switch, the field
// preparation, the measurements and the moment states.

#include <string>
#include <vector>

#include "materials/Atom_MeshParams.h"
#include "materials/MeshParamsEvaluation.h"
#include "meshes/MeshBase.h"
#include "meshes/ModuleListState.h"

class Atom_MeshCUDA;

class Atom_Mesh : public MeshBase, public Atom_MeshParams, public MeshParamsEvaluation<Atom_Mesh> {
public:
    // ---- the grids and the stage time the parameter evaluation reads
    const VEC_VC<DBL3>& eval_grid_magnetic() const { return M1; }
    const VEC_VC<double>& eval_grid_electric() const { return V; }
    const VEC_VC<double>& eval_grid_thermal() const { return Temp; }
    double eval_stage_time() const { return GetStageTime(); }

    // the GPU twin seen as an atomistic twin: set exactly when pMeshBaseCUDA is, the same object
    Atom_MeshCUDA* paMeshCUDA = nullptr;

    // macrocell grid of the atomistic demagnetising field
    SZ3 n_dm = SZ3(1, 1, 1);
    DBL3 h_dm = DBL3(5e-9);

    // one moment per cell (Bohr magnetons), with the neighbour, periodic and skip flags
    VEC_VC<DBL3> M1;
    // effective field at each moment (A/m)
    VEC<DBL3> Heff1;

protected:
    // the saved form of the module list; filled just before saving
    mutable vector_lut<ModuleStateProxy*> pMod_state;

    Atom_Mesh(int meshType_, MeshOwner* pSMesh_);

public:
    ~Atom_Mesh() override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Implementations of MeshBase operations

    void MoveMesh(double x_shift) override;
    ErrorRecord Set_Magnetic_PBC(INT3 pbc) override;
    INT3 Get_Magnetic_PBC() override { return INT3(M1.pbc_x, M1.pbc_y, M1.pbc_z); }
    int Get_Magnetic_PBC_X() override { return M1.pbc_x; }
    int Get_Magnetic_PBC_Y() override { return M1.pbc_y; }
    int Get_Magnetic_PBC_Z() override { return M1.pbc_z; }

    ErrorRecord AddModule(int moduleID, bool force_add = false) override;
    // the demagnetising field's transform lies on the macrocells; dipole-dipole's on the moments
    SZ3 demagnetising_grid(int moduleID) const override { return moduleID == MOD_DEMAG ? n_dm : SZ3(); }

    // atomistic meshes carry no transport module
    void UpdateTransportSolver() override {}
    void UpdateTransportSolverCUDA() override {}

    void SetBaseTemperature(double Temperature, bool clear_equation = true) override;
    ErrorRecord copy_mesh_parameters(MeshBase& copy_this) override;
    ErrorRecord set_tensorial_anisotropy(std::vector<DBL4> Kt_terms) override;
    void cmc_n_changed() override;

    PhysQ FetchOnScreenPhysicalQuantity(double detail_level = 0.0, bool getBackground = false) override;
    ErrorRecord SaveOnScreenPhysicalQuantity(std::string fileName, std::string ovf2_dataType) override;
    void GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3& stencil, std::vector<DBL3>*& pprofile_dbl3,
                                    std::vector<double>*& pprofile_dbl, bool do_average, bool read_average) override;
    Any GetAverageDisplayedMeshValue(Rect rel_rect, std::vector<ShapeSpec> shapes = {}) override;

    ErrorRecord SetMeshRect(Rect meshRect_, bool clamp = true) override;
    ErrorRecord SetMeshCellsize(DBL3 h_) override;
    ErrorRecord SetMeshECellsize(DBL3 h_e_) override;
    ErrorRecord SetMeshTCellsize(DBL3 h_t_) override;
    ErrorRecord SetMeshMCellsize(DBL3 h_m_) override;

    bool MagneticComputationEnabled() override { return Heff1.linear_size() != 0; }
    bool IsMagnetic() override { return M1.linear_size() != 0; }
    bool ElectricComputationEnabled() override { return V.linear_size() != 0; }
    bool ThermalComputationEnabled() override { return Temp.linear_size() != 0; }
    bool MechanicalComputationEnabled() override { return strain_diag.linear_size() != 0; }
    bool SpinMixingEnabled() override { return false; }
    bool IsDemagEnabled() override { return IsModuleSet(MOD_DEMAG) || IsModuleSet(MOD_DIPOLEDIPOLE); }

    double GetAverageElectricalPotential(Rect rel_rect) override;
    DBL3 GetAverageSpinAccumulation(Rect rel_rect) override;
    double GetAverageElectricalConductivity(Rect rel_rect) override;
    double GetAverageTemperature(Rect rel_rect) override;
    double GetAverageLatticeTemperature(Rect rel_rect) override;

    ErrorRecord copy_mesh_data(MeshBase& copy_this) override;
    ErrorRecord applymask(double zDepth_m, std::string fileName, BitmapLoader bitmap_loader) override;
    ErrorRecord delrect(Rect rectangle) override;
    ErrorRecord setrect(Rect rectangle) override;
    ErrorRecord RoughenMeshSides(std::string side, double depth, int seed) override;
    ErrorRecord RoughenMeshSurfaces_Jagged(double depth, double spacing, int seed, std::string sides) override;
    ErrorRecord GenerateGrains2D(double spacing, int seed) override;
    ErrorRecord GenerateGrains3D(double spacing, int seed) override;
    ErrorRecord shape_disk(ShapeSpec shape) override;
    ErrorRecord shape_rect(ShapeSpec shape) override;
    ErrorRecord shape_triangle(ShapeSpec shape) override;
    ErrorRecord shape_ellipsoid(ShapeSpec shape) override;
    ErrorRecord shape_pyramid(ShapeSpec shape) override;
    ErrorRecord shape_tetrahedron(ShapeSpec shape) override;
    ErrorRecord shape_cone(ShapeSpec shape) override;
    ErrorRecord shape_torus(ShapeSpec shape) override;
    ErrorRecord shape_set(std::vector<ShapeSpec> shapes) override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Operations of the atomistic kinds (rectangles relative; null: the whole mesh)

    // average moment (muB) over the non-empty cells
    virtual DBL3 GetAverageMoment(Rect rel_rect) = 0;
    // (minimum, maximum) of |M1|, or of one component, over the non-empty cells
    virtual DBL2 GetMomentMinMax(Rect rel_rect) = 0;
    virtual DBL2 GetMomentXMinMax(Rect rel_rect) = 0;
    virtual DBL2 GetMomentYMinMax(Rect rel_rect) = 0;
    virtual DBL2 GetMomentZMinMax(Rect rel_rect) = 0;
    // the micromagnetic equivalents: Curie temperature (K), saturation magnetisation (A/m),
    // exchange stiffness (J/m), anisotropy constant (J/m3)
    virtual double Show_Tc() = 0;
    virtual double Show_Ms() = 0;
    virtual double Show_A() = 0;
    virtual double Show_K() = 0;

    // the macrocell size (refitted to the rectangle)
    ErrorRecord Set_Demag_Cellsize(DBL3 h_dm_);
    DBL3 Get_Demag_Cellsize() const { return h_dm; }

    // The moments for a command that reads them (a save, a charge): copied back from the GPU
    // twin first. When that failed, error holds the reason and the CPU array's values are stale:
    // the caller uses none of them.
    VEC_VC<DBL3>& Get_M1(ErrorRecord& error);

    // The live arrays of the GPU twin into the CPU arrays (nothing without twin), so that a CPU
    // form reads what the twin computed. An error (code 8, with the reason) when a copy failed
    // or the device faulted: the CPU arrays do not hold the twin's data then.
    ErrorRecord copy_twin_arrays_to_cpu() override;
    ErrorRecord copy_own_twin_arrays_to_cpu() override;
    // M1 (values and flags) to the twin after a CPU edit; false when the copy failed
    bool copy_moments_to_twin();

    // A CPU edit of M1 while a twin may hold the live moments: copied back at the start, to the
    // twin at the end.
    class TwinMomentEdit {
    public:
        explicit TwinMomentEdit(Atom_Mesh& mesh) : mesh_(mesh) { mesh_.copy_twin_arrays_to_cpu(); }
        ~TwinMomentEdit() { mesh_.copy_moments_to_twin(); }
        TwinMomentEdit(const TwinMomentEdit&) = delete;
        TwinMomentEdit& operator=(const TwinMomentEdit&) = delete;

    private:
        Atom_Mesh& mesh_;
    };

    ErrorRecord UpdateSuperMeshConfiguration(int cfgMessage) { return CallSuperMeshUpdateConfiguration(cfgMessage); }

    // the shaping action of every shape edit, run on each array that takes part
    template <typename Action>
    ErrorRecord change_mesh_shape(Action&& action);

protected:
    // ---- saved state of the module list
    template <int K>
    void prepare_module_list_for_saving() const
    {
        ModuleSlots<K>::wrap(pMod, pMod_state, saved_module_classes(), meshType, const_cast<Atom_Mesh*>(this));
    }
    // takes the modules the loader re-created and rebuilds what depends on loaded parameters
    void after_load_atom_mesh();

    // the applied-field module first in the list
    void applied_field_first();

private:
    // ---- display sources (Atom_Mesh_Display.cpp)
    struct DisplaySource {
        VEC<DBL3>* vec = nullptr;
        VEC<double>* sca = nullptr;
        bool vec_shaped = false;
        bool sca_shaped = false;
    };
    DisplaySource display_source(int quantity);
    void paramvar_source(DisplaySource& src);
};

#include "atomistic/Atom_Mesh_Shape.h"
