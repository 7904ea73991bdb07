/* Loaded with LD_PRELOAD by tests only: stops the process with SIGSTOP right
 * before its first blocking exclusive lock on a regular file, which a process
 * takes on a journal it has just created under its temporary name. The test
 * that started it does what it wants in that moment and lets it go on with
 * SIGCONT. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stddef.h>
#include <sys/file.h>
#include <sys/stat.h>

typedef int (*flock_function)(int, int);

int flock(int fd, int operation) {
  static flock_function next;
  static int stopped;
  if (next == NULL) {
    /* The POSIX way of turning dlsym's object pointer into a function pointer. */
    *(void**)(&next) = dlsym(RTLD_NEXT, "flock");
  }
  struct stat st;
  if (!stopped && operation == LOCK_EX && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    stopped = 1;
    raise(SIGSTOP);
  }
  return next(fd, operation);
}
