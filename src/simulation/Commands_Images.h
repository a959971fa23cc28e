#pragma once

#include "simulation/CommandInterpreter.h"

// savemeshimage and saveimage (Commands_Images.cpp)
void add_image_commands(CommandHandlers& handlers);
