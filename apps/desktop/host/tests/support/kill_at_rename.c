/* Loaded with LD_PRELOAD by tests only: ends the process with SIGKILL right
 * after the Nth successful renameat2 call, N taken from the environment
 * variable VANTREL_KILL_AT_RENAME; with VANTREL_KILL_BEFORE_RENAME set, right
 * before its first renameat call instead, which puts a written journal in
 * place. It stands in for a user closing the program, a crash or a power cut
 * in the middle of its moves. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

typedef int (*renameat2_function)(int, const char*, int, const char*, unsigned int);

int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
              unsigned int flags) {
  static renameat2_function next;
  static long done;
  if (next == NULL) {
    /* The POSIX way of turning dlsym's object pointer into a function pointer. */
    *(void**)(&next) = dlsym(RTLD_NEXT, "renameat2");
  }
  const int result = next(old_dir, old_path, new_dir, new_path, flags);
  const char* at = getenv("VANTREL_KILL_AT_RENAME");
  if (result == 0 && at != NULL && ++done == atol(at)) kill(getpid(), SIGKILL);
  return result;
}

typedef int (*renameat_function)(int, const char*, int, const char*);

int renameat(int old_dir, const char* old_path, int new_dir, const char* new_path) {
  static renameat_function next;
  if (next == NULL) *(void**)(&next) = dlsym(RTLD_NEXT, "renameat");
  if (getenv("VANTREL_KILL_BEFORE_RENAME") != NULL) kill(getpid(), SIGKILL);
  return next(old_dir, old_path, new_dir, new_path);
}
