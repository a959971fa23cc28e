#include "simulation/Simulation.h"

#include "commands/CommandTable.h"
#include "platform/Files.h"
#include "ui/TerminalDisplay.h"

namespace {

// names under the documents folder
constexpr const char* USER_FOLDER_NAME = "Tavik Data/";
constexpr const char* SIMULATIONS_FOLDER_NAME = "Simulations/";
constexpr const char* ERROR_LOG_FILE_NAME = "errorlog.txt";

} // namespace

Simulation::Simulation() : SimulationSharedData(true), Threads<Simulation>(), ProgramState(this, {SavedMember<TavikDisplay>(nullptr, "TD")})
{
    SetDisplay(std::make_unique<TerminalDisplay>());

    // the shared state belongs to this simulation from here on
    reset_shared_state();
    simStages.clear();
    saveDataList.clear();

    std::string documents = platform::documents_folder();
    if (!documents.empty()) {
        directory = documents + USER_FOLDER_NAME + SIMULATIONS_FOLDER_NAME;
        errorLogFile = documents + USER_FOLDER_NAME + ERROR_LOG_FILE_NAME;
    }

    BuildCommandTable(commandTable);
    fill_vocabulary_tables();

    AddStage(STAGE_RELAX, std::string());
}

Simulation::~Simulation()
{
    // no job may outlive what it uses
    stop_all_threads();
}

void Simulation::SetDisplay(std::unique_ptr<TavikDisplay> display)
{
    if (!display) return;
    TD = std::move(display);
    std::get<SavedMember<TavikDisplay>>(members).member = TD.get();
}
