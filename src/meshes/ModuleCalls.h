#pragma once

// The calls a mesh makes into module classes that live in the layers above it (transport,
// heat, applied field, roughness). Each is one call site, filled once by the layer that builds
// the class, at the time it registers its modules; an empty call means the class is not there,
// and the mesh treats the module as missing (no shift, no source, a neutral value).

#include <functional>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/ShapeSpec.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "core/VEC_VC.h"

class Mesh;
template <typename T>
class cu_obj;
template <typename VType>
struct cuVEC;
template <typename VType>
struct cuVEC_VC;
template <typename T>
struct cuVAL3;

// a vector array a module shows for a display quantity; shaped: a VEC_VC
struct ModuleDisplaySource {
    VEC<DBL3>* vec = nullptr;
    bool shaped = false;
};

// edits one array with its fill value (the action of a shape edit, type-erased for the
// roughness module, which applies it to its fine shape array)
using ShapeAction = std::function<ErrorRecord(VEC_VC<double>&, double)>;

struct MeshModuleCalls {
    // moving mesh: the transport arrays, then the temperature (HeatBase::ShiftTemperatureX)
    std::function<void(Mesh&, double)> transport_shift_x;
    std::function<void(Mesh&, double)> heat_shift_temperature_x;

    // base temperature: the heat module sets its cells, the applied field refreshes the
    // constant of its equation, transport recomputes the electric field and current
    std::function<void(Mesh&, double)> heat_set_base_temperature;
    std::function<void(Mesh&, double)> zeeman_set_base_temperature;
    // the applied field (A/m) of the mesh's first applied-field module, for its Curie- and
    // Neel-temperature set-up; (0, 0, 0) without one
    std::function<DBL3(Mesh&)> zeeman_get_field;
    std::function<void(Mesh&)> transport_calculate_electric_field;

    // display quantities Jc, Jsx, Jsy, Jsz, Ts and Tsi of the transport module (and, for Tsi,
    // the super-mesh's spin-transport module); a null array when they cannot be provided
    std::function<ModuleDisplaySource(Mesh&, int quantity)> transport_display;
    // their averages over a rectangle (relative) or, with shapes, over a composite shape
    std::function<DBL3(Mesh&, int quantity, const Rect&, const std::vector<ShapeSpec>&)> transport_average;
    // the charge current density Jc computed on the device by the transport module's twin (the
    // GPU display); null where it cannot be had (the CPU form is shown)
    std::function<cu_obj<cuVEC_VC<cuVAL3<float>>>*(Mesh&)> transport_charge_current_cuda;
    // Jsx, Jsy, Jsz, Ts or Tsi computed on the device by the transport twins (profiles of the
    // displayed quantity); null where it cannot be had
    std::function<cu_obj<cuVEC<cuVAL3<float>>>*(Mesh&, int quantity)> transport_spin_display_cuda;

    // the roughness module: its roughness array (display 17); a shape edit applied to its fine
    // shape array, after which M takes that shape (Roughness::change_mesh_shape); the copy of
    // refinement and fine shape from the module of another mesh (Roughness::copy_roughness)
    std::function<VEC_VC<double>*(Mesh&)> roughness_array;
    std::function<ErrorRecord(Mesh&, const ShapeAction&)> roughness_change_mesh_shape;
    std::function<ErrorRecord(Mesh& destination, Mesh& source)> roughness_copy;
};

// the one set of calls of the process
MeshModuleCalls& mesh_module_calls();
