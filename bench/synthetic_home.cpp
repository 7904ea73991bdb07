/*
 * Builds a fake developer home for benchmarks. make_synthetic_home makes the root folder, opens it
 * without following a link and checks that it belongs to the effective user, then drives a
 * home_builder through Downloads, two AI backup trees, four project roots and an AppData tree.
 * home_builder reaches every entry through calls relative to that one open descriptor, so a folder
 * must be made before anything below it. Each made entry adds to a running home_summary, which is
 * returned at the end. Files only get a length from ftruncate and are never written, and the fixed
 * seed makes the sizes the same on every run.
 */
#include "synthetic_home.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vantrel::bench {
namespace {

constexpr std::uint64_t kib = 1ULL << 10;
constexpr std::uint64_t mib = 1ULL << 20;

// Built step by step: g++ 12 at -O3 warns falsely about "text" + std::string.
std::string numbered(const char* prefix, std::uint32_t n, const char* suffix = "") {
  // For example, numbered("pkg-", 7) gives "pkg-7" and numbered("m", 3, ".js") gives "m3.js".
  std::string name(prefix);
  name += std::to_string(n);
  name += suffix;
  return name;
}

// Closes the descriptor when the scope ends, also when fail_at throws; copying is deleted so that
// one descriptor is closed only once.
struct fd_closer {
  int fd;
  explicit fd_closer(int f) : fd(f) {}
  fd_closer(const fd_closer&) = delete;
  fd_closer& operator=(const fd_closer&) = delete;
  ~fd_closer() {
    // A failed open leaves -1 here, which is skipped, so the caller may check the descriptor after
    // wrapping it.
    if (fd >= 0) ::close(fd);
  }
};

// The system's error of `call` on `path` below `home`; errno is taken first.
[[noreturn]] void fail_at(const char* call, const std::filesystem::path& home,
                          const std::filesystem::path& path = {}) {
  const int error = errno;
  // With no path, as for the home's own mkdir, open and stat, the message names the home alone.
  const auto whole = path.empty() ? home : home / path;
  throw std::system_error(error, std::generic_category(), std::string(call) + " " + whole.string());
}

// Writes below the home it is given open: every path it takes is relative to
// that folder, which the builder made itself, so no link or folder that
// someone else puts on the home's own path leads its writes elsewhere.
class home_builder {
 public:
  // The builder borrows home_fd and never closes it; make_synthetic_home's fd_closer owns it and
  // outlives the builder. m_home only names places in messages.
  home_builder(std::uint32_t seed, int home_fd, std::filesystem::path home)
      : m_random(seed), m_home_fd(home_fd), m_home(std::move(home)) {}

  void folder(const std::filesystem::path& path) {
    // Fails on a name that already exists, and when the parent has not been made yet.
    if (::mkdirat(m_home_fd, path.c_str(), 0755) != 0) fail_at("mkdir", m_home, path);
    ++m_summary.entries;
  }

  // A file of `length` bytes, sparse, optionally last written `age_days` ago.
  void file(const std::filesystem::path& path, std::uint64_t length, int age_days = 0) {
    // O_CREAT with O_EXCL refuses any entry already at the last name, a link included, so nothing
    // that already exists is opened or resized.
    const int fd = ::openat(m_home_fd, path.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) fail_at("open", m_home, path);
    const fd_closer closer(fd);
    // A length of zero skips the call: the newly made file is already empty.
    if (length > 0 && ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
      fail_at("truncate", m_home, path);
    }
    if (age_days > 0) {
      // The first time is the access time, kept by UTIME_OMIT; the second is the modification
      // time, set back by age_days days. For example, 60 days is 5,184,000 seconds.
      const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                                 {.tv_sec = std::time(nullptr) - age_days * 86'400L, .tv_nsec = 0}};
      ::futimens(fd, times);
    }
    ++m_summary.entries;
    // The requested length is added, not the disk space used.
    m_summary.bytes += length;
  }

  void link(const std::filesystem::path& target, const std::filesystem::path& path) {
    // The target is stored as text, relative to the link's folder. node_modules/.bin/pkg-0 with
    // the target ../pkg-0/index.js points to node_modules/pkg-0/index.js.
    if (::symlinkat(target.c_str(), m_home_fd, path.c_str()) != 0) {
      fail_at("symlink", m_home, path);
    }
    ++m_summary.entries;
  }

  // 24 * kib is 24,576, so the length ranges from 200 to 24,775 bytes.
  std::uint64_t small() { return 200 + m_random() % (24 * kib); }
  // below must not be zero, since it is the divisor.
  std::uint32_t pick(std::uint32_t below) { return static_cast<std::uint32_t>(m_random() % below); }

  // One npm package: manifest, sources, a lib folder and a dist folder.
  void package(const std::filesystem::path& at) {
    // A package holds 10 entries plus its 4 to 11 sources, so 14 to 21 entries in all.
    folder(at);
    file(at / "package.json", 600 + pick(2000));
    file(at / "README.md", small());
    file(at / "LICENSE", 1100);
    file(at / "index.js", small());
    folder(at / "lib");
    const std::uint32_t sources = 4 + pick(8);
    for (std::uint32_t i = 0; i < sources; ++i) file(at / "lib" / numbered("m", i, ".js"), small());
    folder(at / "dist");
    for (const char* name : {"index.cjs", "index.mjs", "index.d.ts"})
      file(at / "dist" / name, small());
  }

  void js_project(const std::filesystem::path& at, std::uint32_t packages) {
    folder(at);
    file(at / "package.json", 1500);
    file(at / "package-lock.json", 400 * kib);
    folder(at / "src");
    for (std::uint32_t i = 0; i < 40; ++i)
      file(at / "src" / numbered("component", i, ".tsx"), small());
    folder(at / "dist");
    folder(at / "dist" / "assets");
    for (std::uint32_t i = 0; i < 20; ++i)
      file(at / "dist" / "assets" / numbered("chunk-", i, ".js"), 14 * mib + small());
    folder(at / "coverage");
    for (std::uint32_t i = 0; i < 30; ++i)
      file(at / "coverage" / numbered("file", i, ".html"), small());
    const auto modules = at / "node_modules";
    folder(modules);
    folder(modules / ".bin");
    for (std::uint32_t i = 0; i < packages; ++i) {
      const std::string name = numbered("pkg-", i);
      package(modules / name);
      // Only packages 0, 10, 20 and so on get a .bin link: 36 links for 360 packages.
      if (i % 10 == 0)
        link(std::filesystem::path("..") / name / "index.js", modules / ".bin" / name);
    }
  }

  void rust_project(const std::filesystem::path& at) {
    folder(at);
    file(at / "Cargo.toml", 800);
    file(at / "Cargo.lock", 60 * kib);
    folder(at / "src");
    for (std::uint32_t i = 0; i < 25; ++i) file(at / "src" / numbered("mod", i, ".rs"), small());
    const auto target = at / "target";
    folder(target);
    folder(target / "debug");
    folder(target / "debug" / "deps");
    for (std::uint32_t i = 0; i < 500; ++i) {
      file(target / "debug" / "deps" / numbered("lib", i, "-a1b2c3.rlib"), 400 * kib + small());
    }
    // A single 600 MiB file among the 500 smaller rlibs.
    file(target / "debug" / "deps" / "libbig-0f0f0f.rlib", 600 * mib);
    folder(target / "debug" / "build");
    for (std::uint32_t i = 0; i < 60; ++i) {
      const auto build = target / "debug" / "build" / numbered("crate", i, "-9e8d7c");
      folder(build);
      folder(build / "out");
      for (const char* name : {"output", "stderr", "root-output", "invoked.timestamp"})
        file(build / name, 300);
      file(build / "out" / "generated.rs", small());
    }
    folder(target / "debug" / "incremental");
    for (std::uint32_t i = 0; i < 40; ++i) {
      const auto session = target / "debug" / "incremental" / numbered("s-", i);
      folder(session);
      for (std::uint32_t j = 0; j < 6; ++j) file(session / numbered("part", j, ".o"), small());
    }
  }

  void downloads(const std::filesystem::path& at, std::uint32_t scale) {
    folder(at);
    for (std::uint32_t i = 0; i < 40 * scale; ++i)
      file(at / numbered("installer-", i, ".exe"), 700 * mib, 60);
    for (std::uint32_t i = 0; i < 20 * scale; ++i)
      file(at / numbered("archive-", i, ".zip"), 80 * mib, 5);
    for (std::uint32_t i = 0; i < 10 * scale; ++i)
      file(at / numbered("video (1) ", i, ".mp4"), 900 * mib, 3);
    for (std::uint32_t i = 0; i < 400 * scale; ++i)
      file(at / numbered("document-", i, ".pdf"), small());
  }

  void ai_backups(const std::filesystem::path& at, std::uint32_t scale) {
    folder(at);
    for (std::uint32_t i = 0; i < 120 * scale; ++i) {
      // The names are the prefix followed by a counter, from "2025-03-0" to "2025-03-119" at scale
      // 1.
      const auto session = at / numbered("2025-03-", i);
      folder(session);
      for (std::uint32_t j = 0; j < 12; ++j)
        file(session / numbered("rollout-", j, ".jsonl"), 25 * mib);
    }
  }

  void local_app_data(const std::filesystem::path& at, std::uint32_t scale) {
    folder(at);
    folder(at / "Temp");
    for (std::uint32_t i = 0; i < 2000 * scale; ++i)
      file(at / "Temp" / numbered("tmp", i, ".tmp"), 200 * kib);
    folder(at / "Packages");
    for (std::uint32_t i = 0; i < 80 * scale; ++i) {
      const auto app = at / "Packages" / numbered("App.Package", i);
      folder(app);
      folder(app / "LocalState");
      for (std::uint32_t j = 0; j < 150; ++j)
        file(app / "LocalState" / numbered("state", j), small());
      folder(app / "Caches");
      for (std::uint32_t j = 0; j < 50; ++j) file(app / "Caches" / numbered("c", j), 6 * mib);
    }
    folder(at / "Docker");
    folder(at / "Docker" / "wsl");
    // 8192 MiB is 8 GiB, with no disk behind it.
    file(at / "Docker" / "wsl" / "ext4.vhdx", 8192 * mib);
  }

  // The home itself counts as one of the entries.
  void count_home() { ++m_summary.entries; }
  home_summary summary() const { return m_summary; }

 private:
  std::mt19937 m_random;
  int m_home_fd;
  std::filesystem::path m_home;
  home_summary m_summary;
};

}  // namespace

home_summary make_synthetic_home(const std::filesystem::path& home, std::uint32_t scale) {
  // Only scales 1 to max_scale (16) are accepted.
  if (scale < 1 || scale > max_scale) {
    throw std::invalid_argument("scale must be 1 to " + std::to_string(max_scale));
  }
  // Made here, so that nothing in it is anyone else's; opened without
  // following a link, and refused unless it is still the folder just made.
  if (::mkdir(home.c_str(), 0755) != 0) fail_at("mkdir", home);
  // O_NOFOLLOW refuses a link put in place of the new folder, and O_DIRECTORY refuses anything
  // that is not a folder.
  const fd_closer opened(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (opened.fd < 0) fail_at("open", home);
  struct stat made {};
  if (::fstat(opened.fd, &made) != 0) fail_at("stat", home);
  // The check compares against the effective user, the one that mkdir makes new folders for.
  if (made.st_uid != ::geteuid()) {
    throw std::runtime_error(home.string() + " was replaced by a folder of user "
                             + std::to_string(made.st_uid) + " while it was being made");
  }
  // The fixed seed makes every pick() and small() value repeat from run to run.
  home_builder build(20250314, opened.fd, home);
  build.count_home();
  build.downloads("Downloads", scale);
  build.folder(".codex");
  build.ai_backups(std::filesystem::path(".codex") / "backup", scale);
  build.folder(".claude");
  build.ai_backups(std::filesystem::path(".claude") / "backup", scale);
  std::uint32_t project = 0;
  for (const char* root : {"Developer", "Projects", "Code", "workspace"}) {
    build.folder(root);
    // The project counter runs on across roots: at scale 1, Developer holds project-0 to
    // project-15 and Projects holds project-16 to project-31. i % 4 == 3 makes 4 of every 16
    // projects Rust projects.
    for (std::uint32_t i = 0; i < 16 * scale; ++i, ++project) {
      const auto at = std::filesystem::path(root) / numbered("project-", project);
      if (i % 4 == 3) {
        build.rust_project(at);
      } else {
        build.js_project(at, 360);
      }
    }
  }
  // local_app_data makes only AppData/Local, so its parent folder is made here first. Passing an
  // empty home to local_app_data_of gives the relative path "AppData/Local".
  build.folder("AppData");
  build.local_app_data(local_app_data_of({}), scale);
  return build.summary();
}

}  // namespace vantrel::bench
