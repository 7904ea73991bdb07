#include "peer_owner.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

namespace vantrel::http::detail {

namespace {

// This thread's network namespace, which is the one its connections live in.
constexpr std::array tables = {"/proc/thread-self/net/tcp", "/proc/thread-self/net/tcp6"};

// A socket in TIME_WAIT has no owner left; the table shows user 0 for it.
constexpr unsigned time_wait = 0x06;

template <typename Number>
bool parse_number(std::string_view text, Number& value, int base) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" (tcp) or 32 hex digits, a colon and the port (tcp6). The
// kernel writes each 32-bit word of the address as it lies in memory, read as
// a number of this machine's byte order, so the word goes back unchanged.
std::optional<socket_end> parse_table_end(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view address = text.substr(0, colon);
  socket_end end;
  if (!parse_number(text.substr(colon + 1), end.port, 16)) return std::nullopt;
  if (address.size() == 8) {
    std::uint32_t word = 0;
    if (!parse_number(address, word, 16)) return std::nullopt;
    end.address.s6_addr[10] = 0xff;
    end.address.s6_addr[11] = 0xff;
    std::memcpy(&end.address.s6_addr[12], &word, sizeof word);
    return end;
  }
  if (address.size() != 32) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint32_t word = 0;
    if (!parse_number(address.substr(i * 8, 8), word, 16)) return std::nullopt;
    std::memcpy(&end.address.s6_addr[i * 4], &word, sizeof word);
  }
  return end;
}

bool same(const socket_end& a, const socket_end& b) {
  return a.port == b.port && std::memcmp(&a.address, &b.address, sizeof a.address) == 0;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t at = line.find_first_not_of(' '); at != std::string_view::npos;) {
    const std::size_t stop = line.find(' ', at);
    out.push_back(line.substr(at, stop - at));
    at = line.find_first_not_of(' ', stop);
  }
  return out;
}

// The table's lines after its heading: "sl local remote st queues timer
// retransmits uid timeout inode ...". A connection that no process has
// accepted yet has no socket of its own, and so no inode.
std::optional<server_end_owner> find_owner(std::string_view table, const socket_end& server,
                                           const socket_end& client) {
  std::size_t at = table.find('\n');
  while (at != std::string_view::npos && at + 1 < table.size()) {
    const std::size_t stop = table.find('\n', at + 1);
    const auto line = fields(table.substr(at + 1, stop - at - 1));
    at = stop;
    if (line.size() < 10) continue;
    const auto local = parse_table_end(line[1]);
    const auto remote = parse_table_end(line[2]);
    unsigned state = 0;
    server_end_owner owner;
    unsigned long inode = 0;
    if (!local || !remote || !same(*local, server) || !same(*remote, client)) continue;
    if (!parse_number(line[3], state, 16) || state == time_wait) continue;
    if (parse_number(line[7], owner.user, 10) && parse_number(line[9], inode, 10)) {
      owner.accepted = inode != 0;
      return owner;
    }
  }
  return std::nullopt;
}

result<std::string> read_table(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot read ") + path + ": " + std::strerror(errno));
  std::string text;
  char buffer[16384];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  const int read_error = errno;
  ::close(fd);
  if (got < 0) return fail(std::string("cannot read ") + path + ": " + std::strerror(read_error));
  return text;
}

}  // namespace

result<socket_end> socket_end::parse(std::string_view numeric_address, int port) {
  socket_end end;
  const std::string address(numeric_address);
  in_addr v4{};
  if (port < 0 || port > 0xffff) return fail("port " + std::to_string(port) + " is out of range");
  end.port = static_cast<std::uint16_t>(port);
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    end.address.s6_addr[10] = 0xff;
    end.address.s6_addr[11] = 0xff;
    std::memcpy(&end.address.s6_addr[12], &v4.s_addr, sizeof v4.s_addr);
    return end;
  }
  if (::inet_pton(AF_INET6, address.c_str(), &end.address) == 1) return end;
  return fail("\"" + address + "\" is not a numeric address");
}

bool socket_end::is_loopback() const {
  if (IN6_IS_ADDR_V4MAPPED(&address)) return address.s6_addr[12] == 127;
  return IN6_IS_ADDR_LOOPBACK(&address);
}

std::string socket_end::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  const bool v4 = IN6_IS_ADDR_V4MAPPED(&address);
  if (v4) {
    ::inet_ntop(AF_INET, &address.s6_addr[12], buffer, sizeof buffer);
  } else {
    ::inet_ntop(AF_INET6, &address, buffer, sizeof buffer);
  }
  const std::string host = v4 ? std::string(buffer) : "[" + std::string(buffer) + "]";
  return host + ":" + std::to_string(port);
}

result<server_end_owner> server_owner(const socket_end& server, const socket_end& client) {
  for (const char* path : tables) {
    auto table = read_table(path);
    if (!table) return tl::make_unexpected(std::move(table).error());
    if (auto owner = find_owner(*table, server, client)) return *owner;
  }
  return fail("no socket of this machine is the server's end of the connection to "
              + server.text());
}

}  // namespace vantrel::http::detail
