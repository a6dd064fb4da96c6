// A tick as written, from exported calls only: the motion step, then the
// collision pass over every pair of slots, later slot first, through
// project_points, where a nonzero penetration flags both shapes and draws
// the penetration line and the incident edge. Shared by the tests and the
// fuzz target that hold RV_tick to it.
#ifndef RAVOLT_TESTS_WRITTEN_TICK_H
#define RAVOLT_TESTS_WRITTEN_TICK_H

#include <cmath>
#include <cstdint>

#include "RV_functions.h"
#include "RV_math.h"
#include "reference.h"

inline void written_pass(RV_scene* scene) {
    for (int i = 0; i < scene->shape_count; i++) {
        RV_shape* shape_1 = scene->shapes[i];
        for (int j = 0; j < i; j++) {
            RV_shape* shape_2 = scene->shapes[j];
            projected_points_data data = project_points(shape_1, shape_2);
            if (data.penetration == 0.0) continue;
            shape_1->flags = static_cast<uint16_t>(shape_1->flags | RV_SHAPE_IS_COLLIDING);
            shape_2->flags = static_cast<uint16_t>(shape_2->flags | RV_SHAPE_IS_COLLIDING);
            const RV_shape* r = data.reference_shape;
            int i0 = data.reference_line_index;
            int i1 = (i0 + 1) % r->point_count;
            RV_vector_2 p0 = r->transformed_points[i0];
            RV_vector_2 p1 = r->transformed_points[i1];
            RV_vector_2 start = v2_mul(v2_ew_add(p0, p1), 0.5);
            RV_vector_2 edge = v2_ew_sub(p1, p0);
            RV_vector_2 normal = {edge.y, -edge.x};
            double len2 = v2_dot(normal, normal);
            if (len2 > 0) {
                normal = v2_mul(normal, 1.0 / std::sqrt(len2));
                draw_line(start, v2_ew_add(start, v2_mul(normal, data.penetration)), 0xff5555ff);
                const RV_shape* incident = data.incident_shape;
                int k = data.incident_line_index;
                draw_line(incident->transformed_points[k],
                          incident->transformed_points[(k + 1) % incident->point_count], 0xffffffff);
            }
        }
    }
}

inline void written_tick(RV_scene* scene, double deltatime) {
    reference::move_shapes(scene, deltatime);
    written_pass(scene);
}

#endif  // RAVOLT_TESTS_WRITTEN_TICK_H
