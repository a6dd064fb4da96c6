/* A program with a global of its own named context, which nothing forbids:
 * the library's debug context shares only the name. The library must reach
 * its own context whatever the program defines, neither writing the
 * program's object nor reading it as the context, while still exporting
 * its own under that name for dlsym. Exits 0 when all holds.
 *
 * The object is larger than the library's record and filled with a pattern,
 * so that a write anywhere in it shows. */
#define _GNU_SOURCE
#include <RV_functions.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

unsigned char context[512];

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAIL: %s\n", what);
        failures++;
    }
}

static int program_context_untouched(void) {
    for (size_t i = 0; i < sizeof context; i++) {
        if (context[i] != (unsigned char)(i * 7 + 1)) return 0;
    }
    return 1;
}

int main(void) {
    for (size_t i = 0; i < sizeof context; i++) context[i] = (unsigned char)(i * 7 + 1);

    int result = RV_init();
    if (result != RV_INIT_OK) {
        fprintf(stderr, "RV_init failed with %d: %s\n", result, SDL_GetError());
        return 1;
    }
    check(program_context_untouched(), "RV_init wrote the program's context");
    RV_context* library_context = RV_get_context();
    check((void*)library_context != (void*)context, "RV_get_context gives the program's object");
    check(library_context->sdl.width == 500 && library_context->sdl.frame_buffer != NULL,
          "the library's own context was not set up");

    /* Two overlapping boxes, so that the tick draws its markers. */
    RV_scene* scene = RV_new_scene();
    RV_shape* shapes[2] = {RV_new_shape(), RV_new_shape()};
    if (scene == NULL || shapes[0] == NULL || shapes[1] == NULL) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    for (int i = 0; i < 2; i++) {
        shapes[i]->scale.x = shapes[i]->scale.y = 50;
        shapes[i]->flags = RV_SHAPE_IS_STATIC;
    }
    shapes[1]->position.x = 75;
    scene->shapes = shapes;
    scene->shape_count = 2;
    RV_tick(scene, 0.0);
    check((shapes[0]->flags & RV_SHAPE_IS_COLLIDING) != 0, "the boxes were not found in contact");
    RV_render_debug(scene);
    check(program_context_untouched(), "a tick or a frame wrote the program's context");

    /* The library still exports its context: a lookup in the library itself
     * (already loaded, under the name the program records) finds the object
     * that RV_get_context gives. */
    void* library = dlopen("libravolt.so", RTLD_NOW | RTLD_NOLOAD);
    check(library != NULL, "the loaded library could not be reopened by its name");
    if (library != NULL) {
        void* exported = dlsym(library, "context");
        check(exported != NULL, "the library exports no context");
        check(exported == (void*)library_context, "the exported context is not the one RV_get_context gives");
    }

    if (failures == 0) printf("the program's context is its own; the library's is exported\n");
    return failures == 0 ? 0 : 1;
}
