// Times a focused scan of the synthetic home against `du -sb` over the same
// target folders, side by side in one run: warm cache, alternating rounds,
// medians. Also reports the peak memory of a process that runs one scan.
//
// usage: vantrel_scan_bench [HOME [ROUNDS]]
//   HOME defaults to /tmp/vantrel-bench-home and is generated when missing.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "synthetic_home.hpp"
#include "vantrel/core/scanner.hpp"
#include "vantrel/core/targets.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

struct child_run {
  double seconds = 0;
  long max_rss_kib = 0;
  int status = 0;
};

// Runs `argv` with its output discarded; wall time and peak resident set.
child_run run_child(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);  // or the child would write our buffered lines again
  const auto start = clock_type::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  child_run run;
  rusage usage{};
  ::wait4(pid, &run.status, 0, &usage);
  run.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  run.max_rss_kib = usage.ru_maxrss;
  return run;
}

vantrel::ScanRequest focused_request() {
  return vantrel::ScanRequest{
      .language = "en", .paths = std::nullopt, .maxDepth = 8, .demo = false};
}

double time_scan(std::size_t* findings) {
  const auto start = clock_type::now();
  const auto report = vantrel::scan(focused_request());
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  *findings = report.findings.size();
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void point_environment_at(const std::string& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("LOCALAPPDATA", vantrel::bench::local_app_data_of(home).c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Child modes, for the memory figures: one scan, or only the start-up.
  if (argc == 3 && std::strcmp(argv[1], "--scan-once") == 0) {
    point_environment_at(argv[2]);
    std::size_t findings = 0;
    time_scan(&findings);
    std::printf("%zu\n", findings);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--start-only") == 0) return 0;

  const std::string home = argc > 1 ? argv[1] : "/tmp/vantrel-bench-home";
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
  point_environment_at(home);

  // du walks exactly the folders the scan walks, in the same order.
  std::vector<std::string> du = {"du", "-sb"};
  for (const auto& target : vantrel::default_targets(false, "en")) {
    if (target.exists) du.push_back(target.path);
  }
  std::size_t findings = 0;
  run_child(du);  // warm the cache
  time_scan(&findings);

  std::vector<double> scan_times;
  std::vector<double> du_times;
  long du_rss = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto du_run = run_child(du);
    if (!WIFEXITED(du_run.status)) {
      std::fprintf(stderr, "du failed\n");
      return 1;
    }
    du_times.push_back(du_run.seconds);
    du_rss = std::max(du_rss, du_run.max_rss_kib);
    scan_times.push_back(time_scan(&findings));
  }

  const auto once = run_child({"/proc/self/exe", "--scan-once", home});
  const auto idle = run_child({"/proc/self/exe", "--start-only"});
  const double scan_median = median(scan_times);
  const double du_median = median(du_times);
  std::printf("targets: %zu folders, %d rounds, %zu findings\n", du.size() - 2, rounds, findings);
  std::printf("focused scan (in process): median %.1f ms (min %.1f, max %.1f)\n", scan_median * 1e3,
              *std::min_element(scan_times.begin(), scan_times.end()) * 1e3,
              *std::max_element(scan_times.begin(), scan_times.end()) * 1e3);
  std::printf("du -sb (child process):    median %.1f ms (min %.1f, max %.1f)\n", du_median * 1e3,
              *std::min_element(du_times.begin(), du_times.end()) * 1e3,
              *std::max_element(du_times.begin(), du_times.end()) * 1e3);
  std::printf("ratio scan / du: %.3f (target <= 1.15)\n", scan_median / du_median);
  std::printf("one scan as its own process: %.1f ms\n", once.seconds * 1e3);
  std::printf("peak RSS: scan process %.1f MiB (start-up alone %.1f MiB), du %.1f MiB\n",
              static_cast<double>(once.max_rss_kib) / 1024,
              static_cast<double>(idle.max_rss_kib) / 1024, static_cast<double>(du_rss) / 1024);
  return 0;
}
