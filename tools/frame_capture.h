// Headless frame capture of the debug picture: the demo scene, the picture
// as presented, and PNG output.
#ifndef RAVOLT_FRAME_CAPTURE_H
#define RAVOLT_FRAME_CAPTURE_H

#include <cstdint>

#include "RV_functions.h"

/// Asks SDL for the dummy video driver and the software renderer, whatever
/// the environment says; call before RV_init. Only the software renderer
/// keeps the presented picture readable after SDL_RenderPresent.
void capture_use_headless_sdl();

/// The launcher's scene: the thrown, spinning box and the static box below
/// it. Null when out of memory. Nothing is freed, as in the launcher.
RV_scene* capture_demo_scene();

/// Copies the picture that the last RV_render_debug presented into pixels,
/// width x height values in the frame buffer's own layout (BGRA8888, rows top
/// to bottom). Returns 0, or -1 (with SDL_GetError set) when nothing can be
/// read: no window yet, or a renderer other than the software one.
int capture_presented(uint32_t* pixels);

/// Writes width x height BGRA8888 pixels as an 8-bit RGB PNG file, dropping
/// the alpha channel (every colour of the picture is opaque). Returns 0, or -1
/// with a message on stderr.
int capture_write_png(const char* path, const uint32_t* pixels, int width, int height);

#endif  // RAVOLT_FRAME_CAPTURE_H
