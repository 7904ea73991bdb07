/* Loaded with LD_PRELOAD by tests only: stands in for another user who may
 * rename entries in a parent of the data folder, and exchanges the data folder
 * (VANTREL_EXCHANGE_FOLDER) with a folder of theirs (VANTREL_EXCHANGE_WITH),
 * both names at once, at the moment that VANTREL_EXCHANGE_AT names:
 * - "open N": right before the process's Nth sqlite3_open_v2, and back right
 *   after the next SQLITE_FCNTL_HAS_MOVED, that is between SQLite's own look
 *   at the file and the program's;
 * - "step N": right before the process's Nth sqlite3_step, and back right
 *   after it, while SQLite makes, probes and removes its journal.
 * Where the Nth call comes, "exchanged" is written to VANTREL_EXCHANGE_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct sqlite3;
struct sqlite3_stmt;
typedef int (*open_function)(const char*, struct sqlite3**, int, const char*);
typedef int (*control_function)(struct sqlite3*, const char*, int, void*);
typedef int (*step_function)(struct sqlite3_stmt*);

/* SQLite's number for the file control that tells whether the file moved. */
enum { has_moved = 20 };

static int calls_of(const char* kind) {
  const char* at = getenv("VANTREL_EXCHANGE_AT");
  size_t length = strlen(kind);
  if (at == NULL || strncmp(at, kind, length) != 0 || at[length] != ' ') return 0;
  return atoi(at + length + 1);
}

static void exchange(void) {
  if (renameat2(AT_FDCWD, getenv("VANTREL_EXCHANGE_FOLDER"), AT_FDCWD,
                getenv("VANTREL_EXCHANGE_WITH"), RENAME_EXCHANGE)
      != 0) {
    abort();
  }
}

static int exchanged;

static void exchange_back(void);

static void exchange_in(void) {
  exchange();
  /* A process that stops before the moment to exchange back still does. */
  atexit(exchange_back);
  exchanged = 1;
  FILE* log = fopen(getenv("VANTREL_EXCHANGE_LOG"), "w");
  if (log == NULL) abort();
  fputs("exchanged\n", log);
  fclose(log);
}

static void exchange_back(void) {
  if (!exchanged) return;
  exchange();
  exchanged = 0;
}

/* The POSIX way of turning dlsym's object pointer into a function pointer. */
#define NEXT(pointer, name) \
  if (pointer == NULL) *(void**)(&pointer) = dlsym(RTLD_NEXT, name)

int sqlite3_open_v2(const char* name, struct sqlite3** db, int flags, const char* vfs) {
  static open_function next;
  static int count;
  NEXT(next, "sqlite3_open_v2");
  if (++count == calls_of("open")) exchange_in();
  return next(name, db, flags, vfs);
}

int sqlite3_file_control(struct sqlite3* db, const char* schema, int op, void* arg) {
  static control_function next;
  NEXT(next, "sqlite3_file_control");
  const int result = next(db, schema, op, arg);
  if (op == has_moved && calls_of("open") > 0) exchange_back();
  return result;
}

int sqlite3_step(struct sqlite3_stmt* stmt) {
  static step_function next;
  static int count;
  NEXT(next, "sqlite3_step");
  const int at = calls_of("step");
  if (++count == at) exchange_in();
  const int result = next(stmt);
  if (count == at) exchange_back();
  return result;
}
