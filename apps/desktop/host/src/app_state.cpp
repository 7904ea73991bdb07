#include "vantrel/host/app_state.hpp"

#include <cstdlib>
#include <iostream>

#include "recovery.hpp"

namespace vantrel {

namespace {

tl::unexpected<error> stop(std::string_view what, const error& cause) {
  return fail(std::string(what) + ": " + cause.message);
}

}  // namespace

result<std::unique_ptr<AppState>> start_up() {
  auto store = Store::open();
  if (!store) return stop("database init", store.error());
  auto settings = store->load_settings();
  if (!settings) return stop("settings load", settings.error());
  if (auto opened = store->record_usage_event("app_open", 0); !opened) {
    return stop("app open usage event", opened.error());
  }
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
