// The playground's scenes, its handling of the mouse and the keys, and what
// it adds to the library's picture: outlines under the markers and, where the
// library lists its contacts, a cross on each contact point.

#include "playground.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "RV_math.h"
#include "demo_scene.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kLongestStep = 1.0 / 20.0;  // a stalled frame must not throw shapes across the picture
constexpr double kWheelTurn = 0.1;           // radians per notch
constexpr double kFastestThrow = 1500;       // units per second

// ---- Building the scenes ----

// The next slot's shape: the one made for it earlier, given back its state
// from RV_new_shape, or a new one.
RV_shape* add_shape(playground_scene* s) {
    std::size_t k = s->slots.size();
    if (k == s->made.size()) {
        RV_shape* shape = RV_new_shape();
        if (shape == nullptr) {
            std::fprintf(stderr, "playground: out of memory\n");
            std::exit(1);
        }
        s->made.push_back(shape);
        s->fresh.push_back(*shape);
        s->local_points.emplace_back();
        s->world_points.emplace_back();
    }
    RV_shape* shape = s->made[k];
    *shape = s->fresh[k];
    s->slots.push_back(shape);
    return shape;
}

// The polygon of the slot's shape, clockwise, in arrays the scene keeps.
void set_points(playground_scene* s, RV_shape* shape, const std::vector<RV_vector_2>& points) {
    std::size_t k = s->slots.size() - 1;
    s->local_points[k] = points;
    s->world_points[k].resize(points.size());
    shape->points = s->local_points[k].data();
    shape->transformed_points = s->world_points[k].data();
    shape->point_count = static_cast<uint16_t>(points.size());
}

// count corners on a circle of the radius, clockwise from the angle start.
std::vector<RV_vector_2> regular_polygon(int count, double radius, double start) {
    std::vector<RV_vector_2> points;
    for (int i = 0; i < count; i++) {
        double a = start - 2 * kPi * i / count;
        points.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return points;
}

void finish(playground_scene* s) {
    s->scene->shapes = s->slots.data();
    s->scene->shape_count = static_cast<uint16_t>(s->slots.size());
}

RV_shape* add_static(playground_scene* s, RV_vector_2 position, double angle) {
    RV_shape* shape = add_shape(s);
    shape->position = position;
    shape->angle = angle;
    shape->flags = RV_SHAPE_IS_STATIC;
    return shape;
}

void build_two_boxes(playground_scene* s) {
    RV_shape* thrown = add_shape(s);
    RV_shape* ground = add_shape(s);
    finish(s);
    demo_scene_fill(s->scene, thrown, ground);
}

void build_two_polygons(playground_scene* s) {
    RV_shape* pentagon = add_static(s, {-130, 60}, 0);
    set_points(s, pentagon, regular_polygon(5, 70, kPi / 2));
    RV_shape* box = add_static(s, {90, -40}, 0.35);
    box->scale = {80, 45};
    finish(s);
}

// Static, each piece sunk 3 units into what carries it, so that every
// contact of the stack shows its markers; the mouse takes it apart.
void build_stack(playground_scene* s) {
    const std::vector<RV_vector_2> triangle = {{-50, -40}, {0, 40}, {50, -40}};
    const std::vector<RV_vector_2> small_triangle = {{-40, -35}, {0, 35}, {40, -35}};
    const std::vector<RV_vector_2> needle = {{-80, -2}, {-80, 2}, {80, 0}};
    const double hexagon_half_height = 45 * std::sin(kPi / 3);
    const double small_hexagon_half_height = 35 * std::sin(kPi / 3);

    add_static(s, {0, -220}, 0)->scale = {200, 20};  // the floor, top at -200
    add_static(s, {-120, -163}, 0)->scale = {40, 40};
    set_points(s, add_static(s, {0, -203 + hexagon_half_height}, 0), regular_polygon(6, 45, kPi));
    set_points(s, add_static(s, {125, -163}, 0), triangle);
    add_static(s, {-60, -125}, 0)->scale = {110, 3};  // the sliver across the box and the hexagon
    add_static(s, {-120, -95}, 0)->scale = {30, 30};
    set_points(s, add_static(s, {0, -90}, 0), small_triangle);
    add_static(s, {125, -91}, 0)->scale = {35, 35};  // balanced on the triangle's tip
    set_points(s, add_static(s, {-120, -68 + small_hexagon_half_height}, 0), regular_polygon(6, 35, kPi));
    set_points(s, add_static(s, {0, -56}, 0.02), needle);
    finish(s);
}

// splitmix64: the same boxes on every start.
uint64_t next_random(uint64_t* state) {
    uint64_t z = (*state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double uniform(uint64_t* state, double low, double high) {
    return low + (high - low) * static_cast<double>(next_random(state) >> 11) * 0x1p-53;
}

void throw_box(uint64_t* random, RV_shape* box, double low, double high) {
    box->position = {uniform(random, -240, 240), uniform(random, low, high)};
    box->velocity = {uniform(random, -40, 40), uniform(random, -60, 0)};
    box->angle = uniform(random, 0, 2 * kPi);
    box->angular_veclocity = uniform(random, -4, 4);
}

constexpr int kFallingBoxes = 1000;

// Spread over three pictures' height, most of them above the picture, so
// that a fifth or so are in sight at once and their markers do not hide
// them; every box is in every tick.
constexpr double kRainLow = 260, kRainHigh = 1260;

void build_falling_boxes(playground_scene* s, uint64_t* random) {
    *random = 15;
    for (int i = 0; i < kFallingBoxes; i++) {
        RV_shape* box = add_shape(s);
        box->scale = {3, 3};
        throw_box(random, box, -250, kRainHigh);
    }
    finish(s);
}

// ---- Keeping the looping scenes going ----

bool below_or_beside_picture(const RV_shape* shape) {
    bool below = true, left = true, right = true;
    for (int j = 0; j < shape->point_count; j++) {
        RV_vector_2 p = shape->transformed_points[j];
        below = below && p.y < -250;
        left = left && p.x < -250;
        right = right && p.x >= 250;
    }
    return below || left || right;
}

// Scene 1: the thrown box starts again once it has left the picture (above
// it, gravity brings it back). The demo's values come from a scratch pair,
// so that the static box stays wherever the mouse left it.
void bring_back_thrown_box(playground_scene* s, int held) {
    RV_shape* thrown = s->slots[0];
    if (held == 0 || !below_or_beside_picture(thrown)) return;
    RV_shape start = s->fresh[0], ground = s->fresh[1];
    RV_shape* scratch_slots[2];
    RV_scene scratch = *s->scene;
    scratch.shapes = scratch_slots;
    demo_scene_fill(&scratch, &start, &ground);
    thrown->position = start.position;
    thrown->velocity = start.velocity;
    thrown->angle = start.angle;
    thrown->angular_veclocity = start.angular_veclocity;
}

// Scene 4: a box that has fallen out of the picture comes in again at the top.
void refill_falling_boxes(playground_scene* s, uint64_t* random, int held) {
    for (int i = 0; i < s->scene->shape_count; i++) {
        RV_shape* box = s->slots[i];
        bool out = true;
        for (int j = 0; j < box->point_count; j++) out = out && box->transformed_points[j].y < -250;
        if (i != held && out) throw_box(random, box, kRainLow, kRainHigh);
    }
}

// ---- What the playground draws and asks ----

// The outlines lie under the tick's markers, which the tick draws itself,
// so they are drawn before it, from the pose the tick is about to give each
// shape: its motion step is computed here first, operation by operation as
// the library does it, so each corner is the world point that the tick
// writes (and RV_render_debug plots) to the bit.
void draw_outlines(playground* pg, const RV_scene* scene, double step) {
    pg->outline.clear();
    const RV_vector_2 origin = {0, 0};
    for (int i = 0; i < scene->shape_count; i++) {
        const RV_shape* shape = scene->shapes[i];
        RV_vector_2 position = shape->position;
        double angle = shape->angle;
        if (!(shape->flags & RV_SHAPE_IS_STATIC)) {
            RV_vector_2 velocity = v2_ew_add(shape->velocity, v2_mul(scene->gravity, step));
            position = v2_ew_add(position, v2_mul(velocity, step));
            angle = angle + shape->angular_veclocity * step;
        }
        std::size_t first = pg->outline.size();
        for (int j = 0; j < shape->point_count; j++) {
            pg->outline.push_back(
                v2_ew_add(v2_rot(v2_ew_mul(shape->points[j], shape->scale), origin, angle), position));
        }
        for (int j = 0; j < shape->point_count; j++) {
            int next = j + 1 < shape->point_count ? j + 1 : 0;
            draw_line(pg->outline[first + j], pg->outline[first + next], kOutlineColour);
        }
    }
}

// Inside or on the border of a convex polygon whose world points run
// clockwise: on no edge's outer side.
bool contains(const RV_shape* shape, RV_vector_2 at) {
    if (shape->point_count < 3) return false;
    for (int j = 0; j < shape->point_count; j++) {
        RV_vector_2 p = shape->transformed_points[j];
        RV_vector_2 q = shape->transformed_points[j + 1 < shape->point_count ? j + 1 : 0];
        double cross = (q.x - p.x) * (at.y - p.y) - (q.y - p.y) * (at.x - p.x);
        if (cross > 0) return false;
    }
    return true;
}

// The slots under the point, topmost (last drawn) first.
std::vector<int> shapes_at(const playground* pg, RV_vector_2 at) {
    std::vector<int> hits;
    if (!pg->ticked) return hits;  // world points not yet computed for this scene
    const playground_scene& s = pg->scenes[pg->scene_number - 1];
    for (int i = s.scene->shape_count - 1; i >= 0; i--) {
        if (contains(s.slots[i], at)) hits.push_back(i);
    }
    return hits;
}

// The pass's record for shapes a and b, if they are in contact.
bool pair_record(playground* pg, int a, int b, playground_pair* pair) {
    int slot_1 = a > b ? a : b, slot_2 = a > b ? b : a;
    for (const RV_contact& contact : pg->contacts) {
        if (contact.slot_1 == slot_1 && contact.slot_2 == slot_2) {
            *pair = {true, slot_1, slot_2, contact.data};
            return true;
        }
    }
    return false;
}

// The two topmost shapes under the mouse if they touch; otherwise the
// topmost one and the first shape it is in contact with.
void find_pair_under_mouse(playground* pg) {
    pg->pair = {};
    if (!pg->mouse_inside) return;
    std::vector<int> hits = shapes_at(pg, pg->mouse);
    if (hits.empty()) return;
    if (hits.size() >= 2 && pair_record(pg, hits[0], hits[1], &pg->pair)) return;
    const playground_scene& s = pg->scenes[pg->scene_number - 1];
    for (int other = 0; other < s.scene->shape_count; other++) {
        if (other != hits[0] && pair_record(pg, hits[0], other, &pg->pair)) return;
    }
}

void take_contacts(playground* pg, const RV_scene* scene) {
    int count = RV_get_contacts(scene, pg->contacts.data(), static_cast<int>(pg->contacts.size()));
    if (count > static_cast<int>(pg->contacts.size())) {
        pg->contacts.resize(static_cast<std::size_t>(count));
        count = RV_get_contacts(scene, pg->contacts.data(), count);
    }
    pg->contacts.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    // Over the markers: a cross is small, and the contact point is what it shows.
    for (const RV_contact& contact : pg->contacts) {
        RV_vector_2 p = contact.data.contact_point;
        draw_line({p.x - 5, p.y}, {p.x + 6, p.y}, kCrossColour);
        draw_line({p.x, p.y - 5}, {p.x, p.y + 6}, kCrossColour);
    }
}

void release(playground* pg) {
    if (pg->held < 0) return;
    RV_shape* shape = pg->scenes[pg->scene_number - 1].slots[pg->held];
    shape->flags = pg->held_flags | (shape->flags & RV_SHAPE_IS_COLLIDING);
    // A moved shape that falls keeps the mouse's speed: it can be thrown.
    if (!pg->turning && !(pg->held_flags & RV_SHAPE_IS_STATIC)) {
        RV_vector_2 v = pg->held_velocity;
        double speed = std::sqrt(v.x * v.x + v.y * v.y);
        shape->velocity = speed > kFastestThrow ? v2_mul(v, kFastestThrow / speed) : v;
    }
    pg->held = -1;
}

}  // namespace

// ---- The playground's entry points ----

const char* playground_scene_name(int number) {
    switch (number) {
        case 1: return "the demo's two boxes";
        case 2: return "two polygons";
        case 3: return "a stack";
        case 4: return "a thousand falling boxes";
        default: return "?";
    }
}

RV_scene* playground_current(playground* pg) { return pg->scenes[pg->scene_number - 1].scene; }

void playground_start(playground* pg, int number) {
    if (number < 1 || number > kPlaygroundScenes) return;
    release(pg);
    pg->scene_number = number;
    playground_scene* s = &pg->scenes[number - 1];
    if (s->scene == nullptr) {
        s->scene = RV_new_scene();
        if (s->scene == nullptr) {
            std::fprintf(stderr, "playground: out of memory\n");
            std::exit(1);
        }
    }
    s->slots.clear();
    switch (number) {
        case 1: build_two_boxes(s); break;
        case 2: build_two_polygons(s); break;
        case 3: build_stack(s); break;
        case 4: build_falling_boxes(s, &pg->random); break;
    }
    pg->at_start = true;
    pg->ticked = false;
    pg->pair = {};
}

void playground_mouse_move(playground* pg, RV_vector_2 at) {
    pg->mouse_inside = true;
    pg->mouse = at;
    if (pg->held < 0) return;
    RV_shape* shape = pg->scenes[pg->scene_number - 1].slots[pg->held];
    if (pg->turning) {
        RV_vector_2 d = v2_ew_sub(at, shape->position);
        shape->angle = pg->grab_angle + (std::atan2(d.y, d.x) - pg->grab_mouse_angle);
    } else {
        shape->position = v2_ew_add(at, pg->grab_offset);
    }
}

void playground_mouse_leave(playground* pg) { pg->mouse_inside = false; }

void playground_mouse_button(playground* pg, int button, bool down, RV_vector_2 at) {
    if (button != 1 && button != 3) return;
    playground_mouse_move(pg, at);
    bool turning = button == 3;
    if (!down) {
        if (pg->held >= 0 && pg->turning == turning) release(pg);
        return;
    }
    if (pg->held >= 0) return;
    std::vector<int> hits = shapes_at(pg, at);
    if (hits.empty()) return;
    RV_shape* shape = pg->scenes[pg->scene_number - 1].slots[hits[0]];
    pg->held = hits[0];
    pg->turning = turning;
    pg->grab_offset = v2_ew_sub(shape->position, at);
    RV_vector_2 d = v2_ew_sub(at, shape->position);
    pg->grab_angle = shape->angle;
    pg->grab_mouse_angle = std::atan2(d.y, d.x);
    // Held, a shape is static: the motion step leaves it where the mouse puts it.
    pg->held_flags = shape->flags & ~RV_SHAPE_IS_COLLIDING;
    shape->flags |= RV_SHAPE_IS_STATIC;
    pg->held_last = shape->position;
    pg->held_velocity = {0, 0};
}

void playground_wheel(playground* pg, int notches) {
    int target = pg->held;
    if (target < 0) {
        std::vector<int> hits = pg->mouse_inside ? shapes_at(pg, pg->mouse) : std::vector<int>();
        if (hits.empty()) return;
        target = hits[0];
    }
    RV_shape* shape = pg->scenes[pg->scene_number - 1].slots[target];
    shape->angle += kWheelTurn * notches;
    if (pg->held == target && pg->turning) {
        pg->grab_angle += kWheelTurn * notches;
    }
}

void playground_key(playground* pg, int key) {
    switch (key) {
        case '1':
        case '2':
        case '3':
        case '4': playground_start(pg, key - '0'); break;
        case ' ':
            pg->paused = !pg->paused;
            pg->step_pending = false;
            break;
        case '.':
            pg->paused = true;
            pg->step_pending = true;
            break;
        case 'r': playground_start(pg, pg->scene_number); break;
        case 'q':
        case 27: pg->quit = true; break;
        default: break;
    }
}

void playground_frame(playground* pg, double elapsed) {
    playground_scene* s = &pg->scenes[pg->scene_number - 1];
    RV_scene* scene = s->scene;
    double step;
    if (pg->at_start) {
        step = 0;
    } else if (pg->paused) {
        step = pg->step_pending ? kPlaygroundStep : 0;
    } else {
        step = elapsed < 0 ? 0 : elapsed > kLongestStep ? kLongestStep : elapsed;
    }
    if (pg->ticked) {
        if (pg->scene_number == 1) bring_back_thrown_box(s, pg->held);
        if (pg->scene_number == 4) refill_falling_boxes(s, &pg->random, pg->held);
    }

    draw_outlines(pg, scene, step);
    auto before = std::chrono::steady_clock::now();
    RV_tick(scene, step);
    pg->tick_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    pg->ticked = true;
    pg->at_start = false;
    pg->step_pending = false;

    if (pg->held >= 0 && !pg->turning && step > 0) {
        // The mouse's speed, smoothed over about a twentieth of a second:
        // the mouse reports at its own pace, not once a frame.
        RV_vector_2 position = s->slots[pg->held]->position;
        RV_vector_2 now = v2_mul(v2_ew_sub(position, pg->held_last), 1.0 / step);
        double w = step / kLongestStep < 1 ? step / kLongestStep : 1;
        pg->held_velocity = v2_ew_add(pg->held_velocity, v2_mul(v2_ew_sub(now, pg->held_velocity), w));
        pg->held_last = position;
    }
    pg->colliding = 0;
    for (int i = 0; i < scene->shape_count; i++) {
        if (scene->shapes[i]->flags & RV_SHAPE_IS_COLLIDING) pg->colliding++;
    }
    take_contacts(pg, scene);
    find_pair_under_mouse(pg);
}

std::string playground_status(const playground* pg, double fps, double tick_ms) {
    const playground_scene& s = pg->scenes[pg->scene_number - 1];
    char text[400];
    int n = std::snprintf(text, sizeof text,
                          "playground: scene %d, %s%s | %.0f fps, tick %.3f ms | %d shapes, %d colliding | ",
                          pg->scene_number, playground_scene_name(pg->scene_number), pg->paused ? " (paused)" : "", fps,
                          tick_ms, s.scene->shape_count, pg->colliding);
    std::string status(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    const playground_pair& p = pg->pair;
    if (!p.found) {
        return status + "no pair under the mouse";
    }
    int reference = p.data.reference_shape == s.slots[p.slot_1] ? p.slot_1 : p.slot_2;
    int incident = reference == p.slot_1 ? p.slot_2 : p.slot_1;
    std::snprintf(
        text, sizeof text,
        "under the mouse: shapes %d and %d, penetration %.2f, reference edge %d of shape %d, incident edge %d "
        "of shape %d",
        p.slot_1, p.slot_2, p.data.penetration, p.data.reference_line_index, reference, p.data.incident_line_index,
        incident);
    return status + text;
}
