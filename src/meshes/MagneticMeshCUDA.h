#pragma once

// What the twins of the ferromagnetic and antiferromagnetic meshes share: the configuration
// handler that resizes the magnetisation and field arrays, the generator and the module id list,
// and the moving-mesh check on the magnetisation of sub-lattice A.

#include <string>

#include "meshes/MeshCUDA.h"

class MagneticMesh;

namespace magnetic_twin {

// The configuration of a magnetic twin (context the class name): only the messages that resize
// a mesh (1, 2, 3, 6, 7, 8, 14, 15); M (and M2) resized keeping values and shape, or made
// uniform (-Ms_A, 0, 0) and (Ms_B, 0, 0) when empty; Heff (Heff2) zero; the generator re-seeded
// with max(1, N / 128) states (code 7 when it keeps one); the module ids rebuilt except for
// message 6. Memory exhausted for an array: code 6, returned at once.
ErrorRecord update_configuration(MeshCUDA& twin, const std::string& context, int cfgMessage, bool two_sublattices, float Ms_A,
                                 float Ms_B);

// The shift of the moving mesh from the end strips of M (sub-lattice A), as the CPU mesh finds
// it; 0 unless the mesh's trigger is set.
float check_move_mesh(MeshCUDA& twin, bool move_mesh_trigger, bool antisymmetric, double threshold);

} // namespace magnetic_twin
