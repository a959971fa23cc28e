#pragma once

// A hidden SDL window with an OpenGL 3.3 context and a drawing device on it, for tests that read
// back what was drawn. The window tests run under an X server (scripts/test.sh starts Xvfb): without
// a display they fail.

#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "media/GlDevice.h"

class HiddenWindow {
public:
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<media::GlDevice> device;

    // a device with a back buffer of the size; false with a test failure when none can be made
    bool open(int backWidth, int backHeight, int barHeight = 0)
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            ADD_FAILURE() << "no X display: the window tests run under Xvfb (scripts/test.sh)";
            return false;
        }
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            ADD_FAILURE() << SDL_GetError();
            return false;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("test", 0, 0, 320, 200, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) {
            ADD_FAILURE() << SDL_GetError();
            return false;
        }
        context = SDL_GL_CreateContext(window);
        if (!context) {
            ADD_FAILURE() << SDL_GetError();
            return false;
        }
        SDL_GL_MakeCurrent(window, nullptr);
        std::string reason;
        device = media::GlDevice::Create(window, context, backWidth, backHeight, barHeight, reason);
        if (!device) ADD_FAILURE() << reason;
        return device != nullptr;
    }

    ~HiddenWindow()
    {
        device.reset();
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        // SDL's video stays up for the next test: shutting it down unloads the GL driver, whose
        // allocations a leak check at exit then cannot tell apart from the program's own
    }
};
