#include "painting.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace vantrel::webview {

bool names_software_rasteriser(std::string_view renderer) {
  // Mesa's rasterisers (llvmpipe, softpipe, the old swrast, lavapipe under
  // zink), Google's SwiftShader, and the text old swrast gave itself.
  static constexpr std::array<std::string_view, 6> software = {
      "llvmpipe", "softpipe", "swrast", "lavapipe", "swiftshader", "software rasterizer"};
  std::string lower(renderer);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::ranges::any_of(
      software, [&lower](std::string_view name) { return lower.find(name) != std::string::npos; });
}

page_painting choose_painting(const graphics_facts& facts) {
  if (facts.gpu_devices == 0) return page_painting::processor;
  if (facts.renderer && names_software_rasteriser(*facts.renderer)) {
    return page_painting::processor;
  }
  return page_painting::gl;
}

}  // namespace vantrel::webview
