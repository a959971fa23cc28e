#pragma once

// The interaction modules of the atomistic meshes made known to the module table by class name,
// so that a mesh can add them by id and the loader re-create them.
void register_atomistic_modules();
