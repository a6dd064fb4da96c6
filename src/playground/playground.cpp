// The playground's scenes, its handling of the mouse and the keys, and what
// it adds to the library's picture: outlines under the markers, in a colour
// of their own on colliding shapes; a cross on each contact point that the
// library lists; and the text in a corner.

#include "playground.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "RV_math.h"
#include "RV_validate.h"
#include "demo_scene.h"
#include "stroke_font.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kLongestStep = 1.0 / 20.0;  // a stalled frame must not throw shapes across the picture
constexpr double kWheelTurn = 0.1;           // radians per notch
constexpr double kFastestThrow = 1500;       // units per second

// ---- Building the scenes ----

[[noreturn]] void out_of_memory() {
    std::fprintf(stderr, "playground: out of memory\n");
    std::exit(1);
}

// The next slot's shape: one made earlier that no slot holds, given back its
// state from RV_new_shape, or a new one. The first start of a scene takes the
// pool in order, and so does every restart.
RV_shape* add_shape(playground_scene* s) {
    int entry;
    if (!s->unused.empty()) {
        entry = s->unused.back();
        s->unused.pop_back();
    } else {
        RV_shape* shape = RV_new_shape();
        if (shape == nullptr) out_of_memory();
        s->pool.push_back({shape, *shape, {}, {}});
        entry = static_cast<int>(s->pool.size()) - 1;
    }
    pooled_shape& p = s->pool[entry];
    *p.shape = p.fresh;
    s->slots.push_back(p.shape);
    s->slot_entry.push_back(entry);
    return p.shape;
}

// The polygon of the last slot's shape, clockwise, in arrays the pool keeps.
void set_points(playground_scene* s, RV_shape* shape, const std::vector<RV_vector_2>& points) {
    pooled_shape& p = s->pool[s->slot_entry.back()];
    p.local_points = points;
    p.world_points.resize(points.size());
    shape->points = p.local_points.data();
    shape->transformed_points = p.world_points.data();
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
    s->thrown = thrown;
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

// The broad phase's hard cases, with no gravity so that they stay: slivers
// a unit apart, 2^-10 apart, touching and 2^-10 into each other; needles
// side by side whose boxes overlap while they stay apart; a sliver and a
// needle crossing at a shallow angle; specks two units across; and a long
// thin diamond turning slowly about its middle through all of them.
void build_slivers_and_needles(playground_scene* s) {
    const double gaps[] = {1, 0x1p-10, 0, -0x1p-10};
    for (int k = 0; k < 4; k++) {
        double y = 150 - 45 * k;
        add_static(s, {-150, y}, 0)->scale = {80, 1};
        add_static(s, {-150, y + 2 + gaps[k]}, 0)->scale = {80, 1};
    }
    const std::vector<RV_vector_2> needle = {{-90, -1.5}, {-90, 1.5}, {90, 0}};
    for (int k = 0; k < 4; k++) {
        double offset = 4.5 * k;  // across the needles, which are 3 wide at their base
        set_points(s, add_static(s, {120 - offset * std::sin(kPi / 4), 70 + offset * std::cos(kPi / 4)}, kPi / 4),
                   needle);
    }
    add_static(s, {120, -60}, 0.01)->scale = {100, 1};
    set_points(s, add_static(s, {120, -60.5}, -0.01), {{-100, -1}, {-100, 1}, {100, 0}});
    for (int k = 0; k < 13; k++) {
        add_static(s, {-180.0 + 30 * k, -215}, kPi / 8 * k)->scale = {1, 1};
    }
    RV_shape* diamond = add_shape(s);
    set_points(s, diamond, {{-210, 0}, {0, 2.5}, {210, 0}, {0, -2.5}});
    diamond->position = {-20, -100};
    diamond->angle = 0.3;
    diamond->angular_veclocity = 0.25;
    finish(s);
    s->scene->gravity = {0, 0};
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
void bring_back_thrown_box(playground_scene* s, const RV_shape* held) {
    RV_shape* thrown = s->thrown;
    auto slot = std::find(s->slots.begin(), s->slots.end(), thrown);
    if (slot == s->slots.end() || thrown == held || !below_or_beside_picture(thrown)) return;
    RV_shape start = s->pool[s->slot_entry[slot - s->slots.begin()]].fresh, ground = start;
    RV_shape* scratch_slots[2];
    RV_scene scratch = *s->scene;
    scratch.shapes = scratch_slots;
    demo_scene_fill(&scratch, &start, &ground);
    thrown->position = start.position;
    thrown->velocity = start.velocity;
    thrown->angle = start.angle;
    thrown->angular_veclocity = start.angular_veclocity;
}

// Scene 4: a box that has fallen out of the picture comes in again at the
// top; shapes added by the mouse are static, and stay where they are.
void refill_falling_boxes(playground_scene* s, uint64_t* random, int held) {
    for (int i = 0; i < s->scene->shape_count; i++) {
        RV_shape* box = s->slots[i];
        bool out = !(box->flags & RV_SHAPE_IS_STATIC);
        for (int j = 0; j < box->point_count; j++) out = out && box->transformed_points[j].y < -250;
        if (i != held && out) throw_box(random, box, kRainLow, kRainHigh);
    }
}

// ---- What the playground draws and asks ----


// The outlines lie under the tick's markers and take their colour from the
// flags the tick set, so they are drawn after it, from its world points,
// beneath its picture: the picture is set aside, the outlines drawn on the
// background, and every pixel the tick drew put back over them.
void draw_outlines(playground* pg, const RV_scene* scene) {
    const RV_SDL& sdl = RV_get_context()->sdl;
    if (sdl.frame_buffer == nullptr) return;
    const std::size_t pixel_count = static_cast<std::size_t>(sdl.width) * sdl.height;
    pg->markers.assign(sdl.frame_buffer, sdl.frame_buffer + pixel_count);
    std::fill(sdl.frame_buffer, sdl.frame_buffer + pixel_count, kBackgroundColour);
    std::size_t hover = 0;  // pg->under_mouse is ascending
    for (int i = 0; i < scene->shape_count; i++) {
        const RV_shape* shape = scene->shapes[i];
        uint32_t colour = shape->flags & RV_SHAPE_IS_COLLIDING ? kCollidingOutlineColour : kOutlineColour;
        if (hover < pg->under_mouse.size() && pg->under_mouse[hover] == i) {
            colour = kHoverOutlineColour;
            hover++;
        }
        for (int j = 0; j < shape->point_count; j++) {
            int next = j + 1 < shape->point_count ? j + 1 : 0;
            draw_line(shape->transformed_points[j], shape->transformed_points[next], colour);
        }
    }
    for (std::size_t p = 0; p < pixel_count; p++) {
        if (pg->markers[p] != kBackgroundColour) sdl.frame_buffer[p] = pg->markers[p];
    }
}

// World points of a shape that no tick has placed yet, so that the mouse
// finds it before the next tick; that tick writes the same points.
void place_world_points(RV_shape* shape) {
    const RV_vector_2 origin = {0, 0};
    for (int j = 0; j < shape->point_count; j++) {
        shape->transformed_points[j] =
            v2_ew_add(v2_rot(v2_ew_mul(shape->points[j], shape->scale), origin, shape->angle), shape->position);
    }
}

// The slots under the point, ascending, from the library. A shape added
// since the tick changed the scene's count, and the library then scans its
// world points, placed already.
std::vector<int> query_at(const playground* pg, RV_vector_2 at) {
    std::vector<int> hits;
    if (!pg->ticked) return hits;  // world points not yet computed for this scene
    const RV_scene* scene = pg->scenes[pg->scene_number - 1].scene;
    int count = RV_query_point(scene, at, nullptr, 0);
    if (count <= 0) return hits;
    hits.resize(static_cast<std::size_t>(count));
    RV_query_point(scene, at, hits.data(), count);
    return hits;
}

// The slots under the point, topmost (last drawn) first.
std::vector<int> shapes_at(const playground* pg, RV_vector_2 at) {
    std::vector<int> hits = query_at(pg, at);
    std::reverse(hits.begin(), hits.end());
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
}

// Over the markers: a cross is small, and the contact point is what it shows.
void draw_crosses(const playground* pg) {
    for (const RV_contact& contact : pg->contacts) {
        RV_vector_2 p = contact.data.contact_point;
        draw_line({p.x - 5, p.y}, {p.x + 6, p.y}, kCrossColour);
        draw_line({p.x, p.y - 5}, {p.x, p.y + 6}, kCrossColour);
    }
}

// The ray tool's segment and every edge it crosses, from the library: a
// small cross on each hit and the nearest hit's normal, 30 units long.
void cast_and_draw_ray(playground* pg, const RV_scene* scene) {
    pg->ray_hits.clear();
    if (!pg->ray_tool || (pg->ray_start.x == pg->ray_end.x && pg->ray_start.y == pg->ray_end.y)) return;
    int count = RV_cast_ray(scene, pg->ray_start, pg->ray_end, nullptr, 0);
    if (count > 0) {
        pg->ray_hits.resize(static_cast<std::size_t>(count));
        RV_cast_ray(scene, pg->ray_start, pg->ray_end, pg->ray_hits.data(), count);
    }
    draw_line(pg->ray_start, pg->ray_end, kRayColour);
    for (const RV_ray_hit& hit : pg->ray_hits) {
        RV_vector_2 p = hit.point;
        draw_line({p.x - 3, p.y - 3}, {p.x + 4, p.y + 4}, kRayHitColour);
        draw_line({p.x - 3, p.y + 3}, {p.x + 4, p.y - 4}, kRayHitColour);
    }
    if (!pg->ray_hits.empty()) {
        const RV_ray_hit& nearest = pg->ray_hits[0];
        draw_line(nearest.point, v2_ew_add(nearest.point, v2_mul(nearest.normal, 30)), kRayHitColour);
    }
}

playground_scene* current_scene(playground* pg) { return &pg->scenes[pg->scene_number - 1]; }

void release(playground* pg) {
    if (pg->held < 0) return;
    RV_shape* shape = current_scene(pg)->slots[pg->held];
    shape->flags = pg->held_flags | (shape->flags & RV_SHAPE_IS_COLLIDING);
    // A moved shape that falls keeps the mouse's speed: it can be thrown.
    if (!pg->turning && !(pg->held_flags & RV_SHAPE_IS_STATIC)) {
        RV_vector_2 v = pg->held_velocity;
        double speed = std::sqrt(v.x * v.x + v.y * v.y);
        shape->velocity = speed > kFastestThrow ? v2_mul(v, kFastestThrow / speed) : v;
    }
    pg->held = -1;
}

void hold(playground* pg, int slot, bool turning, RV_vector_2 at) {
    RV_shape* shape = current_scene(pg)->slots[slot];
    pg->held = slot;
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

// Slots move down over a removed one; what the last frame found about them
// no longer holds.
void remove_slot(playground* pg, int slot) {
    playground_scene* s = current_scene(pg);
    s->unused.push_back(s->slot_entry[slot]);
    s->slots.erase(s->slots.begin() + slot);
    s->slot_entry.erase(s->slot_entry.begin() + slot);
    finish(s);
    if (pg->held > slot) pg->held--;
    pg->contacts.clear();
    pg->pair = {};
}

const char* new_shape_name(const playground* pg) {
    static char polygon[16];
    switch (pg->new_shape) {
        case playground_new_shape::box: return "box";
        case playground_new_shape::triangle: return "triangle";
        case playground_new_shape::polygon: break;
    }
    std::snprintf(polygon, sizeof polygon, "%d-gon", pg->polygon_corners);
    return polygon;
}

// A new static shape of the chosen kind, centred on the mouse and held by it,
// if the scene still has room and the library finds nothing wrong with it.
void add_at(playground* pg, RV_vector_2 at) {
    playground_scene* s = current_scene(pg);
    if (s->slots.size() >= static_cast<std::size_t>(kPlaygroundMostShapes)) {
        pg->note = "nothing added: a scene holds 65535 shapes at most";
        return;
    }
    RV_shape* shape = add_shape(s);
    switch (pg->new_shape) {
        case playground_new_shape::box: shape->scale = {25, 25}; break;
        case playground_new_shape::triangle: set_points(s, shape, {{-30, -26}, {0, 26}, {30, -26}}); break;
        case playground_new_shape::polygon: set_points(s, shape, regular_polygon(pg->polygon_corners, 30, kPi / 2));
    }
    shape->position = at;
    shape->flags = RV_SHAPE_IS_STATIC;
    place_world_points(shape);
    finish(s);
    const int slot = static_cast<int>(s->slots.size()) - 1;
    // The new shape alone: the rest of the scene was checked as it was built,
    // and a shape from the pool is in no other slot.
    RV_shape* alone[1] = {shape};
    RV_scene check = *s->scene;
    check.shapes = alone;
    check.shape_count = 1;
    char problem[200];
    if (RV_validate_scene(&check, problem, sizeof problem) != 0) {
        remove_slot(pg, slot);
        pg->note = std::string("nothing added, the new shape is not well formed: ") + problem;
        return;
    }
    pg->note = std::string("added a ") + new_shape_name(pg) + " as shape " + std::to_string(slot);
    hold(pg, slot, false, at);
}

void remove_under_mouse(playground* pg) {
    std::vector<int> hits = pg->mouse_inside ? shapes_at(pg, pg->mouse) : std::vector<int>();
    if (hits.empty()) {
        pg->note = "nothing under the mouse to remove";
        return;
    }
    if (pg->held == hits[0]) release(pg);
    remove_slot(pg, hits[0]);
    pg->note = "removed shape " + std::to_string(hits[0]);
}

}  // namespace

// ---- The playground's entry points ----

const char* playground_scene_name(int number) {
    switch (number) {
        case 1: return "the demo's two boxes";
        case 2: return "two polygons";
        case 3: return "a stack";
        case 4: return "a thousand falling boxes";
        case 5: return "slivers and needles";
        default: return "?";
    }
}

RV_scene* playground_current(playground* pg) { return current_scene(pg)->scene; }

void playground_start(playground* pg, int number) {
    if (number < 1 || number > kPlaygroundScenes) return;
    release(pg);
    pg->scene_number = number;
    playground_scene* s = current_scene(pg);
    if (s->scene == nullptr) {
        s->scene = RV_new_scene();
        if (s->scene == nullptr) out_of_memory();
    }
    s->slots.clear();
    s->slot_entry.clear();
    s->unused.clear();
    for (int entry = static_cast<int>(s->pool.size()) - 1; entry >= 0; entry--) s->unused.push_back(entry);
    switch (number) {
        case 1: build_two_boxes(s); break;
        case 2: build_two_polygons(s); break;
        case 3: build_stack(s); break;
        case 4: build_falling_boxes(s, &pg->random); break;
        case 5: build_slivers_and_needles(s); break;
    }
    char problem[200];
    if (RV_validate_scene(s->scene, problem, sizeof problem) != 0) {
        std::fprintf(stderr, "playground: scene %d is not well formed: %s\n", number, problem);
        std::exit(1);
    }
    pg->at_start = true;
    pg->ticked = false;
    pg->pair = {};
    pg->contacts.clear();
    pg->note.clear();
}

void playground_mouse_move(playground* pg, RV_vector_2 at) {
    pg->mouse_inside = true;
    pg->mouse = at;
    if (pg->aiming) pg->ray_end = at;
    if (pg->held < 0) return;
    RV_shape* shape = current_scene(pg)->slots[pg->held];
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
    if (pg->ray_tool && button == 1) {
        pg->aiming = down;
        if (down) pg->ray_start = pg->ray_end = at;
        return;
    }
    if (!down) {
        if (pg->held >= 0 && pg->turning == turning) release(pg);
        return;
    }
    if (pg->held >= 0) return;
    std::vector<int> hits = shapes_at(pg, at);
    if (!hits.empty()) {
        hold(pg, hits[0], turning, at);
    } else if (!turning && pg->ticked) {
        add_at(pg, at);
    }
}

void playground_wheel(playground* pg, int notches) {
    int target = pg->held;
    if (target < 0) {
        std::vector<int> hits = pg->mouse_inside ? shapes_at(pg, pg->mouse) : std::vector<int>();
        if (hits.empty()) return;
        target = hits[0];
    }
    RV_shape* shape = current_scene(pg)->slots[target];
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
        case '4':
        case '5': playground_start(pg, key - '0'); break;
        case ' ':
            pg->paused = !pg->paused;
            pg->step_pending = false;
            break;
        case '.':
            pg->paused = true;
            pg->step_pending = true;
            break;
        case 'r': playground_start(pg, pg->scene_number); break;
        case 'b': pg->new_shape = playground_new_shape::box; break;
        case 't': pg->new_shape = playground_new_shape::triangle; break;
        case 'n':
            // Chosen again, the n-gon takes the next count of corners.
            if (pg->new_shape == playground_new_shape::polygon) {
                pg->polygon_corners = pg->polygon_corners >= 12 ? 5 : pg->polygon_corners + 1;
            }
            pg->new_shape = playground_new_shape::polygon;
            break;
        case 'o': pg->show_outlines = !pg->show_outlines; break;
        case 'c': pg->show_crosses = !pg->show_crosses; break;
        case 'i': pg->show_text = !pg->show_text; break;
        case 'h': pg->show_help = !pg->show_help; break;
        case 'y':
            release(pg);
            pg->ray_tool = !pg->ray_tool;
            pg->aiming = false;
            pg->ray_start = pg->ray_end = {0, 0};
            break;
        case kDeleteKey: remove_under_mouse(pg); break;
        case 'q':
        case 27: pg->quit = true; break;
        default: break;
    }
}

void playground_frame(playground* pg, double elapsed) {
    playground_scene* s = current_scene(pg);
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
        if (pg->scene_number == 1) bring_back_thrown_box(s, pg->held >= 0 ? s->slots[pg->held] : nullptr);
        if (pg->scene_number == 4) refill_falling_boxes(s, &pg->random, pg->held);
    }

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
    pg->under_mouse = pg->mouse_inside ? query_at(pg, pg->mouse) : std::vector<int>();
    if (pg->show_outlines) draw_outlines(pg, scene);
    take_contacts(pg, scene);
    if (pg->show_crosses) draw_crosses(pg);
    cast_and_draw_ray(pg, scene);
    find_pair_under_mouse(pg);
}

namespace {
// The pair's slots as reference and incident shape.
void reference_and_incident(const playground_scene& s, const playground_pair& p, int* reference, int* incident) {
    *reference = p.data.reference_shape == s.slots[p.slot_1] ? p.slot_1 : p.slot_2;
    *incident = *reference == p.slot_1 ? p.slot_2 : p.slot_1;
}
}  // namespace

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
    int reference, incident;
    reference_and_incident(s, p, &reference, &incident);
    std::snprintf(
        text, sizeof text,
        "under the mouse: shapes %d and %d, penetration %.2f, reference edge %d of shape %d, incident edge %d "
        "of shape %d",
        p.slot_1, p.slot_2, p.data.penetration, p.data.reference_line_index, reference, p.data.incident_line_index,
        incident);
    return status + text;
}

std::vector<std::string> playground_text(const playground* pg, double fps, double tick_ms) {
    std::vector<std::string> lines;
    if (!pg->show_text) return lines;
    const playground_scene& s = pg->scenes[pg->scene_number - 1];
    char text[200];
    std::snprintf(text, sizeof text, "scene %d: %s%s%s", pg->scene_number, playground_scene_name(pg->scene_number),
                  pg->paused ? ", paused" : "", pg->show_help ? "" : "   (h: keys)");
    lines.push_back(text);
    std::snprintf(text, sizeof text, "%.0f fps, tick %.3f ms", fps, tick_ms);
    lines.push_back(text);
    std::snprintf(text, sizeof text, "%d shapes, %d colliding", s.scene->shape_count, pg->colliding);
    lines.push_back(text);
    const playground_pair& p = pg->pair;
    if (p.found) {
        int reference, incident;
        reference_and_incident(s, p, &reference, &incident);
        std::snprintf(text, sizeof text, "mouse on shapes %d and %d: penetration %.2f", p.slot_1, p.slot_2,
                      p.data.penetration);
        lines.push_back(text);
        std::snprintf(text, sizeof text, "reference edge %d of shape %d, incident edge %d of shape %d",
                      p.data.reference_line_index, reference, p.data.incident_line_index, incident);
        lines.push_back(text);
    } else {
        lines.push_back("no pair in contact under the mouse");
    }
    if (pg->ray_tool) {
        if (pg->ray_hits.empty()) {
            lines.push_back(pg->ray_start.x == pg->ray_end.x && pg->ray_start.y == pg->ray_end.y
                                ? "ray tool: drag to cast a ray (y ends it)"
                                : "ray: no edge crossed");
        } else {
            const RV_ray_hit& h = pg->ray_hits[0];
            std::snprintf(text, sizeof text, "ray: %d edges crossed, the nearest edge %d of shape %d at %.3f",
                          static_cast<int>(pg->ray_hits.size()), h.edge, h.slot, h.fraction);
            lines.push_back(text);
        }
    }
    if (!pg->note.empty()) lines.push_back(pg->note);
    if (pg->show_help) {
        lines.push_back("keys: 1-5 scene, space pause, . step, r restart, q quit, h hides this");
        lines.push_back(std::string("click on empty space adds: b box, t triangle, n n-gon (now a ") +
                        new_shape_name(pg) + ")");
        lines.push_back("delete removes; o outlines, c crosses, i text; drag moves, wheel turns");
        lines.push_back("y ray tool: drag to cast a ray, its hits marked");
    }
    return lines;
}

namespace {
constexpr int kTextMargin = 4;                  // pixels of band left and right of a line
constexpr int kTextLinePitch = kGlyphRows + 3;  // rows from one line's band to the next
}  // namespace

playground_text_box playground_text_line_box(const std::string& line, int k) {
    return {0, k * kTextLinePitch, stroke_text_width(line) + 2 * kTextMargin, kTextLinePitch};
}

// Each band row is a line through pixel centres, one sample a column.
void playground_draw_text(const std::vector<std::string>& lines) {
    const RV_SDL& sdl = RV_get_context()->sdl;
    auto centre = [&sdl](int column, int row) -> RV_vector_2 {
        return {column - static_cast<double>(sdl.half_width) + 0.5, static_cast<double>(sdl.half_height) - row - 0.5};
    };
    for (std::size_t k = 0; k < lines.size(); k++) {
        playground_text_box box = playground_text_line_box(lines[k], static_cast<int>(k));
        for (int row = box.row; row < box.row + box.height; row++) {
            draw_line(centre(box.column, row), centre(box.column + box.width, row), kTextBandColour);
        }
        stroke_text_draw(lines[k], box.column + kTextMargin, box.row + 2, kTextColour);
    }
}
