// The commands of the least-squares fits of the numbered data arrays.
#include "simulation/CommandInterpreter.h"

void add_dataproc_fit_commands(CommandHandlers& /*handlers*/)
{
}
