/* Loaded with LD_PRELOAD by tests only: at the first lstat of the path that
 * VANTREL_TAKE_AWAY names, moves that entry aside (its name with ".aside")
 * before the call looks at it. It stands in for someone who takes their entry
 * away right after the process found it in its way. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

typedef int (*lstat_function)(const char*, struct stat*);

int lstat(const char* path, struct stat* st) {
  static lstat_function next;
  static int taken;
  if (next == NULL) {
    /* The POSIX way of turning dlsym's object pointer into a function pointer. */
    *(void**)(&next) = dlsym(RTLD_NEXT, "lstat");
  }
  const char* away = getenv("VANTREL_TAKE_AWAY");
  if (!taken && away != NULL && strcmp(path, away) == 0) {
    taken = 1;
    char aside[4096];
    snprintf(aside, sizeof aside, "%s.aside", away);
    if (rename(away, aside) != 0) abort();
  }
  return next(path, st);
}
