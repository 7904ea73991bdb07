// Writes the synthetic developer home that the benchmarks walk, and tells the
// benchmark script how a program is pointed at it.
//
// usage: vantrel_bench_home FOLDER [SCALE]        writes the home (FOLDER must not exist yet)
//        vantrel_bench_home --local-app-data HOME the folder LOCALAPPDATA names
//        vantrel_bench_home --targets HOME        the focused scan's folders that exist, one a line

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "synthetic_home.hpp"
#include "vantrel/core/targets.hpp"

namespace {

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s FOLDER [SCALE]\n"
               "       %s --local-app-data HOME\n"
               "       %s --targets HOME\n",
               program, program, program);
  return 2;
}

// The folders a focused scan walks when the program runs with HOME and
// LOCALAPPDATA pointed at the synthetic home, in the scan's order.
void print_targets(const std::filesystem::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("LOCALAPPDATA", vantrel::bench::local_app_data_of(home).c_str(), 1);
  for (const auto& target : vantrel::default_targets(false, "en")) {
    if (target.exists) std::printf("%s\n", target.path.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--local-app-data") == 0) {
    std::printf("%s\n", vantrel::bench::local_app_data_of(argv[2]).c_str());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--targets") == 0) {
    print_targets(argv[2]);
    return 0;
  }
  if (argc < 2 || argc > 3 || argv[1][0] == '-') return usage(argv[0]);
  try {
    unsigned long scale = 1;
    if (argc == 3) {
      char* end = nullptr;
      scale = std::strtoul(argv[2], &end, 10);
      if (*end != '\0' || scale < 1 || scale > vantrel::bench::max_scale) return usage(argv[0]);
    }
    const auto summary =
        vantrel::bench::make_synthetic_home(argv[1], static_cast<std::uint32_t>(scale));
    std::printf("%llu entries, %.1f GiB of sparse file length in %s\n",
                static_cast<unsigned long long>(summary.entries),
                static_cast<double>(summary.bytes) / (1ULL << 30), argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantrel_bench_home: %s\n", e.what());
    return 1;
  }
  return 0;
}
