/* A preloaded library that starts a thread before the program's main, as a profiler's or an
 * allocation counter's does: the thread blocks no signal, so a stop signal may reach it instead
 * of the program's own threads. It prints "preloaded thread <id>" (its kernel thread id, for a
 * signal sent to it alone) and sleeps. With QEL_SIGNAL_THREAD_IGNORE_SIGINT set, SIGINT is
 * ignored first, as a job started with `&` by a script inherits it. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

static void *sleepForever(void *unused) {
    (void)unused;
    fprintf(stderr, "preloaded thread %ld\n", (long)syscall(SYS_gettid));
    for (;;) {
        pause();
    }
    return NULL;
}

__attribute__((constructor)) static void startThread(void) {
    if (getenv("QEL_SIGNAL_THREAD_IGNORE_SIGINT") != NULL) {
        signal(SIGINT, SIG_IGN);
    }
    pthread_t thread;
    if (pthread_create(&thread, NULL, sleepForever, NULL) == 0) {
        pthread_detach(thread);
    }
}
