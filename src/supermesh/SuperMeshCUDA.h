#pragma once

// SuperMeshCUDA: the GPU side of the super-mesh, existing exactly while GPU computation is on
// (SuperMesh::SetGPUState creates and deletes it). It computes no physics: the super-mesh modules
// keep their fields in their own GPU twins. It serves the display operations of the super-mesh
// while the data live on the GPU: the record, profile, average and file of the super-mesh's own
// quantity (Hdemag, HOe, Hstray), brought to the CPU in single precision from the module twin
// that holds it, and, for a quantity of a mesh, the mesh's own operation (which serves it from
// the mesh's twin).
//
// The grids are read through pointers to the super-mesh's members at each use, so the twin
// follows every change of the grids without being told.

#include <string>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/ShapeSpec.h"
#include "core/VAL.h"
#include "gpu/cu_obj.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "graphics/PhysQ.h"
#include "meshes/MeshDisplayCUDA.h"
#include "text/Any.h"

class SuperMesh;
class MeshBase;

class SuperMeshCUDA : public MeshDisplayCUDA {
public:
    explicit SuperMeshCUDA(SuperMesh* pSMesh);
    // frees the profile array, then the display scratch of the base
    ~SuperMeshCUDA() override;

    // the super-mesh's own record (empty, or one record over the vector display array)
    std::vector<PhysQ> FetchOnScreenPhysicalQuantity(double detail_level);
    // as SuperMesh::GetPhysicalQuantityProfile; sets one of the two references, or none
    void GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3 stencil, std::vector<DBL3>*& pprofile_dbl3,
                                    std::vector<double>*& pprofile_dbl, std::string meshName, bool do_average,
                                    bool read_average);
    // an empty Any for a name that is neither a mesh's nor the super-mesh handle
    Any GetAverageDisplayedMeshValue(std::string meshName, Rect rel_rect, std::vector<ShapeSpec> shapes);
    // context "SuperMeshCUDA::SaveOnScreenPhysicalQuantity"; code 18 for a bad name, code 25 when
    // the shown super-mesh quantity has no GPU field to write (nothing written)
    ErrorRecord SaveOnScreenPhysicalQuantity(std::string meshName, std::string fileName, std::string ovf2_dataType);

    // the queries of the GPU transport code
    bool IsSAEquation() const;
    bool IsDisabledTransportSolver() const;


private:
    // a super-mesh quantity's GPU field and the grid it lives on
    struct FieldSource {
        cu_obj<cuVEC<cuReal3>>* field = nullptr;
        SZ3 n;
        DBL3 h;
        Rect rect;
    };

    SuperMesh* pSMesh;
    const Rect* psMeshRect;
    const SZ3* pn_fm;
    const DBL3* ph_fm;
    const Rect* psMeshRect_fm;
    const SZ3* pn_e;
    const DBL3* ph_e;
    const Rect* psMeshRect_e;

    cu_arr<cuReal3> profile_gpu;

    int shown_quantity() const;
    // whether the super-mesh shows a quantity of its own (Hdemag, HOe, Hstray)
    bool shows_own_quantity() const;
    // the field of the shown quantity; field null when its module is absent or holds no GPU field
    FieldSource shown_field() const;
    // the mesh of a name; null when none has it
    MeshBase* mesh_named(const std::string& name) const;
};
