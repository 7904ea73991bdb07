/* Loaded with LD_PRELOAD by tests only: at the first mkdirat of the last name
 * of the path that VANTREL_FLICKER names, makes a folder at that path before
 * the call and removes it right after. It stands in for someone who takes the
 * name that the process is about to make, and gives it up again before the
 * process can open what it found there. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*mkdirat_function)(int, const char*, mode_t);

int mkdirat(int folder, const char* name, mode_t mode) {
  static mkdirat_function next;
  static int done;
  if (next == NULL) {
    /* The POSIX way of turning dlsym's object pointer into a function pointer. */
    *(void**)(&next) = dlsym(RTLD_NEXT, "mkdirat");
  }
  const char* path = getenv("VANTREL_FLICKER");
  const char* last = path != NULL ? strrchr(path, '/') : NULL;
  if (done || last == NULL || strcmp(name, last + 1) != 0) return next(folder, name, mode);
  done = 1;
  if (mkdir(path, 0777) != 0) abort();
  const int result = next(folder, name, mode);
  if (rmdir(path) != 0) abort();
  return result;
}
