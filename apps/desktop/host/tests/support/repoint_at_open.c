/* Loaded with LD_PRELOAD by tests only: right before the process's first
 * sqlite3_open_v2 call, makes the symbolic link named by VANTREL_REPOINT_LINK
 * lead to VANTREL_REPOINT_TO, as its owner would: a new link with the same
 * owner, renamed over the old one. It stands in for another user who repoints
 * a link on the way to the data folder after the start judged that way and
 * before the database is opened. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

struct sqlite3;
typedef int (*open_function)(const char*, struct sqlite3**, int, const char*);

int sqlite3_open_v2(const char* name, struct sqlite3** db, int flags, const char* vfs) {
  static open_function next;
  static int repointed;
  if (next == NULL) {
    /* The POSIX way of turning dlsym's object pointer into a function pointer. */
    *(void**)(&next) = dlsym(RTLD_NEXT, "sqlite3_open_v2");
  }
  const char* link = getenv("VANTREL_REPOINT_LINK");
  const char* target = getenv("VANTREL_REPOINT_TO");
  if (!repointed && link != NULL && target != NULL) {
    repointed = 1;
    struct stat st;
    char fresh[4096];
    snprintf(fresh, sizeof fresh, "%s.new", link);
    if (lstat(link, &st) != 0 || symlink(target, fresh) != 0
        || lchown(fresh, st.st_uid, st.st_gid) != 0 || rename(fresh, link) != 0) {
      abort();
    }
  }
  return next(name, db, flags, vfs);
}
