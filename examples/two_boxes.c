/* The demo's two boxes, driven from C: a spinning box thrown up falls through
 * a static box. Steps the scene at a fixed 1/60 s for four simulated seconds
 * and reports when the two were in contact. Exits 0 when the contact was
 * seen, 1 otherwise.
 *
 * Build against an installed libravolt:
 *     cc -std=c11 two_boxes.c $(pkg-config --cflags --libs ravolt) -o two_boxes
 * Without a display, run it with SDL_VIDEODRIVER=dummy. */
#include <RV_functions.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    /* The window comes first: every tick draws its contact markers. */
    int result = RV_init();
    if (result != RV_INIT_OK) {
        fprintf(stderr, "two_boxes: RV_init failed with code %d: %s\n", result, SDL_GetError());
        return 1;
    }

    /* The library allocates the scene and the shapes and never frees them;
     * the array of shape pointers is ours. */
    RV_scene* scene = RV_new_scene();
    RV_shape* thrown = RV_new_shape();
    RV_shape* ground = RV_new_shape();
    RV_shape** shapes = malloc(2 * sizeof *shapes);
    if (scene == NULL || thrown == NULL || ground == NULL || shapes == NULL) {
        fprintf(stderr, "two_boxes: out of memory\n");
        return 1;
    }
    shapes[0] = thrown;
    shapes[1] = ground;
    scene->shapes = shapes;
    scene->shape_count = 2;

    /* The default shape is the square from (-1, -1) to (1, 1): scale it. */
    thrown->scale = (RV_vector_2){50, 50};
    thrown->position = (RV_vector_2){-100, 50};
    thrown->velocity = (RV_vector_2){60, 300}; /* world units (pixels) per second */
    thrown->angular_veclocity = 5;             /* radians per second */
    ground->scale = (RV_vector_2){190, 100};
    ground->position = (RV_vector_2){0, -150};
    ground->flags = RV_SHAPE_IS_STATIC; /* gravity leaves it where it is */

    const double step = 1.0 / 60.0;
    int first_contact = -1;
    int last_contact = -1;
    RV_context* context = RV_get_context();
    for (int frame = 0; frame < 240 && context->is_running; frame++) {
        RV_tick(scene, step);
        if (thrown->flags & RV_SHAPE_IS_COLLIDING) {
            if (first_contact < 0) first_contact = frame;
            last_contact = frame;
        }
        RV_render_debug(scene); /* shows the frame, then clears it */
    }

    if (first_contact < 0) {
        printf("no contact\n");
        return 1;
    }
    printf("contact from %.3f s to %.3f s\n", (first_contact + 1) * step, (last_contact + 1) * step);
    return 0;
}
