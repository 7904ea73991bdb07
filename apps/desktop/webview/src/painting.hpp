#pragma once

// How WebKit paints the page: through GL, composited, or on the processor
// into shared memory that the window draws. GL is the faster where a GPU
// draws it; where GL is only Mesa's software rasteriser (virtual machines,
// remote desktops, a virtual X server), painting on the processor shows the
// page sooner, and WebKit's web process no longer runs inside Mesa's
// rasteriser, where it now and then crashed.

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::webview {

enum class page_painting { gl, processor };

// What a quick look at the machine's graphics found; nullopt where it could
// not tell.
struct graphics_facts {
  // The devices that EGL lists beside its software one: GPUs with a render
  // node.
  std::optional<int> gpu_devices;
  // GL_RENDERER of a context on the first of them.
  std::optional<std::string> renderer;
};

// Whether a GL_RENDERER text names a rasteriser that runs on the processor.
bool names_software_rasteriser(std::string_view renderer);

// GL wherever a GPU may draw it, and WebKit's own choice where the look
// could not tell: only a machine known to have no GPU, or one whose GL is
// known to be a software rasteriser, paints on the processor.
page_painting choose_painting(const graphics_facts& facts);

// A look at the machine's graphics through EGL, begun at once on a thread of
// its own so that it runs beside the window's own start.
class graphics_look {
 public:
  graphics_look();
  // What the look found by `deadline`; what it has not found by then is
  // unknown, so that a driver that hangs never holds the window up.
  graphics_facts found(std::chrono::steady_clock::time_point deadline);

 private:
  std::future<graphics_facts> answer_;
};

}  // namespace vantrel::webview
