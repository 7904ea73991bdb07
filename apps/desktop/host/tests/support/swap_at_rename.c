/* Loaded with LD_PRELOAD by tests only: right after the first successful
 * renameat2 call, moves the folder named by VANTREL_SWAP_FOLDER aside (its
 * name with ".aside") and puts a symbolic link to VANTREL_SWAP_LINK_TO in its
 * place. It stands in for someone who swaps a folder for a link while a run
 * is under way. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*renameat2_function)(int, const char*, int, const char*, unsigned int);

int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
              unsigned int flags) {
  static renameat2_function next;
  static int swapped;
  if (next == NULL) {
    /* The POSIX way of turning dlsym's object pointer into a function pointer. */
    *(void**)(&next) = dlsym(RTLD_NEXT, "renameat2");
  }
  const int result = next(old_dir, old_path, new_dir, new_path, flags);
  const char* folder = getenv("VANTREL_SWAP_FOLDER");
  const char* target = getenv("VANTREL_SWAP_LINK_TO");
  if (result == 0 && !swapped && folder != NULL && target != NULL) {
    swapped = 1;
    char aside[4096];
    snprintf(aside, sizeof aside, "%s.aside", folder);
    if (rename(folder, aside) != 0 || symlink(target, folder) != 0) abort();
  }
  return result;
}
