#pragma once

// MeshCUDA: the GPU twin of a micromagnetic mesh (Mesh). Beside what MeshBaseCUDA holds it
// mirrors the mesh's parameter set (MeshParamsCUDA), owns the display buffers (MeshDisplayCUDA),
// the magnetisation and effective field of both sub-lattices, the device record of the twin
// (ManagedMeshCUDA, filled by the CPU mesh's SetGPUState) and the device list of the mesh's
// module ids. The mesh kinds derive their twins from it.

#include <string>
#include <vector>

#include "meshes/ManagedMeshCUDA.h"
#include "meshes/MeshBaseCUDA.h"
#include "meshes/MeshDisplayCUDA.h"
#include "materials/MeshParamsCUDA.h"

class Mesh;

class MeshCUDA : public MeshBaseCUDA, public MeshParamsCUDA, public MeshDisplayCUDA {
public:
    // the owner (the same object as pMeshBase)
    Mesh* pMesh = nullptr;
    // the applied field of the mesh's Zeeman twin (set and cleared by that twin)
    cu_obj<cuReal3>* pZeemanField = nullptr;
    cu_obj<ManagedMeshCUDA> managed_mesh;
    // the MOD_ ids of the mesh's modules (-1: no id) and their number, for the Monte Carlo energies
    cu_arr<int> mc_module_ids;
    cu_obj<int> mc_module_count;

    cu_obj<cuVEC_VC<cuReal3>> M, M2;
    cu_obj<cuVEC<cuReal3>> Heff, Heff2;

    const SZ3& n_s;
    const DBL3& h_s;
    const bool& link_stochastic;

    // the twin's creation record (the parameter set's code is merged into it)
    using MeshBaseCUDA::error_on_create;

    // Copies every CPU array into its GPU array (values, flags and boundary data for the flagged
    // ones); a failed copy gives code 6 in error_on_create.
    explicit MeshCUDA(Mesh* pMesh);
    // Unless the CPU mesh is being destroyed, copies the arrays back into it: each one only when
    // the CPU array has the GPU array's cell count.
    ~MeshCUDA() override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Virtual operations implemented here

    PhysQ FetchOnScreenPhysicalQuantity(double detail_level, bool getBackground) override;
    ErrorRecord SaveOnScreenPhysicalQuantity(std::string fileName, std::string ovf2_dataType) override;
    // Profiles and averages of the displayed quantity and the topological charge, from the GPU
    // arrays (MeshCUDA_Measure.cpp). A profile sets one of the two pointers, to the CPU mesh's
    // profile_average_vec or profile_average_sca; a quantity the CPU mesh keeps (ParamVar,
    // Roughness, Cust_V, Cust_S) is the CPU mesh's own to take, and gives nothing here (the
    // transport quantities come from the transport twins' buffers).
    void GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3 stencil, std::vector<DBL3>*& pprofile_dbl3,
                                    std::vector<double>*& pprofile_dbl, bool do_average, bool read_average) override;
    Any GetAverageDisplayedMeshValue(Rect rel_rect) override;
    float GetTopologicalCharge(cuRect rel_rect) override;
    // the density of every cell into aux_sca (sized to the mesh's cells)
    void Compute_TopoChargeDensity() override;
    void copy_aux_sca_to_cpu(VEC<double>& aux_sca_cpu) override;

    bool MagneticComputationEnabled() override;
    bool IsMagnetic() override;
    bool ElectricComputationEnabled() override;
    bool ThermalComputationEnabled() override;
    bool MechanicalComputationEnabled() override;
    bool SpinMixingEnabled() override;
    bool GetMeshExchangeCoupling() override { return false; }

    ErrorRecord copy_shapes_from_cpu() override;
    ErrorRecord copy_shapes_to_cpu() override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Queries forwarded to the CPU mesh and its owner

    int GetFieldDisplayModule() const;
    int GetEnergyDisplayModule() const;
    int GetShownFieldModule() const;
    int GetShownEnergyModule() const;
    int GetMeshType() const;
    bool IsOutputDataSet(int datumId) const;
    bool IsOutputDataSet_withRect(int datumId) const;
    bool IsStageSet(int stageType) const;
    void Set_Demag_MonteCarlo_Flag(bool status);
    float GetStageTime() const;
    // whether the present sub-step completes the time step (the owner's solver; false without owner)
    bool IsTimeStepComplete() const;
    const std::vector<DBL4>& Get_Kt() const;
    const std::vector<DBL4>& Get_Kt2() const;
    // the common record of the GPU time integration (null: none yet)
    cu_ptr<ManagedDiffEq_CommonCUDA> GetODECommonDeviceMirror() const { return diffeq_common_record(); }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Copies between the twin and the CPU mesh

    // Copies the GPU arrays into the CPU mesh's arrays (values and, for the flagged ones, flags)
    // where the cell counts agree: the CPU forms of the operations whose GPU form is not built
    // then read the live data. False when a copy failed (every one is attempted).
    bool copy_arrays_to_cpu();
    // M and M2, values and flags, from the CPU mesh (after a CPU operation changed them)
    bool copy_magnetisation_from_cpu();

    // Heff and Heff2 zero in every cell (the start of an iteration without applied-field module),
    // with the cell counts the arrays hold now (their host copies: no read of the device in a step)
    void zero_effective_fields();

    // the module id list rebuilt from the CPU mesh's modules (at least one element)
    bool rebuild_module_ids();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Measurements of the GPU arrays (MeshCUDA_Measure.cpp)

    // whether the twin's displayed-quantity profile and average take this quantity from the GPU
    // arrays (the others are the CPU mesh's)
    static bool measures_on_gpu(int quantity);
    // averages over the non-empty cells of a rectangle relative to the mesh (null: the whole
    // mesh); an array without cells gives zero
    DBL3 average_nonempty(cu_obj<cuVEC_VC<cuReal3>>& a, const Rect& rel_rect);
    double average_nonempty(cu_obj<cuVEC_VC<float>>& a, const Rect& rel_rect);
    DBL3 average_nonempty(cu_obj<cuVEC<cuReal3>>& a, const Rect& rel_rect);
    double average_nonempty(cu_obj<cuVEC<float>>& a, const Rect& rel_rect);
    // (minimum, maximum) of |M| (component 0) or of component 1, 2, 3 over a cell box
    DBL2 magnetisation_minmax(bool second, const Box& box, int component);
    // histograms of M (as the CPU array's)
    bool magnetisation_histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                                 double& max, INT3 macrocell_dims);
    bool magnetisation_ang_histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                     double& min, double& max, INT3 macrocell_dims, DBL3 ndir);
    // dm/dt and m x dm/dt averaged over the non-empty cells of a cell box of the magnetic grid,
    // from the equation twin's saved magnetisation; (0, 0, 0) without equation twin or cell
    virtual DBL3 GetAverage_dmdt(cuBox /*box*/) { return DBL3(); }
    virtual DBL3 GetAverage_mxdmdt(cuBox /*box*/) { return DBL3(); }

    // the sum and count of a dm/dt reduction read back: their quotient, (0, 0, 0) for no cell
    DBL3 aux_average3();

    // Jsx, Jsy, Jsz, Ts or Tsi as the transport twins compute it on the device (Tsi needs the
    // super-mesh's spin transport as well); null without the modules or when it cannot be had
    cu_obj<cuVEC<cuReal3>>* transport_spin_source(int quantity);
    // the rows of the spin current lie on the electric grid, the torques on the magnetic one
    static bool on_electric_grid(int quantity);
};
