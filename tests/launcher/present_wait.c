/* Preloaded into the launcher by the frame-rate check. Standard output is
 * unbuffered, so that each frame's piece is in the file once it is printed;
 * with PRESENT_WAIT_US set, every SDL_RenderPresent then waits that many
 * microseconds without using the processor, as a wait for vsync does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

__attribute__((constructor)) static void unbuffered_output(void) { setvbuf(stdout, NULL, _IONBF, 0); }

typedef void (*present_function)(void*);

void SDL_RenderPresent(void* renderer) {
    static present_function real_present;
    static long wait_us = -1;
    if (real_present == NULL) {
        *(void**)&real_present = dlsym(RTLD_NEXT, "SDL_RenderPresent");
        const char* wait = getenv("PRESENT_WAIT_US");
        wait_us = wait != NULL ? atol(wait) : 0;
    }
    real_present(renderer);
    if (wait_us > 0) {
        struct timespec span = {wait_us / 1000000, (wait_us % 1000000) * 1000};
        nanosleep(&span, NULL);
    }
}
