#include "vantrel/host/app_state.hpp"

#include <cstdlib>
#include <iostream>

#include "recovery.hpp"
#include "usage_event.hpp"
#include "vantrel/core/targets.hpp"

namespace vantrel {

namespace {

tl::unexpected<error> stop(std::string_view what, const error& cause) {
  return fail(std::string(what) + ": " + cause.message);
}

}  // namespace

result<std::unique_ptr<AppState>> start_up() {
  // Before anything is made or moved there.
  if (auto own = check_own_target_bases(); !own) return tl::make_unexpected(own.error());
  auto store = Store::open();
  if (!store) return stop("database init", store.error());
  auto settings = store->load_settings();
  if (!settings) return stop("settings load", settings.error());
  // Unlike the store and the settings, "app_open" is not needed to go on: a
  // start on a full disk names it and goes on, so that the user can still
  // scan, see what takes the space, and restore.
  record_usage(*store, "app_open", 0, std::cerr);
  // Before the first command: a run or a restore that a previous process did
  // not finish is finished or undone, so every moved item has its record.
  recover_interrupted_moves(*store, settings->language, std::cerr);
  return std::make_unique<AppState>(std::move(*store), std::move(*settings));
}

std::unique_ptr<AppState> start_up_or_exit() {
  auto state = start_up();
  if (!state) {
    std::cerr << state.error().message << '\n';
    std::exit(101);
  }
  return std::move(*state);
}

}  // namespace vantrel
