#pragma once

// The state the commands share, and the start-up that builds it.

#include <memory>
#include <string>

#include "vantrel/core/records.hpp"
#include "vantrel/core/result.hpp"
#include "vantrel/host/settings_lock.hpp"
#include "vantrel/host/update_check.hpp"
#include "vantrel/llm/exchange.hpp"
#include "vantrel/store/store.hpp"

namespace vantrel {

// Built once at start and never moved: the settings lock lives inside.
struct AppState {
  AppState(Store opened, AppSettings loaded)
      : store(std::move(opened)), settings(std::move(loaded)) {}

  Store store;
  poisonable_lock<AppSettings> settings;
};

// What the commands reach outside the machine. The program reads the
// endpoint once at start and always uses the real release service; tests
// hand in servers of their own.
struct host_services {
  llm_endpoint llm;
  release_service releases;
};

// Refuses a home folder or LOCALAPPDATA that another user may lead
// elsewhere (check_own_target_bases), then opens the store, loads the
// settings and records "app_open", then finishes or undoes the moves of
// processes that ended midway. The error is the whole text to print: that
// refusal's sentence, or "database init" or "settings load", ": " and the
// failure's own message. An "app_open" that cannot be stored, like a problem of those
// moves, is named in one line on the standard error stream, and the start
// goes on.
result<std::unique_ptr<AppState>> start_up();

// start_up for a program: on failure writes the text to the standard error
// stream and ends the process with exit code 101.
std::unique_ptr<AppState> start_up_or_exit();

}  // namespace vantrel
