// vantrel-window-probe: the window layer with the program's context, some of
// whose window and web-view values are changed, and no commands of its own.
// The real-window suite starts it to see that the layer applies the context
// it is given rather than GTK's and WebKit's defaults. Automation builds only.

#include <iostream>
#include <memory>

#include "vantrel/webview/app_context.hpp"
#include "vantrel/webview/assets.hpp"
#include "vantrel/webview/run.hpp"

int main(int argc, char** argv) {
  namespace webview = vantrel::webview;
  auto context = webview::build_app_context(webview::embedded_asset_table());
  auto& window = context.config.windows.front();
  window.title = "Window probe";
  window.width = 1000;
  window.height = 700;
  window.min_width = window.max_width = 1000;
  window.min_height = window.max_height = 700;
  window.decorations = false;
  window.skip_taskbar = true;
  window.theme = webview::window_theme::light;
  window.incognito = true;
  window.user_agent = "VantrelProbe/1.0";
  context.config.security.csp = "default-src 'self'; style-src 'self' 'unsafe-inline'";

  struct no_state {};
  const auto ran = webview::run<no_state>(
      std::make_unique<no_state>(),
      [](no_state&, std::string_view, nlohmann::json&&) -> std::optional<webview::command_answer> {
        return std::nullopt;
      },
      std::move(context), {.automation = webview::automation_requested(argc, argv)});
  if (!ran) {
    std::cerr << "failed to run the window probe: " << ran.error().message << '\n';
    return 101;
  }
  return 0;
}
