#include "vantrel/core/data_folder.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "vantrel/core/checked_move.hpp"
#include "vantrel/core/own_way.hpp"
#include "vantrel/core/path_text.hpp"

namespace vantrel {
namespace {

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

struct account {
  std::string name;
  std::string home;
};

std::optional<account> account_of(uid_t uid) {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return std::nullopt;
  return account{.name = found->pw_name != nullptr ? found->pw_name : "",
                 .home = found->pw_dir != nullptr ? found->pw_dir : ""};
}

std::optional<std::filesystem::path> password_entry_home() {
  auto own = account_of(getuid());
  if (!own || own->home.empty()) return std::nullopt;
  return std::filesystem::path(own->home);
}

// "user 1000 (ada)"; a user id without an account is named by its number.
std::string user_named(uid_t uid) {
  std::string named = "user " + std::to_string(uid);
  if (auto known = account_of(uid); known && !known->name.empty()) {
    named += " (" + known->name + ")";
  }
  return named;
}

std::string os_message(int code) {
  return std::generic_category().message(code);
}

// The way out of a refusal for a folder of `owner`'s: root can take the
// program to that user; any user can name a folder of their own instead.
std::string way_out(uid_t owner, const std::string& own_folder) {
  const std::string as_owner =
      ::geteuid() == 0 ? "run the program as " + user_named(owner) + ", or " : "";
  return as_owner + own_folder;
}

// The names of `path` but "." and empty ones.
std::vector<std::string_view> names_of(std::string_view path) {
  std::vector<std::string_view> names;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (!name.empty() && name != ".") names.push_back(name);
  }
  return names;
}

std::string joined(std::string start, std::span<const std::string_view> names) {
  for (const auto name : names) start = join_path(start, name);
  return start.empty() ? std::string(".") : start;
}

std::string start_of(std::string_view path) {
  return path.starts_with('/') ? "/" : "";
}

// How many of `names` lead to and through the last ".."; 0 without one.
std::size_t through_last_parent_step(std::span<const std::string_view> names) {
  return static_cast<std::size_t>(std::find(names.rbegin(), names.rend(), "..").base()
                                  - names.begin());
}

// `folder`, a relative one taken from the current folder.
result<std::filesystem::path> absolute_of(const std::filesystem::path& folder) {
  if (folder.is_absolute()) return folder;
  std::error_code ec;
  auto current = std::filesystem::current_path(ec);
  if (ec) return fail(ec.message());
  return current / folder;
}

// $HOME when it is an absolute path; a relative one names no home.
const char* absolute_home() {
  const char* home = non_empty_env("HOME");
  return home != nullptr && *home == '/' ? home : nullptr;
}

// The names of `path` but "." and empty ones, walked from "/" as the system
// resolves them; `walk` says what the walk met.
opened_folder walk_names(std::string_view path, own_walk& walk) {
  auto reached = open_anchor("/", false);
  for (const auto name : names_of(path)) {
    if (!reached) break;
    reached = open_own_entry(*reached, std::string(name), false, walk);
  }
  return reached;
}

}  // namespace

// The links and folders of other users on the way to the home of the
// password entry of the user who runs the program, where that home is this
// user's own folder (a home below a service account's /var/lib/<service>,
// or below an administrator's folder that /home leads to). Whoever owns one
// of them can put another home in its place, and with it every file that
// the user's shell and session read at their next start: they can act as
// this user already, and refusing their folders protects nothing. Another
// HOME (one that su or sudo handed over, or one set by hand) gains nothing
// from this: its way is judged without them, since there that owner could
// lead the program's scans and moves to a third user's files that this user
// may write to, which they could not do before.
std::vector<entry_id> way_to_own_home() {
  const auto home = password_entry_home();
  if (!home || !home->is_absolute()) return {};
  own_walk walk{.rule = judged::nothing};
  const auto reached = walk_names(home->native(), walk);
  struct stat st {};
  if (!reached || ::fstat(reached->fd(), &st) != 0 || st.st_uid != ::geteuid()) return {};
  return walk.others_met;
}

std::string owned_not_by_runner(uid_t owner) {
  return "belongs to " + user_named(owner) + ", not to " + user_named(::geteuid())
         + ", who runs the program";
}

std::filesystem::path clean_spelling(const std::filesystem::path& path) {
  const std::string_view text = path.native();
  const auto names = names_of(text);
  const std::size_t upto = through_last_parent_step(names);
  if (upto == 0) return joined(start_of(text), names);
  // The system resolves ".." from where the names before it lead, links
  // followed: so does this, and keeps the names after it. Each name up to
  // that step must lead to a folder, as for the system, which finds nothing
  // after a missing folder, a file or a link that leads nowhere.
  std::error_code ec;
  const auto resolved =
      std::filesystem::canonical(joined(start_of(text), std::span(names).first(upto)), ec);
  if (ec) return path;
  const std::string_view resolved_text = resolved.native();
  std::string clean = joined(start_of(resolved_text), names_of(resolved_text));
  for (const auto name : std::span(names).subspan(upto)) clean = join_path(clean, name);
  return clean;
}

void close_own_folder_to_others(int at, const char* name) {
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) close_to_others(fd, st);
  ::close(fd);
}

void close_to_others(int fd, const struct stat& st) {
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return;
  (void)::fchmod(fd, st.st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IRWXU));
}

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = absolute_home()) {
    return clean_spelling(home);
  }
  if (auto home = password_entry_home()) return clean_spelling(*home);
  return std::nullopt;
}

std::filesystem::path data_folder() {
  // The XDG base-directory rules treat a relative value as unset.
  if (const char* data_home = non_empty_env("XDG_DATA_HOME"); data_home && *data_home == '/') {
    return clean_spelling(std::filesystem::path(data_home) / "Vantrel");
  }
  if (const char* home = absolute_home()) {
    return clean_spelling(std::filesystem::path(home) / ".local" / "share" / "Vantrel");
  }
  if (auto home = password_entry_home()) {
    return clean_spelling(*home / "Vantrel");
  }
  return std::filesystem::path(".") / "Vantrel";
}

result<data_folder_handle> open_data_folder(const std::filesystem::path& folder,
                                            std::initializer_list<std::string_view> files,
                                            std::initializer_list<std::string_view> entries) {
  // Making the missing folders of a path whose ".." leads nowhere would make
  // the one before that ".." too, and so a way that the system did not find.
  const std::string_view text = folder.native();
  const auto names = names_of(text);
  if (const std::size_t upto = through_last_parent_step(names); upto > 0) {
    const std::string step = joined(start_of(text), std::span(names).first(upto));
    struct stat st {};
    if (::stat(step.c_str(), &st) != 0) return fail(os_message(errno));
  }
  const auto absolute = absolute_of(folder);
  if (!absolute) return tl::make_unexpected(absolute.error());
  const uid_t runner = ::geteuid();
  const std::string own_folder = "point XDG_DATA_HOME at a folder of your own";
  auto foreign = [&](const std::filesystem::path& path, uid_t owner) {
    return fail(path_text(path.native()) + " " + owned_not_by_runner(owner)
                + ", and another user's data folder is not used: " + way_out(owner, own_folder));
  };
  const std::string way = clean_spelling(*absolute).native();
  own_walk walk{
      .rule = judged::links_and_folders, .made_mode = S_IRWXU, .passed = way_to_own_home()};
  auto opened = open_own_way(way, true, walk);
  if (!opened) {
    if (!walk.refused) {
      if (walk.failed_at.empty()) return fail(opened.error().message());
      // Such as a home of root's that another user runs the program with.
      return fail(path_text(walk.failed_at) + ": " + opened.error().message()
                  + ", so the data folder " + path_text(text) + " cannot be used: " + own_folder);
    }
    const foreign_entry& refused = *walk.refused;
    if (!refused.link && refused.path == way) return foreign(folder, refused.owner);
    return fail(path_text(refused.path) + " is a " + (refused.link ? "symbolic link" : "folder")
                + " of " + user_named(refused.owner) + " on the way to the data folder "
                + path_text(text) + ", and only links and folders of the system or of "
                + user_named(runner) + ", who runs the program, are passed on that way: "
                + way_out(refused.owner, own_folder));
  }
  struct stat st {};
  if (::fstat(opened->fd(), &st) != 0) return fail(os_message(errno));
  if (st.st_uid != runner) return foreign(folder, st.st_uid);
  close_own_folder_to_others(opened->fd(), ".");
  // The folder is closed to others by now, so what is judged here stays.
  auto judge = [&](std::string_view entry, bool link_refused) -> result<void> {
    if (::fstatat(opened->fd(), std::string(entry).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return {};
      return fail(os_message(errno));
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link && (link_refused || st.st_uid != runner)) {
      return fail(path_text((folder / entry).native()) + " is a symbolic link of "
                  + user_named(st.st_uid)
                  + " in the data folder, and the program follows no link there: remove it, or "
                    "point XDG_DATA_HOME at a folder of your own");
    }
    if (st.st_uid != runner) return foreign(folder / entry, st.st_uid);
    return {};
  };
  for (const auto file : files) {
    if (auto judged = judge(file, true); !judged) return tl::make_unexpected(judged.error());
  }
  for (const auto entry : entries) {
    if (auto judged = judge(entry, false); !judged) return tl::make_unexpected(judged.error());
  }
  return data_folder_handle(std::move(*opened), folder, std::move(walk.resolved));
}

result<void> check_own_way(std::string_view what, const std::filesystem::path& folder,
                           std::string_view variable) {
  const auto absolute = absolute_of(folder);
  if (!absolute) return tl::make_unexpected(absolute.error());
  // Name by name as the system takes them, ".." included: a ".." after a link
  // leads from where that link leads, so the link is judged too.
  own_walk walk{.passed = way_to_own_home()};
  walk_names(absolute->native(), walk);
  // A way that stops short of the folder is judged as far as it leads.
  if (!walk.refused) return {};
  const auto& foreign = walk.refused;
  const std::string named = path_text(folder.native());
  std::string sentence = std::string(what) + " " + named;
  if (foreign->path != named) sentence += " leads through " + path_text(foreign->path) + ", which";
  return fail(
      sentence + " " + owned_not_by_runner(foreign->owner)
      + ", and another user's folders are not used: "
      + way_out(foreign->owner, "set " + std::string(variable) + " to a folder of your own"));
}

}  // namespace vantrel
