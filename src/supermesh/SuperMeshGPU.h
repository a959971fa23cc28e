#pragma once

// What the GPU switch of the super-mesh works against: the twin of the super-mesh, made by a
// factory that the GPU layer installs, and the calls on module twins that the GPU forms of the
// time step make. Until the GPU layer exists no factory is installed, the device list is empty
// and every switch is refused before anything changes.

#include <functional>

#include "core/ErrorRecord.h"

class SuperMesh;
class ModulesCUDA;

// the compute capability (times 100) the GPU code of this build targets
inline constexpr int BUILD_COMPUTE_CAPABILITY = 800;

// The GPU twin of the super-mesh; exists exactly while GPU computation is on.
class SuperMeshCUDA {
public:
    virtual ~SuperMeshCUDA() = default;
};

// makes the twin of a super-mesh; null when it cannot be made
using SuperMeshCUDAFactory = std::function<SuperMeshCUDA*(SuperMesh&)>;

// The operations of a super-mesh module's GPU twin used by the GPU time step.
struct ModulesCUDACalls {
    std::function<ErrorRecord(ModulesCUDA&)> initialize;
    std::function<void(ModulesCUDA&)> update_field;
};
