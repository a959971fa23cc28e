#pragma once

#include "simulation/CommandInterpreter.h"

// savemeshimage, saveimage and makevideo (Commands_Images.cpp)
void add_image_commands(CommandHandlers& handlers);
