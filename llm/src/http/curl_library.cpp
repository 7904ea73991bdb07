#include "curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace vantrel::http::detail {

namespace {

// The library's ABI has kept this version since 2006.
constexpr const char* curl_soname = "libcurl.so.4";

std::string loader_error(const char* fallback) {
  const char* text = ::dlerror();
  return text != nullptr ? text : fallback;
}

template <typename Function>
bool resolve(void* handle, const char* name, Function& slot, std::string& error) {
  ::dlerror();
  void* found = ::dlsym(handle, name);
  if (found == nullptr) {
    error = loader_error(name);
    return false;
  }
  // POSIX guarantees that a function's address found by dlsym converts back.
  slot = reinterpret_cast<Function>(found);
  return true;
}

}  // namespace

result<curl_library> load_curl_library(const char* soname) {
  // Never closed: libcurl and its TLS library keep process-wide state that is
  // not safe to unload.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail(loader_error(soname));
  curl_library lib{};
  std::string error;
  // Each member is resolved from the function whose name it carries, so a
  // member cannot be given another function's address.
#define VANTREL_RESOLVE(member) resolve(handle, "curl_" #member, lib.member, error)
  const bool ok = VANTREL_RESOLVE(global_init) && VANTREL_RESOLVE(easy_init)
                  && VANTREL_RESOLVE(easy_cleanup) && VANTREL_RESOLVE(easy_setopt)
                  && VANTREL_RESOLVE(easy_getinfo) && VANTREL_RESOLVE(easy_strerror)
                  && VANTREL_RESOLVE(multi_init) && VANTREL_RESOLVE(multi_cleanup)
                  && VANTREL_RESOLVE(multi_add_handle) && VANTREL_RESOLVE(multi_remove_handle)
                  && VANTREL_RESOLVE(multi_perform) && VANTREL_RESOLVE(multi_poll)
                  && VANTREL_RESOLVE(multi_info_read) && VANTREL_RESOLVE(multi_strerror)
                  && VANTREL_RESOLVE(slist_append) && VANTREL_RESOLVE(slist_free_all)
                  && VANTREL_RESOLVE(url) && VANTREL_RESOLVE(url_cleanup)
                  && VANTREL_RESOLVE(url_set) && VANTREL_RESOLVE(url_get) && VANTREL_RESOLVE(free);
#undef VANTREL_RESOLVE
  if (!ok) return fail(error);
  return lib;
}

result<const curl_library*> curl() {
  // A function-local static: the first caller loads and initialises, any
  // other thread waits for it.
  static const result<curl_library> loaded = []() -> result<curl_library> {
    auto lib = load_curl_library(curl_soname);
    if (!lib) return lib;
    if (const CURLcode code = lib->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      return fail(lib->easy_strerror(code));
    }
    return lib;
  }();
  if (!loaded) return tl::make_unexpected(loaded.error());
  return &*loaded;
}

}  // namespace vantrel::http::detail
