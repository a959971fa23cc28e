// The listing of the materials database in use.

#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"

void Simulation::ListMaterialsDatabase()
{
    TD->PrintMarkup("[tc1,1,1,1/tc]Local materials database in use : " +
                    MakeInteractiveObjectText(IOKIND_MATERIALS_DB, materialsDB.mdbFile));
}
