#pragma once

namespace media {

// What the display records reach through the program: the off-screen device on which a mesh
// window without a render target (the terminal console) draws its images, made at the first
// image, and the video encoder.
void install_media_backends();

} // namespace media
