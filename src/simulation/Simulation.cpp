#include "simulation/Simulation.h"

#include "commands/CommandTable.h"
#include "platform/Files.h"

namespace {

// names under the documents folder
constexpr const char* USER_FOLDER_NAME = "Tavik Data/";
constexpr const char* SIMULATIONS_FOLDER_NAME = "Simulations/";

} // namespace

Simulation::Simulation() : SimulationSharedData(true), Threads<Simulation>(), ProgramState(this, {})
{
    // the shared state belongs to this simulation from here on
    reset_shared_state();
    simStages.clear();
    saveDataList.clear();

    std::string documents = platform::documents_folder();
    if (!documents.empty()) directory = documents + USER_FOLDER_NAME + SIMULATIONS_FOLDER_NAME;

    BuildCommandTable(commandTable);
    fill_vocabulary_tables();

    AddStage(STAGE_RELAX, std::string());
}

Simulation::~Simulation()
{
    // no job may outlive what it uses
    stop_all_threads();
}
