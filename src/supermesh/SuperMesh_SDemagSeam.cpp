#include "supermesh/SuperMesh.h"

// What the super-mesh operations ask of the super-mesh demag module. Until that module is part of
// this layer, the super-mesh behaves as if it were absent.

VEC<DBL3>* SuperMesh::sdemag_field() { return nullptr; }

bool SuperMesh::sdemag_set_pbc(const std::string& /*flag*/, int /*images*/, ErrorRecord& /*error*/) { return false; }
