// The drawing device without a window: an OpenGL 3.3 core context on EGL's surfaceless platform
// (Mesa), for the images of the terminal console.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "media/GlDevice.h"
#include "media/OffscreenImages.h"
#include "media/VideoWriter.h"

namespace media {

// Goes through display, API, context and device in that order. A failing step returns null; the
// EGL steps set reason here, while the font and init are handed it to fill in.
std::unique_ptr<GlDevice> GlDevice::CreateOffscreen(int backWidth, int backHeight, std::string& reason)
{
    // An extension function has to be looked up at run time, and a null result means that this EGL
    // lacks it.
    auto get_platform_display = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!get_platform_display) {
        reason = "EGL cannot open a platform display";
        return nullptr;
    }
    EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        reason = "EGL has no surfaceless platform here";
        return nullptr;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        // From here on the display is initialised, so the failures before the device exists have
        // to terminate it.
        eglTerminate(display);
        reason = "EGL offers no OpenGL";
        return nullptr;
    }
    const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // the device draws into its own framebuffer: a context without a configuration serves
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT) {
        const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // eglChooseConfig can succeed with no match, so count is checked before config is used.
        if (eglChooseConfig(display, config_attributes, &config, 1, &count) && count > 0)
            context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    }
    if (context == EGL_NO_CONTEXT) {
        eglTerminate(display);
        reason = "EGL cannot make an OpenGL 3.3 core context";
        return nullptr;
    }

    std::unique_ptr<GlDevice> device(new GlDevice());
    // The two handles are copied into the closures, which outlive this function's locals. No
    // surface is bound in either direction.
    device->contextSwitch = [display, context](bool on) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, on ? context : EGL_NO_CONTEXT);
    };
    device->contextRelease = [display, context]() {
        // Unbound first, because EGL puts off destroying a context for as long as it is current.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    };
    device->backWidth = std::max(1, backWidth);
    device->backHeight = std::max(1, backHeight);
    device->InitCamera();
    // If the font or init fails, the unique_ptr destroys the partly built device on return.
    if (!device->font.Open(FONT_FAMILY, FONT_SIZE, reason)) return nullptr;
    if (!device->init(reason)) return nullptr;
    return device;
}

// Only registers the two callbacks and creates no device, so it has to run before the first image
// or video is asked for.
void install_media_backends()
{
    TavikGraphics::SetVideoMaker(make_video);
    TavikMeshWindow::SetOffscreenFactory([](int width, int height, std::string& reason) -> std::unique_ptr<TavikGraphics> {
        return GlDevice::CreateOffscreen(width, height, reason);
    });
}

} // namespace media
