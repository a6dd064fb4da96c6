// RV_tick on scenes of 0 to 8 shapes with any deltatime, gravity, scale,
// angle and flags, one to three ticks in a row. A slot may repeat an earlier
// shape: nothing in the contract forbids it.
//
// Each tick runs twice from the same state: first with no frame buffer,
// which draws nothing and tells which lines the tick would draw, then for
// real. Both runs must leave the shapes bit for bit alike: drawing never
// feeds back into the physics. The real run is the reference model's, shape
// by shape and pixel by pixel; when a headless RV_init succeeded at start-up,
// some inputs also present each tick's frame, which must show the model's
// vertices over the model's markers.

#include "RV_contacts.h"
#include "fuzz_support.h"

#include <cstdlib>

namespace {

struct shape_state {
    RV_shape record;
    std::vector<RV_vector_2> world;
};

std::vector<shape_state> save(const std::vector<std::unique_ptr<fuzz::owned_shape>>& owned) {
    std::vector<shape_state> states;
    for (auto& o : owned) {
        const RV_shape& s = o->shape;
        states.push_back({s, std::vector<RV_vector_2>(s.transformed_points, s.transformed_points + s.point_count)});
    }
    return states;
}

void restore(const std::vector<std::unique_ptr<fuzz::owned_shape>>& owned, const std::vector<shape_state>& states) {
    for (size_t k = 0; k < owned.size(); k++) {
        owned[k]->shape = states[k].record;
        std::copy(states[k].world.begin(), states[k].world.end(), owned[k]->shape.transformed_points);
    }
}

bool same(const std::vector<shape_state>& x, const std::vector<shape_state>& y) {
    for (size_t k = 0; k < x.size(); k++) {
        if (std::memcmp(&x[k].record, &y[k].record, sizeof(RV_shape)) != 0 ||
            !fuzz::same_bytes(x[k].world.data(), y[k].world.data(), x[k].world.size() * sizeof(RV_vector_2))) {
            return false;
        }
    }
    return true;
}

// Whether the contact markers of this tick's pairs include a line that
// draw_line would walk for a long time: the penetration line is about
// penetration long, the incident edge is the distance of its two points.
bool draws_long_lines(RV_shape** shapes, int shape_count) {
    if (fuzz::long_lines_are_cheap()) return false;
    for (int i = 0; i < shape_count; i++) {
        for (int j = 0; j < i; j++) {
            projected_points_data data = project_points(shapes[i], shapes[j]);
            if (data.penetration == 0.0) continue;
            const RV_shape* incident = data.incident_shape;
            int k = data.incident_line_index;
            RV_vector_2 from = incident->transformed_points[k];
            RV_vector_2 to = incident->transformed_points[(k + 1) % incident->point_count];
            if (fuzz::too_long_to_draw({0, 0}, {data.penetration, 0}) || fuzz::too_long_to_draw(from, to)) {
                return true;
            }
        }
    }
    return false;
}

RV_SDL sdl_objects{};  // what RV_init created, kept for the inputs that present

// Lends the kept window, renderer and texture to the context.
void lend_sdl_objects() {
    RV_SDL& sdl = RV_get_context()->sdl;
    sdl.window = sdl_objects.window;
    sdl.renderer = sdl_objects.renderer;
    sdl.frame_buffer_texture = sdl_objects.frame_buffer_texture;
}

}  // namespace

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
    // The texture is 500 x 500: the upload copies that many pixels.
    bool presented = with_frame && (mode & 6) == 6 && sdl_objects.renderer != nullptr;
    fuzz::frame_size size_of_frame = fuzz::read_frame_size(in);
    if (presented) size_of_frame = {500, 500};
    int ticks = 1 + in.byte() % 3;
    int shape_count = in.byte() % 9;

    RV_scene scene{};
    scene.gravity = in.vector();
    std::vector<std::unique_ptr<fuzz::owned_shape>> owned;
    std::vector<RV_shape*> slots;
    for (int i = 0; i < shape_count; i++) {
        uint8_t reuse = in.byte();
        if (i > 0 && (reuse & 0x80) && (reuse & 0x40)) {
            slots.push_back(slots[reuse % i]);
            continue;
        }
        owned.push_back(fuzz::read_moving_shape(in));
        slots.push_back(&owned.back()->shape);
    }
    // Exactly shape_count entries, as its own block; none at all for 0.
    std::unique_ptr<RV_shape*[]> shapes(shape_count > 0 ? new RV_shape*[shape_count] : nullptr);
    for (int i = 0; i < shape_count; i++) shapes[i] = slots[i];
    scene.shapes = shapes.get();
    scene.shape_count = static_cast<uint16_t>(shape_count);
    std::vector<fuzz::shape_snapshot> initial;
    for (auto& o : owned) initial.emplace_back(o->shape);
    auto owner_of = [&](const RV_shape* s) {
        for (size_t k = 0; k < owned.size(); k++)
            if (&owned[k]->shape == s) return k;
        fuzz::fail("a slot holds a shape nobody made");
    };

    fuzz::guarded_frame& frame = fuzz::fresh_frame(static_cast<size_t>(size_of_frame.width) * size_of_frame.height);
    // A presented frame is compared whole: opaque from the start, since the
    // texture is blended onto the window.
    if (presented) frame.fill(reference::kBackground);

    for (int t = 0; t < ticks; t++) {
        double deltatime = in.number();
        const RV_scene scene_before = scene;
        const std::vector<shape_state> before = save(owned);

        fuzz::use_frame(size_of_frame, nullptr);
        RV_tick(&scene, deltatime);
        bool slow = draws_long_lines(shapes.get(), shape_count);
        const std::vector<shape_state> undrawn = save(owned);
        restore(owned, before);

        fuzz::use_frame(size_of_frame, with_frame && !slow ? frame.frame() : nullptr);
        fuzz::require_same(model::tick(&scene, deltatime), "the tick is not the model's");
        const std::vector<shape_state> after = save(owned);
        fuzz::require(same(after, undrawn), "drawing changed the outcome of a tick");
        if (presented && !slow) {
            lend_sdl_objects();
            fuzz::require_same(model::present(&scene), "the presented frame is not the model's");
            fuzz::use_frame(size_of_frame, frame.frame());
        }

        fuzz::require(std::memcmp(&scene_before, &scene, sizeof scene) == 0, "the tick changed the scene record");
        for (size_t k = 0; k < owned.size(); k++) {
            const RV_shape& was = before[k].record;
            const RV_shape& now = owned[k]->shape;
            fuzz::require((was.flags & ~RV_SHAPE_IS_COLLIDING) == (now.flags & ~RV_SHAPE_IS_COLLIDING),
                          "a flag other than the colliding one changed");
            fuzz::require(initial[k].same_points(now), "the tick changed local points");
            // Only the pose, the flags and the world points are the tick's to write.
            RV_shape masked = now;
            masked.velocity = was.velocity;
            masked.position = was.position;
            masked.angle = was.angle;
            masked.flags = was.flags;
            fuzz::require(std::memcmp(&masked, &was, sizeof was) == 0, "the tick changed a field it must leave");
            if (was.flags & RV_SHAPE_IS_STATIC) {
                fuzz::require(std::memcmp(&was.velocity, &now.velocity, sizeof now.velocity) == 0 &&
                                  std::memcmp(&was.position, &now.position, sizeof now.position) == 0 &&
                                  std::memcmp(&was.angle, &now.angle, sizeof now.angle) == 0,
                              "a static shape moved");
            }
        }

        // The colliding flag is set on exactly the shapes of the pairs that
        // the query, asked again on the same world points, reports in contact,
        // and the tick's list holds exactly those pairs and records, in order.
        std::vector<bool> in_contact(owned.size(), false);
        std::vector<RV_contact> by_hand;
        for (int i = 0; i < shape_count; i++) {
            for (int j = 0; j < i; j++) {
                projected_points_data result = project_points(shapes[i], shapes[j]);
                fuzz::check_result(result, shapes[i], shapes[j]);
                if (result.penetration != 0.0) {
                    in_contact[owner_of(shapes[i])] = true;
                    in_contact[owner_of(shapes[j])] = true;
                    by_hand.push_back({i, j, result});
                }
            }
        }
        std::vector<RV_contact> listed(by_hand.size() + 1);
        fuzz::require(
            RV_get_contacts(&scene, listed.data(), static_cast<int>(listed.size())) == static_cast<int>(by_hand.size()),
            "the tick listed another number of contacts");
        fuzz::require(fuzz::same_bytes(listed.data(), by_hand.data(), by_hand.size() * sizeof(RV_contact)),
                      "the tick's list differs from the queries");
        for (size_t k = 0; k < owned.size(); k++) {
            bool flagged = owned[k]->shape.flags & RV_SHAPE_IS_COLLIDING;
            fuzz::require(flagged == in_contact[k], "the colliding flag disagrees with the query");
        }
        frame.check_guards();
        if (presented) {
            frame.check_colours({0x22ffffff, 0xff22ffff, 0xff5555ff, 0xffffffff, reference::kBackground});
            frame.fill(reference::kBackground);
        } else {
            frame.check_colours({0x22ffffff, 0xff22ffff, 0xff5555ff, 0xffffffff});
        }
    }
    fuzz::use_frame({0, 0}, nullptr);
    return 0;
}
