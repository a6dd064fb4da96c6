// draw_line with any end points and colours, then RV_render_debug on a scene
// of shapes with any world points; every line's pixels are the reference
// model's. The frame buffer is the guarded one; when a headless RV_init
// succeeded at start-up, some inputs also keep its renderer and texture, so
// the upload and present run on the real path, and the presented frame, read
// back, is the model's lines with the model's vertices on top.

#include "fuzz_support.h"

#include <cstdlib>

namespace {
RV_SDL sdl_objects{};  // what RV_init created, kept for the inputs that want it
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::probe_long_lines();
    // Headless unless the caller asked for a driver; never a real window.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    if (RV_init() == RV_INIT_OK) {
        sdl_objects = RV_get_context()->sdl;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::reader in{data, size};
    uint8_t mode = in.byte();
    bool with_frame = mode & 1;
    bool with_sdl = (mode & 2) && sdl_objects.renderer != nullptr;
    // The texture is 500 x 500: the upload copies that many pixels.
    fuzz::frame_size size_of_frame = fuzz::read_frame_size(in);
    if (with_sdl) size_of_frame = {500, 500};

    fuzz::guarded_frame& frame = fuzz::fresh_frame(static_cast<size_t>(size_of_frame.width) * size_of_frame.height);
    fuzz::use_frame(size_of_frame, with_frame ? frame.frame() : nullptr);
    if (with_sdl) {
        RV_SDL& sdl = RV_get_context()->sdl;
        sdl.window = sdl_objects.window;
        sdl.renderer = sdl_objects.renderer;
        sdl.frame_buffer_texture = sdl_objects.frame_buffer_texture;
    }

    // Presented frames are compared whole: opaque from the start, since the
    // texture is blended onto the window.
    bool presented = with_sdl && with_frame;
    if (presented) frame.fill(reference::kBackground);

    int lines = in.byte() % 9;
    for (int l = 0; l < lines; l++) {
        RV_vector_2 a = in.vector();
        RV_vector_2 b = in.vector();
        uint32_t colour = in.u32();
        if (colour == fuzz::guarded_frame::fill_value) colour ^= 1;
        if (presented) colour |= 0xff;
        if (fuzz::too_long_to_draw(a, b)) continue;
        fuzz::require_same(model::line(a, b, colour), "draw_line set other pixels than its samples");
        frame.check_guards();
    }

    int shape_count = in.byte() % 5;
    std::vector<std::unique_ptr<fuzz::owned_shape>> owned;
    std::vector<RV_shape*> pointers;
    for (int i = 0; i < shape_count; i++) {
        owned.push_back(fuzz::read_world_shape(in));
        pointers.push_back(&owned.back()->shape);
    }
    std::vector<fuzz::shape_snapshot> before;
    for (auto& o : owned) before.emplace_back(o->shape);
    RV_scene scene{};
    scene.shapes = pointers.data();
    scene.shape_count = static_cast<uint16_t>(shape_count);
    scene.gravity = {0, -300};

    if (presented) {
        fuzz::require_same(model::present(&scene), "the presented frame is not the model's");
    } else {
        fuzz::require(RV_render_debug(&scene) == 0, "RV_render_debug returned nonzero");
    }

    frame.check_guards();
    for (size_t k = 0; k < owned.size(); k++) {
        const RV_shape& s = owned[k]->shape;
        fuzz::require(before[k].same_record(s) && before[k].same_points(s) && before[k].same_transformed(s),
                      "the renderer changed a shape");
    }
    if (with_frame) {
        fuzz::require(frame.all(0x333333ff), "the frame buffer is not cleared after presenting");
    } else {
        frame.check_colours({});
    }
    // Nothing may keep pointing at this input's frame buffer.
    fuzz::use_frame({0, 0}, nullptr);
    return 0;
}
