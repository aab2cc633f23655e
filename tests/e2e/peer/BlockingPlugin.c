/* A plug-in library whose loading never ends, as one waiting on a device or a lock would: it
 * marks that its loading began (creating the file QEL_BLOCKING_PLUGIN_MARK names) and waits. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void waitForever(void) {
    const char *mark = getenv("QEL_BLOCKING_PLUGIN_MARK");
    if (mark != NULL) {
        const int fd = open(mark, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
        }
    }
    for (;;) {
        pause();
    }
}
