#pragma once

// A scripted HTTP server on the loopback address for tests: the n-th
// connection gets the n-th reply of the script, played chunk by chunk with
// pauses, so that a test can hold back the headers or the body. With `tls`,
// it speaks HTTPS with a fresh self-signed certificate for 127.0.0.1.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::loopback {

using namespace std::chrono_literals;

// Longer than any test runs; the server's end cuts it short.
inline constexpr std::chrono::milliseconds forever = std::chrono::hours(1);

struct chunk {
  std::chrono::milliseconds wait_before{0};
  std::string bytes;
};

struct reply {
  std::vector<chunk> chunks;
  // Sends the last chunk again and again until the client hangs up.
  bool endless = false;
};

// Status line, Content-Type, Content-Length and Connection: close, then the body.
reply json_reply(int status, std::string_view body);
// The same with an empty body and no Content-Type.
reply status_reply(int status);
// The head of `json_reply` with the whole body announced, then one byte of it,
// then silence.
reply stalled_body_reply(std::string_view body);
// A 200 head without a length, then JSON white space that never ends.
reply endless_reply();
// Accepts the request and never answers.
reply silent_reply();

struct recorded_request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  std::optional<std::string> header(std::string_view lower_name) const;
};

class server {
 public:
  enum class transport { plain, tls };
  // Where it listens: 127.0.0.1; ::1; or 127.0.0.1 through an IPv6 socket,
  // whose accepted sockets are IPv6 ones, as those of a server listening on
  // both families are.
  enum class family { v4, v6, dual };

  // A connection waits `accept_after` in the listening socket's queue before
  // the server accepts it.
  explicit server(std::vector<reply> script, transport kind = transport::plain,
                  family listen_on = family::v4,
                  std::chrono::milliseconds accept_after = std::chrono::milliseconds(0));
  ~server();
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>"; [::1] for v6.
  std::string base_url() const;
  // The requests read so far, in order.
  std::vector<recorded_request> requests() const;
  // The number of connections accepted so far.
  std::size_t connections() const;
  // The self-signed certificate of a TLS server, in PEM.
  std::string certificate_pem() const;

 private:
  struct state;
  std::unique_ptr<state> m_state;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
int unused_port();

}  // namespace vantrel::loopback
