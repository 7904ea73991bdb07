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

// Opens the store, loads the settings and records "app_open". The error is
// the whole text to print: "database init", "settings load" or
// "app open usage event", ": " and the failure's own message.
result<std::unique_ptr<AppState>> start_up();

// start_up for a program: on failure writes the text to the standard error
// stream and ends the process with exit code 101.
std::unique_ptr<AppState> start_up_or_exit();

}  // namespace vantrel
