#include "target_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "vantrel/core/path_text.hpp"

namespace vantrel::detail {

std::string component_key(std::string_view path) {
  std::string key;
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute) key.push_back('/');
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // A "." counts only as the first component of a relative path.
    const bool keep = !part.empty() && (part != "." || (start == 0 && !absolute));
    if (keep) {
      if (!key.empty() && key.back() != '/') key += '/';
      key.append(part);
    }
    start = end + 1;
  }
  return key;
}

void reported_folders::add(std::string_view path, std::uint64_t total) {
  m_totals.insert_or_assign(component_key(path), total);
}

bool reported_folders::covers(std::string_view path) const {
  if (m_totals.empty()) return false;
  const std::string key = component_key(path);
  for (std::size_t end = 1; end <= key.size(); ++end) {
    if ((end == key.size() || key[end] == '/') && m_totals.contains(key.substr(0, end))) {
      return true;
    }
  }
  return false;
}

std::optional<std::uint64_t> reported_folders::total_of_key(std::string_view key) const {
  const auto found = m_totals.find(key);
  if (found == m_totals.end()) return std::nullopt;
  return found->second;
}

bool reported_folders::any_below(std::string_view path) const {
  std::string prefix = component_key(path);
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  const auto next = m_totals.lower_bound(prefix);
  return next != m_totals.end() && next->first.starts_with(prefix);
}

namespace {

// At most this many folder handles are held at once, the root's included.
// Deeper folders give theirs up, the shallowest first, and get them back by
// name from the root when the walk climbs back to them; every call stays
// relative to a handle, so no path ever grows past what the system takes.
constexpr std::size_t open_folder_limit = 64;
constexpr std::size_t listing_buffer_bytes = 64 * 1024;
constexpr std::size_t off_route = static_cast<std::size_t>(-1);

date_time modification_time(const struct stat& st) {
  return date_time{.seconds = st.st_mtim.tv_sec,
                   .nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

class target_walker {
 public:
  target_walker(const std::string& root, const walk_limits& limits, const reported_folders& earlier,
                const std::vector<std::string>& excluded_route)
      : m_root(root),
        m_limits(limits),
        m_earlier(earlier),
        m_check_earlier(earlier.any_below(root)),
        m_excluded_route(excluded_route),
        m_listing(listing_buffer_bytes / sizeof(std::uint64_t)) {}
  target_walker(const target_walker&) = delete;
  target_walker& operator=(const target_walker&) = delete;
  ~target_walker() {
    for (const frame& f : m_frames) {
      if (f.fd >= 0) ::close(f.fd);
    }
  }

  std::vector<walk_candidate> run();

 private:
  struct listed_entry {
    std::size_t name_offset;  // into m_names, NUL-terminated there
    std::size_t name_size;
    unsigned char type;  // DT_* from the listing
  };

  struct frame {
    int fd;  // -1 while its handle is given up (or could not be had back)
    std::size_t path_size;
    std::size_t entries_begin;
    std::size_t next_entry;
    std::size_t names_mark;
    std::uint64_t depth;
    std::uint64_t total;
    std::size_t name_begin;    // where its name starts in m_path (the root's is not there)
    std::size_t candidate_at;  // where its own candidate goes, before its contents'
    bool wants_total;          // a named real folder within the depth limit
    std::size_t route;         // components of the excluded route it matches, or off_route
    dev_t device;              // its identity, taken when its handle is given up
    ino_t inode;
    bool identity_known;
  };

  void enter_folder(int fd, std::uint64_t depth, bool wants_total, std::size_t name_begin,
                    std::size_t route);
  void leave_folder();
  void visit(std::size_t entry_index);
  bool reaches_file_threshold(const struct stat& st) const {
    return static_cast<std::uint64_t>(st.st_size) >= m_limits.thresholds.file_bytes;
  }
  void add_candidate_file(std::string path, std::optional<std::string_view> name,
                          const struct stat& st);
  void give_up_handle(frame& f);
  void make_room();
  bool take_back_handle();
  const char* entry_name(const listed_entry& entry) const {
    return m_names.data() + entry.name_offset;
  }
  std::string frame_name(std::size_t index) const {
    const frame& f = m_frames[index];
    return m_path.substr(f.name_begin, f.path_size - f.name_begin);
  }

  const std::string& m_root;
  const walk_limits& m_limits;
  const reported_folders& m_earlier;
  const bool m_check_earlier;
  const std::vector<std::string>& m_excluded_route;
  std::vector<std::uint64_t> m_listing;  // 8-byte aligned, as the kernel writes it
  std::string m_path;
  std::string m_names;
  std::vector<listed_entry> m_entries;
  std::vector<frame> m_frames;
  std::size_t m_open = 0;
  // Frames 1 to here (exclusive) hold no handle; the search for the next one
  // to give up starts here.
  std::size_t m_closed_below = 1;
  std::vector<walk_candidate> m_candidates;
};

std::vector<walk_candidate> target_walker::run() {
  struct stat followed {};
  if (::stat(m_root.c_str(), &followed) != 0) return {};
  struct stat own {};
  const bool own_known = ::lstat(m_root.c_str(), &own) == 0;
  const auto root_name = last_component(m_root);
  const bool root_is_folder = own_known && S_ISDIR(own.st_mode);
  // A target that is a link is walked through, but is itself an entry like
  // any other link: it goes through the file rules.
  if (own_known && !root_is_folder && reaches_file_threshold(own)) {
    add_candidate_file(m_root, root_name, own);
  }
  if (!S_ISDIR(followed.st_mode)) return std::move(m_candidates);
  const bool wants_total = root_is_folder && root_name.has_value();
  if (!wants_total && m_limits.max_depth == 0) return std::move(m_candidates);

  const int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::move(m_candidates);
  m_path = m_root;
  enter_folder(fd, 0, wants_total, 0, m_excluded_route.empty() ? off_route : 0);
  while (!m_frames.empty()) {
    frame& top = m_frames.back();
    if (top.next_entry == m_entries.size()) {
      leave_folder();
    } else {
      visit(top.next_entry++);
    }
  }
  return std::move(m_candidates);
}

// Lists the whole folder before any of its entries is entered.
void target_walker::enter_folder(int fd, std::uint64_t depth, bool wants_total,
                                 std::size_t name_begin, std::size_t route) {
  frame f{.fd = fd,
          .path_size = m_path.size(),
          .entries_begin = m_entries.size(),
          .next_entry = m_entries.size(),
          .names_mark = m_names.size(),
          .depth = depth,
          .total = 0,
          .name_begin = name_begin,
          .candidate_at = m_candidates.size(),
          .wants_total = wants_total,
          .route = route,
          .device = 0,
          .inode = 0,
          .identity_known = false};
  auto* buffer = reinterpret_cast<char*>(m_listing.data());
  const std::size_t capacity = m_listing.size() * sizeof(std::uint64_t);
  for (;;) {
    const ssize_t filled = ::getdents64(fd, buffer, capacity);
    if (filled <= 0) break;  // the end, or a listing that failed part way
    for (std::size_t at = 0; at < static_cast<std::size_t>(filled);) {
      const auto* record = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += record->d_reclen;
      const char* name = record->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      const std::size_t size = std::strlen(name);
      m_entries.push_back({m_names.size(), size, record->d_type});
      m_names.append(name, size + 1);
    }
  }
  m_frames.push_back(f);
  ++m_open;
}

void target_walker::give_up_handle(frame& f) {
  if (f.fd < 0) return;
  struct stat st {};
  f.identity_known = ::fstat(f.fd, &st) == 0;
  f.device = st.st_dev;
  f.inode = st.st_ino;
  ::close(f.fd);
  f.fd = -1;
  --m_open;
}

// Makes room for one more handle by giving up those of the shallowest
// folders but the root and the one being walked.
void target_walker::make_room() {
  while (m_open >= open_folder_limit && m_closed_below + 1 < m_frames.size()) {
    give_up_handle(m_frames[m_closed_below++]);
  }
}

// The walk climbed back to a folder whose handle was given up: opens every
// folder from the root down to it again, each by its name in the one above
// and only when it is still the folder that was left, and keeps the deepest
// handles. False when the way down is gone.
bool target_walker::take_back_handle() {
  const std::size_t top = m_frames.size() - 1;
  std::size_t lowest = 1;  // the shallowest folder holding a handle again
  int above = m_frames[0].fd;
  for (std::size_t level = 1; level <= top; ++level) {
    frame& f = m_frames[level];
    const std::string name = frame_name(level);
    if (m_open >= open_folder_limit) give_up_handle(m_frames[lowest++]);
    const int fd =
        ::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    const bool same = fd >= 0 && ::fstat(fd, &st) == 0 && f.identity_known && st.st_dev == f.device
                      && st.st_ino == f.inode;
    if (!same) {
      if (fd >= 0) ::close(fd);
      while (lowest < level) give_up_handle(m_frames[lowest++]);
      m_closed_below = top + 1;
      return false;
    }
    f.fd = fd;
    ++m_open;
    above = fd;
  }
  m_closed_below = lowest;
  return true;
}

void target_walker::leave_folder() {
  const frame f = m_frames.back();
  m_frames.pop_back();
  if (f.fd >= 0) {
    ::close(f.fd);
    --m_open;
  }
  if (f.wants_total && f.total >= m_limits.thresholds.folder_bytes) {
    std::optional<std::string> name;
    if (m_frames.empty()) {
      name = std::string(*last_component(m_root));
    } else {
      name = m_path.substr(f.name_begin, f.path_size - f.name_begin);
    }
    m_candidates.insert(m_candidates.begin() + static_cast<std::ptrdiff_t>(f.candidate_at),
                        walk_candidate{.path = m_path.substr(0, f.path_size),
                                       .name = std::move(name),
                                       .folder = true,
                                       .bytes = f.total,
                                       .modified = std::nullopt});
  }
  m_entries.resize(f.entries_begin);
  m_names.resize(f.names_mark);
  if (m_frames.empty()) return;
  m_path.resize(m_frames.back().path_size);
  m_frames.back().total += f.total;
  m_closed_below = std::min(m_closed_below, m_frames.size());
  // A folder that cannot be had back keeps what it counted so far; the rest
  // of it is skipped like an entry that vanished.
  if (m_frames.back().fd < 0 && !take_back_handle()) {
    m_frames.back().next_entry = m_entries.size();
  }
}

void target_walker::visit(std::size_t entry_index) {
  const listed_entry entry = m_entries[entry_index];
  frame& parent = m_frames.back();
  const std::uint64_t depth = parent.depth + 1;
  const bool within_depth = depth <= m_limits.max_depth;
  const std::string_view name(entry_name(entry), entry.name_size);
  const bool joined_by_slash = m_path.back() != '/';

  unsigned char type = entry.type;
  struct stat st {};
  // Only regular files carry length into a total; other non-folders matter
  // only where a rule may look at them.
  const bool needs_stat = type == DT_UNKNOWN || type == DT_REG || (within_depth && type != DT_DIR);
  if (needs_stat) {
    if (::fstatat(parent.fd, entry_name(entry), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
  }

  if (type != DT_DIR) {
    if (type == DT_REG) parent.total += static_cast<std::uint64_t>(st.st_size);
    // Nearly every file stays below the threshold: only a candidate's path
    // is joined.
    if (within_depth && reaches_file_threshold(st)) {
      std::string path;
      path.reserve(m_path.size() + 1 + name.size());
      path.append(m_path);
      if (joined_by_slash) path += '/';
      path.append(name);
      add_candidate_file(std::move(path), name, st);
    }
    return;
  }

  // The folder's path grows by its name while it is looked at.
  const std::size_t name_begin = m_path.size() + (joined_by_slash ? 1 : 0);
  if (joined_by_slash) m_path += '/';
  m_path.append(name);
  const auto restore_path = [&] { m_path.resize(parent.path_size); };

  // The program's own data folder is neither entered nor counted.
  std::size_t route = off_route;
  if (parent.route != off_route && name == m_excluded_route[parent.route]) {
    route = parent.route + 1;
    if (route == m_excluded_route.size()) return restore_path();
  }
  if (m_check_earlier) {
    if (auto known = m_earlier.total_of_key(component_key(m_path))) {
      parent.total += *known;
      return restore_path();
    }
  }
  make_room();
  const int fd = ::openat(parent.fd, entry_name(entry),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return restore_path();  // unreadable: adds nothing, as its own walk would
  enter_folder(fd, depth, within_depth, name_begin, route);
}

void target_walker::add_candidate_file(std::string path, std::optional<std::string_view> name,
                                       const struct stat& st) {
  m_candidates.push_back(
      walk_candidate{.path = std::move(path),
                     .name = name ? std::optional<std::string>(*name) : std::nullopt,
                     .folder = false,
                     .bytes = static_cast<std::uint64_t>(st.st_size),
                     .modified = modification_time(st)});
}

}  // namespace

std::vector<walk_candidate> walk_target(const std::string& root, const walk_limits& limits,
                                        const reported_folders& earlier,
                                        const std::vector<std::string>& excluded_route) {
  return target_walker(root, limits, earlier, excluded_route).run();
}

}  // namespace vantrel::detail
