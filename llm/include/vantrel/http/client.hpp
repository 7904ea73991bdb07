#pragma once

// A small blocking HTTP client. A client is made for one request and spent by
// it; nothing (connections, caches) outlives the response.
//
// The time-out is applied twice: once to the wait from sending until the
// status and headers arrive (connecting included), and once more to the
// reading of the body. TLS trusts only the root certificates compiled into the
// program, never the certificate store of the machine. Redirects are not
// followed, so a bearer token goes to the URL it was given for and nowhere
// else; no proxy is used. A request in clear text (anything but https) goes
// only to a loopback address, and only where the server's end of the
// connection belongs to root or to the user the program runs as: once the
// connection stands and before any byte of the request is sent, the kernel's
// table of TCP sockets is asked who runs it. Any user can listen on a loopback
// port before the server that was meant starts.
//
// A body is read up to `body_limit` bytes: a reply that goes on past it, as
// one from a server that never stops sending would, ends as a failed read.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/core/result.hpp"

namespace vantrel::http {

// Far beyond any answer the program asks for.
inline constexpr std::size_t body_limit = 4 * 1024 * 1024;

struct options {
  std::chrono::milliseconds timeout{30'000};
  // Sent as User-Agent when not empty; otherwise no User-Agent is sent.
  std::string user_agent;
  // Replaces the compiled-in root certificates (PEM). Only for tests that
  // need a loopback HTTPS server to be trusted.
  std::optional<std::string> trusted_roots_pem;
};

enum class method { get, post };

struct request {
  http::method method = method::get;
  std::string url;
  // Sent as "Authorization: Bearer <token>" when not empty. It never appears
  // in an error text.
  std::string bearer_token;
  // Sent with "Content-Type: application/json" when present.
  std::optional<std::string> json_body;
};

namespace detail {
struct transfer;
struct transfer_deleter {
  void operator()(transfer* t) const noexcept;
};
using transfer_ptr = std::unique_ptr<transfer, transfer_deleter>;
}  // namespace detail

// A reply whose status and headers have arrived; its body has not been read.
// Dropping it unread abandons the connection.
class response {
 public:
  long status() const { return m_status; }
  // Reads the rest of the body, waiting at most the time-out once more.
  // A response's body can be read once.
  result<std::string> read_body();

 private:
  friend class client;
  response(detail::transfer_ptr transfer, long status)
      : m_transfer(std::move(transfer)), m_status(status) {}

  detail::transfer_ptr m_transfer;
  long m_status;
};

class client {
 public:
  static result<client> create(options opts);

  // Sends the request and waits for the status and headers. Spends the client.
  result<response> send(const request& req) &&;

 private:
  explicit client(detail::transfer_ptr transfer, options opts)
      : m_transfer(std::move(transfer)), m_options(std::move(opts)) {}

  detail::transfer_ptr m_transfer;
  options m_options;
};

// True when `url`, read as the client reads it, is https, or plain http to a
// loopback host (localhost, 127.0.0.0/8, ::1): where a bearer token never
// crosses a network in clear text. Who runs a loopback server is judged only
// when the request is sent. Fails as `client::create` would when the client
// cannot read URLs at all.
result<bool> is_encrypted_or_loopback(std::string_view url);

// The standard reason phrase of a status code, if it has one.
std::optional<std::string_view> reason_phrase(long status);
// "503 Service Unavailable"; "599 <unknown status code>" for a code without
// a standard phrase.
std::string status_text(long status);

}  // namespace vantrel::http
