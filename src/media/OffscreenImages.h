#pragma once

namespace media {

// Lets a mesh window without a render target (the terminal console) save its images through an
// off-screen device made at the first image.
void install_offscreen_images();

} // namespace media
