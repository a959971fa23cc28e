#pragma once

// Makes the demag modules of the micromagnetic meshes known to the module table: Demag (module
// demag, id 2) and Demag_N (module demag_N, id 1). Called once by the program (and by tests)
// before meshes add or load modules.
void register_demag_modules();
