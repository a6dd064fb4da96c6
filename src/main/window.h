// The window: the checks and the error texts of opening it. May use the
// debug context and SDL.
#pragma once

#include "context.h"

#include <SDL.h>

#include <cstring>

// A video driver that shows nothing, chosen by SDL itself because no display
// was found, would run the demo invisibly; only a driver that the user asked
// for (SDL_VIDEODRIVER or its hint) may be headless.
static bool headless_by_accident() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    bool headless = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
                                          std::strcmp(driver, "evdev") == 0);
    return headless && (asked == nullptr || asked[0] == '\0');
}

// SDL's error text; SDL_GetError() gives NULL where SDL could not allocate one.
static const char* sdl_reason() {
    const char* reason = SDL_GetError();
    return reason != nullptr ? reason : "out of memory";
}

// Undoes a failed RV_init so that no field points at something destroyed,
// and keeps SDL's error text, which the destroy calls may overwrite.
static int fail_init(int step) {
    char reason[256];
    SDL_strlcpy(reason, sdl_reason(), sizeof reason);
    RV_SDL& sdl = rv_context.sdl;
    if (sdl.frame_buffer_texture != nullptr) SDL_DestroyTexture(sdl.frame_buffer_texture);
    if (sdl.renderer != nullptr) SDL_DestroyRenderer(sdl.renderer);
    if (sdl.window != nullptr) SDL_DestroyWindow(sdl.window);
    sdl.frame_buffer_texture = nullptr;
    sdl.renderer = nullptr;
    sdl.window = nullptr;
    rv_context.is_running = 0;
    SDL_SetError("%s", reason);
    return step;
}

// SDL's error text when no display was found: the cause and the two ways
// out, in one line, with SDL's own words in brackets.
static void set_no_display_error(const char* cause) {
    char reason[256];
    SDL_strlcpy(reason, cause, sizeof reason);  // it may be SDL's own buffer
    const char* display = SDL_getenv("DISPLAY");
    const char* ways_out = "use a desktop or Xvfb, or SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software for a headless run";
    if (display == nullptr || display[0] == '\0') {
        SDL_SetError("no display, DISPLAY is not set (%s); %s", reason, ways_out);
    } else {
        SDL_SetError("no display, the X server at DISPLAY=%s does not answer (%s); %s", display, reason, ways_out);
    }
}
