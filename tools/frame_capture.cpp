#include "frame_capture.h"

#include "demo_scene.h"

#include <SDL.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

void capture_use_headless_sdl() {
    // Override: a video driver picked up from the environment would put the
    // picture behind an accelerated renderer, whose presented frame is gone.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
}

RV_scene* capture_demo_scene() { return demo_scene_new(); }

int capture_presented(uint32_t* pixels) {
    const RV_SDL& sdl = RV_get_context()->sdl;
    if (sdl.renderer == nullptr) {
        SDL_SetError("no debug window: RV_init has not succeeded");
        return -1;
    }
    // The software renderer draws into the window's surface and leaves it
    // as presented; other renderers may discard the picture on present.
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(sdl.renderer, &info) != 0) {
        return -1;
    }
    if (std::strcmp(info.name, "software") != 0) {
        SDL_SetError("the \"%s\" renderer cannot be read after presenting", info.name);
        return -1;
    }
    // Read in the frame buffer's own format, so that each value compares
    // directly with what the library drew.
    return SDL_RenderReadPixels(sdl.renderer, nullptr, SDL_PIXELFORMAT_BGRA8888, pixels, sdl.width * 4) == 0 ? 0 : -1;
}

int capture_write_png(const char* path, const uint32_t* pixels, int width, int height) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
        return -1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    // libpng reports its errors by a longjmp back to here, which would skip
    // the destructor of any object made after this point.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::fprintf(stderr, "%s: could not write the PNG file\n", path);
        return -1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < width; c++) {
            uint32_t value = pixels[static_cast<std::size_t>(r) * width + c];
            png_byte* out = &row[static_cast<std::size_t>(c) * 3];
            out[0] = static_cast<png_byte>(value >> 8);   // red
            out[1] = static_cast<png_byte>(value >> 16);  // green
            out[2] = static_cast<png_byte>(value >> 24);  // blue
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
        return -1;
    }
    return 0;
}
