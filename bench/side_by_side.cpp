// Times whole processes side by side: every command once per round, in the
// order given, for several rounds, and prints a Markdown table of medians with
// their minimum and maximum. Times and peak resident memory come from the
// kernel's accounting of each finished child (wait4), so they cover the whole
// process — loading, start-up, the work, the output — and nothing of ours runs
// inside it. Ratios are taken round by round, so that a machine whose speed
// drifts during the run still compares fairly.
//
// usage: vantrel_side_by_side [--rounds N] [--warmup N] [--cold]
//            [--group TITLE] --as NAME [VAR=VALUE ...] PROGRAM [ARG ...]  [--as ...] [--group ...]
//
// VAR=VALUE words before PROGRAM are set in that command's environment only.
// Each command reads /dev/null and writes to /dev/null; a command that fails
// stops the run with its own message. Every command of every group runs in
// each round; each group gets its own table, whose first command is the
// reference for the ratio column (its wall time over each other command's).
// With more than one group, a last table gives each command's growth from
// the first group to the others (a command is matched by its NAME). --cold
// empties the page cache before every counted run and runs no warm-up; where
// that is not allowed it says so in one line and exits 0.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct command {
  std::size_t group = 0;
  std::string name;
  std::vector<std::string> environment;  // VAR=VALUE
  std::vector<std::string> argv;
};

struct sample {
  double wall_ms = 0;
  double user_ms = 0;
  double sys_ms = 0;
  double peak_kib = 0;
};

struct options {
  int rounds = 5;
  int warmup = 1;
  bool cold = false;
  std::vector<std::string> groups;
  std::vector<command> commands;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: vantrel_side_by_side [--rounds N] [--warmup N] [--cold]\n"
               "           [--group TITLE] --as NAME [VAR=VALUE ...] PROGRAM [ARG ...]  "
               "[--as ...] [--group ...]\n");
  std::exit(2);
}

int count_argument(const char* text, int low, int high) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < low || value > high) usage();
  return static_cast<int>(value);
}

options parse(int argc, char** argv) {
  options parsed;
  int i = 1;
  const auto starts_command = [&](int at) {
    return std::strcmp(argv[at], "--as") == 0 || std::strcmp(argv[at], "--group") == 0;
  };
  for (; i < argc && !starts_command(i); ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--cold") {
      parsed.cold = true;
    } else if (i + 1 >= argc) {
      usage();
    } else if (flag == "--rounds") {
      parsed.rounds = count_argument(argv[++i], 1, 1000);
    } else if (flag == "--warmup") {
      parsed.warmup = count_argument(argv[++i], 0, 100);
    } else {
      usage();
    }
  }
  while (i < argc) {
    if (i + 1 >= argc) usage();
    if (std::strcmp(argv[i], "--group") == 0) {
      parsed.groups.emplace_back(argv[i + 1]);
      i += 2;
      continue;
    }
    // argv[i] is "--as"
    if (i + 2 >= argc) usage();
    if (parsed.groups.empty()) parsed.groups.emplace_back();
    command next{
        .group = parsed.groups.size() - 1, .name = argv[i + 1], .environment = {}, .argv = {}};
    i += 2;
    for (; i < argc && !starts_command(i); ++i) {
      const bool assignment = next.argv.empty() && std::strchr(argv[i], '=') != nullptr;
      (assignment ? next.environment : next.argv).emplace_back(argv[i]);
    }
    if (next.argv.empty()) usage();
    parsed.commands.push_back(std::move(next));
  }
  if (parsed.commands.empty() || parsed.commands.back().group + 1 != parsed.groups.size()) usage();
  if (parsed.cold) parsed.warmup = 0;
  return parsed;
}

// Writes back what the kernel holds in its page cache, then drops the clean
// pages with the dentry and inode caches, so the next run reads the disk.
bool drop_caches(std::string* why) {
  ::sync();
  const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::write(fd, "3\n", 2) != 2) {
    *why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

double milliseconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Runs one command to its end; on failure prints what it wrote to its error
// stream and ends the benchmark, since a failed run measures nothing.
sample run(const command& c, std::FILE* errors) {
  std::vector<char*> argv;
  for (const auto& arg : c.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);  // or the child would write our buffered lines again
  if (::ftruncate(fileno(errors), 0) != 0 || ::lseek(fileno(errors), 0, SEEK_SET) != 0) {
    std::perror("error file");
    std::exit(1);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    for (const auto& assignment : c.environment) ::putenv(const_cast<char*>(assignment.c_str()));
    const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_in < 0 || null_out < 0) ::_exit(126);
    ::dup2(null_in, STDIN_FILENO);
    ::dup2(null_out, STDOUT_FILENO);
    ::dup2(fileno(errors), STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      std::exit(1);
    }
  }
  const auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (%s %d):\n", c.name.c_str(),
                 WIFEXITED(status) ? "exit code" : "signal",
                 WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    std::rewind(errors);
    char line[512];
    for (int shown = 0; shown < 20 && std::fgets(line, sizeof line, errors) != nullptr; ++shown) {
      std::fputs(line, stderr);
    }
    std::exit(1);
  }
  return sample{
      .wall_ms = std::chrono::duration<double, std::milli>(stop - start).count(),
      .user_ms = milliseconds(usage.ru_utime),
      .sys_ms = milliseconds(usage.ru_stime),
      .peak_kib = static_cast<double>(usage.ru_maxrss),
  };
}

struct spread {
  double median = 0;
  double min = 0;
  double max = 0;
};

spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {.median = median, .min = values.front(), .max = values.back()};
}

template <typename Field>
spread spread_of(const std::vector<sample>& samples, Field field) {
  std::vector<double> values;
  for (const auto& s : samples) values.push_back(s.*field);
  return spread_of(std::move(values));
}

// The median, then "(min - max)" when there was more than one round.
std::string cell(const spread& s, const char* format, bool with_range) {
  char text[96];
  std::snprintf(text, sizeof text, format, s.median);
  std::string out = text;
  if (with_range) {
    out += " (";
    std::snprintf(text, sizeof text, format, s.min);
    out += text;
    out += " - ";
    std::snprintf(text, sizeof text, format, s.max);
    out += text;
    out += ')';
  }
  return out;
}

double mib(double kib) {
  return kib / 1024;
}

// Wall-time ratios round by round: the reference's over the runs', or the
// runs' over the reference's.
spread ratios_of(const std::vector<sample>& runs, const std::vector<sample>& reference,
                 bool reference_over_runs) {
  std::vector<double> ratios;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    ratios.push_back(reference_over_runs ? reference[r].wall_ms / runs[r].wall_ms
                                         : runs[r].wall_ms / reference[r].wall_ms);
  }
  return spread_of(std::move(ratios));
}

void print_group(const options& opts, const std::vector<std::vector<sample>>& samples,
                 std::size_t group) {
  std::size_t reference = opts.commands.size();
  for (std::size_t i = 0; i < opts.commands.size(); ++i) {
    if (opts.commands[i].group != group) continue;
    if (reference == opts.commands.size()) {
      reference = i;
      if (!opts.groups[group].empty()) std::printf("\n### %s\n", opts.groups[group].c_str());
      std::printf("\n| command | wall ms | user ms | sys ms | peak RSS MiB | %s wall / this |\n",
                  opts.commands[i].name.c_str());
      std::printf("|---|---|---|---|---|---|\n");
    }
    const auto& runs = samples[i];
    const bool range = runs.size() > 1;
    const spread wall = spread_of(runs, &sample::wall_ms);
    const spread peak = spread_of(runs, &sample::peak_kib);
    std::printf("| %s | %s | %s | %s | %s | %s |\n", opts.commands[i].name.c_str(),
                cell(wall, "%.0f", range).c_str(),
                cell(spread_of(runs, &sample::user_ms), "%.0f", false).c_str(),
                cell(spread_of(runs, &sample::sys_ms), "%.0f", false).c_str(),
                cell({mib(peak.median), mib(peak.min), mib(peak.max)}, "%.1f", range).c_str(),
                i == reference
                    ? "1"
                    : cell(ratios_of(runs, samples[reference], true), "%.2f", range).c_str());
  }
}

// How each command of the first group grows in the others: wall time round
// by round, and the median peak memory of each.
void print_growth(const options& opts, const std::vector<std::vector<sample>>& samples) {
  for (std::size_t g = 1; g < opts.groups.size(); ++g) {
    std::printf("\n### Growth from %s to %s, round by round\n", opts.groups.front().c_str(),
                opts.groups[g].c_str());
    std::printf("\n| command | wall growth | peak RSS MiB before | peak RSS MiB after |\n");
    std::printf("|---|---|---|---|\n");
    for (std::size_t i = 0; i < opts.commands.size(); ++i) {
      if (opts.commands[i].group != g) continue;
      for (std::size_t base = 0; base < opts.commands.size(); ++base) {
        if (opts.commands[base].group != 0 || opts.commands[base].name != opts.commands[i].name) {
          continue;
        }
        const bool range = samples[i].size() > 1;
        std::printf("| %s | %s | %.1f | %.1f |\n", opts.commands[i].name.c_str(),
                    cell(ratios_of(samples[i], samples[base], false), "%.2f", range).c_str(),
                    mib(spread_of(samples[base], &sample::peak_kib).median),
                    mib(spread_of(samples[i], &sample::peak_kib).median));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const options opts = parse(argc, argv);
  std::string why;
  if (opts.cold && !drop_caches(&why)) {
    std::printf("cold cache: skipped (the page cache cannot be dropped here: %s)\n", why.c_str());
    return 0;
  }
  // Each child's error stream, kept to show why a run failed; not inherited
  // as a further descriptor by the measured program.
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr || ::fcntl(fileno(errors), F_SETFD, FD_CLOEXEC) != 0) {
    std::perror("tmpfile");
    return 1;
  }

  std::vector<std::vector<sample>> samples(opts.commands.size());
  for (int round = -opts.warmup; round < opts.rounds; ++round) {
    for (std::size_t i = 0; i < opts.commands.size(); ++i) {
      if (opts.cold && !drop_caches(&why)) {
        std::fprintf(stderr, "cannot drop the page cache: %s\n", why.c_str());
        return 1;
      }
      const sample s = run(opts.commands[i], errors);
      if (round >= 0) samples[i].push_back(s);
    }
  }

  std::printf("%d round%s%s, every command once a round in the order below; median (min - max)\n",
              opts.rounds, opts.rounds == 1 ? "" : "s",
              opts.cold ? ", page cache dropped before every run"
                        : (opts.warmup > 0 ? " after a warm-up round, warm cache" : ""));
  for (std::size_t g = 0; g < opts.groups.size(); ++g) print_group(opts, samples, g);
  if (opts.groups.size() > 1) print_growth(opts, samples);
  std::fclose(errors);
  return 0;
}
