#pragma once

// Makes the transport layer's modules known to the module table (Transport, SOTField, STField,
// Heat) and fills the mesh's call sites of the transport and heat modules (moving-mesh shift,
// base temperature, charge-current display and average). Call once before meshes add or load modules.
void register_transport_modules();
