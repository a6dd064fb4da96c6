/* Asking a ticked scene: which shapes are at a point, which meet a box,
 * which edges a segment crosses, nearest first. Headless, like first_scene.
 *     cc -std=c11 queries.c $(pkg-config --cflags --libs ravolt) -o queries */
#include <RV_functions.h>
#include <RV_queries.h>
#include <stdio.h>

int main(void) {
    RV_scene* scene = RV_new_scene();
    RV_shape* shapes[4];
    for (int i = 0; i < 4; i++) {
        shapes[i] = RV_new_shape();
        if (shapes[i] == NULL) return 1;
        shapes[i]->scale = (RV_vector_2){20, 20};            /* 40 across */
        shapes[i]->position = (RV_vector_2){i * 60.0, 0}; /* a row, 20 apart */
        shapes[i]->flags = RV_SHAPE_IS_STATIC;
    }
    if (scene == NULL) return 1;
    scene->shapes = shapes;
    scene->shape_count = 4;
    RV_tick(scene, 0); /* the queries answer for the world points of the latest tick */

    int slots[4];
    int n = RV_query_point(scene, (RV_vector_2){65, 5}, slots, 4);
    printf("at (65, 5): %d shape%s, slot %d\n", n, n == 1 ? "" : "s", n > 0 ? slots[0] : -1);

    n = RV_query_box(scene, (RV_vector_2){10, -5}, (RV_vector_2){110, 5}, slots, 4);
    printf("in the box: %d shapes,", n);
    for (int k = 0; k < n && k < 4; k++) printf(" %d", slots[k]);
    printf("\n");

    /* With room for one hit the nearest is written; the count is of them all. */
    RV_ray_hit nearest;
    n = RV_cast_ray(scene, (RV_vector_2){-50, 10}, (RV_vector_2){250, 10}, &nearest, 1);
    /* The normal is the edge's as the collision query takes it: (-1, -0) here; + 0.0 prints 0. */
    if (n <= 0) {
        printf("the ray crosses no edge\n");
        return 0;
    }
    printf("the ray crosses %d edges; the nearest, edge %d of shape %d, at %.3f, (%.0f, %.0f), normal (%.0f, %.0f)\n",
           n, nearest.edge, nearest.slot, nearest.fraction, nearest.point.x, nearest.point.y, nearest.normal.x + 0.0,
           nearest.normal.y + 0.0);
    return 0;
}
