// The commands of the materials database and its online exchange.
#include "simulation/CommandInterpreter.h"

void add_materialsdb_commands(CommandHandlers& /*handlers*/)
{
}
