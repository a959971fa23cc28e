#pragma once

// The local field modules of the micromagnetic meshes: exchange, the four anisotropies and the
// applied field. register_local_modules() makes them known to the module table (so a mesh can
// add them and loading can re-create them) and fills the meshes' calls into the applied field
// (base temperature, the field of the Curie-temperature set-up). Call it once before meshes add
// or load modules; calling it again changes nothing.

void register_local_modules();
