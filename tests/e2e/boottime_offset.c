/* Moves the boot clock of one process, for end-to-end tests only: preloaded beside
 * libfaketime (which moves the wall clock), it adds to CLOCK_BOOTTIME the whole seconds
 * written in the file named by TOLVANE_BOOTTIME_OFFSET_FILE (none, or no file: 0). A test
 * that moves the wall clock and this offset together shows the program a suspend; one that
 * moves the wall clock alone shows it a clock set. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);

static long long OffsetSeconds(void) {
    const char* path = getenv("TOLVANE_BOOTTIME_OFFSET_FILE");
    if (!path) return 0;
    FILE* f = fopen(path, "re");
    if (!f) return 0;
    long long seconds = 0;
    if (fscanf(f, "%lld", &seconds) != 1) seconds = 0;
    fclose(f);
    return seconds;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
    static clock_gettime_fn next;
    if (!next) next = (clock_gettime_fn)dlsym(RTLD_NEXT, "clock_gettime");
    const int rc = next(id, ts);
    if (rc == 0 && (id == CLOCK_BOOTTIME || id == CLOCK_BOOTTIME_ALARM)) ts->tv_sec += OffsetSeconds();
    return rc;
}
