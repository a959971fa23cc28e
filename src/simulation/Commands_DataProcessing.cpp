// The commands of the numbered data arrays: loading, saving, arithmetic, analysis, profiles and histograms.
#include "simulation/CommandInterpreter.h"

void add_dataproc_commands(CommandHandlers& /*handlers*/)
{
}
