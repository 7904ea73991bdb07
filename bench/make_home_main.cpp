// Writes the synthetic developer home that the scan benchmark walks.
// usage: vantrel_bench_home FOLDER   (FOLDER must not exist yet)

#include <cstdio>
#include <exception>

#include "synthetic_home.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const auto summary = vantrel::bench::make_synthetic_home(argv[1]);
    std::printf("%llu entries, %llu bytes (sparse) in %s\n",
                static_cast<unsigned long long>(summary.entries),
                static_cast<unsigned long long>(summary.bytes), argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantrel_bench_home: %s\n", e.what());
    return 1;
  }
  return 0;
}
