#pragma once

// libcurl, loaded when the first client is made rather than when the program
// starts. Linked in, it and the thirty-odd libraries it needs (TLS, Kerberos,
// LDAP, SSH, ...) would be loaded and initialised by every command, although
// only the explanation rewrite and the update check make requests. Its
// headers still give the types and constants; the functions are resolved
// from the loaded library.

#include <curl/curl.h>

#include "vantrel/core/result.hpp"

namespace vantrel::http::detail {

// The libcurl functions the client calls.
struct curl_library {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
};

// Loads the library of that name and resolves every function above. The
// error is the loader's own text: the library or the function it lacks. A
// loaded library is never unloaded.
result<curl_library> load_curl_library(const char* soname);

// The process's libcurl, loaded and globally initialised by the first call
// from whichever thread makes it; later calls get the same library, or the
// same error.
result<const curl_library*> curl();

}  // namespace vantrel::http::detail
