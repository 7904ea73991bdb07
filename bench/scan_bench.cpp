// Times the focused scan inside this process, without the program's start-up,
// store or output: warm cache, medians. For work on the scanner itself; what a
// user meets is the whole process, which bench/run measures beside du, ncdu
// and gdu.
//
// usage: vantrel_scan_bench [HOME [ROUNDS]]
//   HOME defaults to /tmp/vantrel-bench/home-1 and is generated when missing.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "synthetic_home.hpp"
#include "vantrel/core/scanner.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

double time_scan(std::size_t* findings) {
  const auto start = clock_type::now();
  const auto report = vantrel::scan(
      vantrel::ScanRequest{.language = "en", .paths = std::nullopt, .maxDepth = 8, .demo = false});
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  *findings = report.findings.size();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string home = argc > 1 ? argv[1] : "/tmp/vantrel-bench/home-1";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  struct stat st {};
  if (::stat(home.c_str(), &st) != 0) {
    std::printf("generating %s ...\n", home.c_str());
    std::fflush(stdout);
    const auto summary = vantrel::bench::make_synthetic_home(home);
    std::printf("%llu entries, %.1f GiB of sparse file length\n",
                static_cast<unsigned long long>(summary.entries),
                static_cast<double>(summary.bytes) / (1ULL << 30));
  }
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("LOCALAPPDATA", vantrel::bench::local_app_data_of(home).c_str(), 1);

  std::size_t findings = 0;
  time_scan(&findings);  // warms the cache
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) times.push_back(time_scan(&findings));
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  const double median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  std::printf(
      "focused scan in process, %d rounds, %zu findings: median %.1f ms (min %.1f, max %.1f)\n",
      rounds, findings, median * 1e3, times.front() * 1e3, times.back() * 1e3);
  return 0;
}
