/*
 * Checks choose_painting, which picks processor painting only when the graphics facts show that GL
 * drawing would be done in software. That means either zero GPU devices, or a renderer string that
 * names a software rasterizer anywhere in it, even nested inside another name. Every other case
 * keeps GL, including a real GPU, an empty renderer string alongside a GPU, and an unknown device
 * count.
 */
#include "painting.hpp"

#include <gtest/gtest.h>

namespace vantrel::webview {
namespace {

TEST(Painting, OnTheProcessorOnlyWhereGlIsKnownToBeSoftware) {
  struct Case {
    const char* what;
    graphics_facts facts;
    bool on_the_processor;
  };
  constexpr bool processor = true;
  constexpr bool gl = false;
  // The case of a hardware renderer string that also mentions LLVM expects GL, so detection cannot
  // rest on that word alone.
  const Case cases[] = {
      {"no GPU: EGL lists only its software device", {.gpu_devices = 0, .renderer = {}}, processor},
      {"Mesa's llvmpipe",
       {.gpu_devices = 1, .renderer = "llvmpipe (LLVM 15.0.6, 256 bits)"},
       processor},
      {"Mesa's softpipe", {.gpu_devices = 1, .renderer = "softpipe"}, processor},
      {"zink over lavapipe",
       {.gpu_devices = 1,
        .renderer = "zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))"},
       processor},
      {"the old swrast", {.gpu_devices = 1, .renderer = "Software Rasterizer"}, processor},
      {"SwiftShader", {.gpu_devices = 1, .renderer = "Google SwiftShader"}, processor},
      {"Intel", {.gpu_devices = 1, .renderer = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"}, gl},
      {"AMD, compiled by LLVM but drawn by the GPU",
       {.gpu_devices = 2, .renderer = "AMD Radeon RX 6800 (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0)"},
       gl},
      {"NVIDIA", {.gpu_devices = 1, .renderer = "NVIDIA GeForce RTX 3060/PCIe/SSE2"}, gl},
      {"a virtual machine's GPU passed through from its host",
       {.gpu_devices = 1, .renderer = "virgl (AMD Radeon RX 6800)"},
       gl},
      {"a GPU whose renderer could not be asked", {.gpu_devices = 1, .renderer = {}}, gl},
      {"EGL could not tell", {.gpu_devices = {}, .renderer = {}}, gl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(choose_painting(c.facts) == page_painting::processor, c.on_the_processor);
  }
}

}  // namespace
}  // namespace vantrel::webview
