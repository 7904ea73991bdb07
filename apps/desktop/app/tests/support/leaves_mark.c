/* Planted by the real-window tests where a loader may find it (an EGL vendor
 * file names it): loaded into a process, it leaves an empty file beside
 * itself, named after it with ".ran" added, so that a test sees whose copy
 * ran. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static const int here = 0;

__attribute__((constructor)) static void leave_mark(void) {
  Dl_info where;
  if (dladdr(&here, &where) == 0 || where.dli_fname == NULL) return;
  char mark[4096];
  const int length = snprintf(mark, sizeof mark, "%s.ran", where.dli_fname);
  if (length < 0 || (size_t)length >= sizeof mark) return;
  const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}
