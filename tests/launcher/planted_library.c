/* Stands in for a library that someone left in the working directory. It
 * provides nothing; if the loader ever maps it, it leaves a mark there. */
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void leave_mark(void) {
    int fd = open("planted_library_was_loaded", O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) {
        close(fd);
    }
}
