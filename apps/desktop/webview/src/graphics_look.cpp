// What EGL tells of the machine's graphics: the devices it lists and the
// renderer of a GL context on the first GPU among them. The context draws
// nothing: it is made without a surface, asked its name and let go.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "painting.hpp"

namespace vantrel::webview {

namespace {

constexpr unsigned gl_renderer = 0x1F01;  // GL_RENDERER, without GL's own headers
using get_string_fn = const unsigned char* (*)(unsigned);

// Extension lists are space-separated, and a token must equal the name exactly, so "EGL_KHR_a"
// does not match "EGL_KHR_ab"; a null list has no extensions.
bool has_extension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  for (std::string_view rest(list); !rest.empty();) {
    const auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

template <typename F>
F egl_function(const char* name) {
  return reinterpret_cast<F>(eglGetProcAddress(name));
}

// Opens a display on the device, makes an OpenGL ES 2 context current without any surface, reads
// GL_RENDERER and tears everything down. Any step that fails gives none.
std::optional<std::string> renderer_of(EGLDeviceEXT device) {
  const auto get_display =
      egl_function<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
  if (get_display == nullptr) return std::nullopt;
  EGLDisplay display = get_display(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) == EGL_FALSE) {
    return std::nullopt;
  }
  std::optional<std::string> renderer;
  // A surface type of 0 asks for configs that need no surface, which suits a surfaceless context.
  const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // Without EGL_KHR_surfaceless_context, eglMakeCurrent with no surfaces cannot be used, so the
  // renderer stays unknown.
  if (has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")
      && eglBindAPI(EGL_OPENGL_ES_API) == EGL_TRUE
      && eglChooseConfig(display, wanted, &config, 1, &configs) == EGL_TRUE && configs == 1) {
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    if (context != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
        const auto get_string = egl_function<get_string_fn>("glGetString");
        const unsigned char* name = get_string != nullptr ? get_string(gl_renderer) : nullptr;
        if (name != nullptr) renderer = reinterpret_cast<const char*>(name);
        // Unbinds the context before destroying it, so it is not left current on this thread.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  // Reached on every path after a successful eglInitialize, including when no context could be
  // made.
  eglTerminate(display);
  return renderer;
}

graphics_facts look_through_egl() {
  graphics_facts facts;
  // Queried on EGL_NO_DISPLAY, this gives the client extensions; without device enumeration the
  // facts stay at their defaults.
  if (!has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS),
                     "EGL_EXT_device_enumeration")) {
    return facts;
  }
  const auto query_devices = egl_function<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
  const auto query_device = egl_function<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
  EGLint count = 0;
  // The first query asks only for the count, and the second fills the vector.
  if (query_devices == nullptr || query_device == nullptr
      || query_devices(0, nullptr, &count) == EGL_FALSE || count < 0) {
    return facts;
  }
  std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
  if (query_devices(count, devices.data(), &count) == EGL_FALSE) return facts;
  // The second query may report fewer devices than the first, so the vector is trimmed to what was
  // filled.
  devices.resize(static_cast<std::size_t>(count));
  std::vector<EGLDeviceEXT> gpus;
  for (EGLDeviceEXT device : devices) {
    // Mesa lists its software rasteriser as a device of its own.
    if (!has_extension(query_device(device, EGL_EXTENSIONS), "EGL_MESA_device_software")) {
      gpus.push_back(device);
    }
  }
  // Counts only devices that are not the software rasteriser; the renderer comes from the first of
  // them.
  facts.gpu_devices = static_cast<int>(gpus.size());
  if (!gpus.empty()) facts.renderer = renderer_of(gpus.front());
  return facts;
}

}  // namespace

graphics_look::graphics_look() {
  // The task catches every std::exception itself and returns default facts, so the future always
  // receives a value rather than an exception from the EGL look.
  std::packaged_task<graphics_facts()> look([]() noexcept {
    graphics_facts facts;
    try {
      facts = look_through_egl();
    } catch (const std::exception&) {
    }
    // Frees this thread's EGL state before the detached thread ends.
    eglReleaseThread();
    return facts;
  });
  answer_ = look.get_future();
  try {
    // Left to itself: a look that outlives its deadline must not hold up
    // the window, nor its end.
    std::thread(std::move(look)).detach();
  } catch (const std::system_error&) {
    // If no thread could be started, the future is emptied, so found returns default facts instead
    // of waiting for a task that never runs.
    answer_ = {};
  }
}

graphics_facts graphics_look::found(std::chrono::steady_clock::time_point deadline) {
  // Gives default facts when the look is not ready by the deadline; get empties the future, so
  // only the first successful call returns the real facts and later calls get defaults.
  if (!answer_.valid() || answer_.wait_until(deadline) != std::future_status::ready) return {};
  return answer_.get();
}

}  // namespace vantrel::webview
