/* Loaded with LD_PRELOAD by tests only: gives the user id that the process
 * runs as a password database entry whose home is VANTREL_PASSWD_HOME, as
 * the system's administrator would, so that a test can play a user with an
 * account without touching /etc/passwd. Every other user id is looked up as
 * the system does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*lookup_function)(uid_t, struct passwd*, char*, size_t, struct passwd**);

int getpwuid_r(uid_t uid, struct passwd* entry, char* buffer, size_t size, struct passwd** found) {
  static lookup_function next;
  if (next == NULL) {
    /* The POSIX way of turning dlsym's object pointer into a function pointer. */
    *(void**)(&next) = dlsym(RTLD_NEXT, "getpwuid_r");
  }
  const char* home = getenv("VANTREL_PASSWD_HOME");
  if (home == NULL || uid != getuid()) return next(uid, entry, buffer, size, found);
  const size_t length = strlen(home) + 1;
  *found = NULL;
  if (length + 1 > size) return ERANGE;
  memcpy(buffer, home, length);
  buffer[length] = '\0';
  memset(entry, 0, sizeof *entry);
  entry->pw_name = buffer + length;
  entry->pw_passwd = buffer + length;
  entry->pw_uid = uid;
  entry->pw_gid = getgid();
  entry->pw_gecos = buffer + length;
  entry->pw_dir = buffer;
  entry->pw_shell = buffer + length;
  *found = entry;
  return 0;
}
