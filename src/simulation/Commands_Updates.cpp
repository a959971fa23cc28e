// The commands of the version check and the incremental updates.
#include "simulation/CommandInterpreter.h"

void add_update_commands(CommandHandlers& /*handlers*/)
{
}
