/* Loaded with LD_PRELOAD by tests only: every thread that the C++ library
 * starts (std::thread) fails to start with EAGAIN, as on a system that has
 * run out of threads. Threads started by C code (GLib, WebKit, the program's
 * own pthread calls) start as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <string.h>

typedef int (*pthread_create_function)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  static pthread_create_function next;
  if (next == NULL) {
    /* The POSIX way of turning dlsym's object pointer into a function pointer. */
    *(void**)(&next) = dlsym(RTLD_NEXT, "pthread_create");
  }
  Dl_info where;
  if (dladdr(*(void**)(&start), &where) != 0 && where.dli_fname != NULL
      && strstr(where.dli_fname, "libstdc++") != NULL) {
    return EAGAIN;
  }
  return next(thread, attributes, start, argument);
}
