/*
 * Runs a scripted HTTP or HTTPS server on a loopback socket in a background thread for tests. The
 * constructor binds a kernel-chosen port, optionally builds a self-signed certificate and TLS
 * context, then starts a worker running `state::run`. The worker accepts a connection, numbers it,
 * reads one request into the shared log and plays the reply at that index chunk by chunk. The
 * destructor writes to a pipe that is polled beside every wait, so pending accepts, reads and
 * pauses end and the thread can be joined. The request log and connection count are shared with
 * test threads under one mutex.
 */
#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vantrel::loopback {

namespace {

using clock = std::chrono::steady_clock;

// How long the server waits for a client that has gone quiet in a request.
constexpr int read_patience_ms = 5000;

// Each connection carries one request and one reply, so every head says Connection: close; e.g.
// head(404, "", 0) yields "HTTP/1.1 404 Scripted\r\nContent-Length: 0\r\nConnection:
// close\r\n\r\n". `extra_headers` must already end in CRLF.
std::string head(int status, std::string_view extra_headers, std::size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n" + std::string(extra_headers)
         + "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

std::string lower(std::string text) {
  // Converting to unsigned char first keeps std::tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Closes the descriptor at scope end, so each `continue` in the accept loop releases the accepted
// socket.
struct fd_guard {
  int fd = -1;
  explicit fd_guard(int f) : fd(f) {}
  fd_guard(const fd_guard&) = delete;
  fd_guard& operator=(const fd_guard&) = delete;
  ~fd_guard() {
    if (fd >= 0) close(fd);
  }
};

struct ssl_ctx_free {
  void operator()(SSL_CTX* ctx) const noexcept { SSL_CTX_free(ctx); }
};
struct ssl_free {
  void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};
struct pkey_free {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct x509_free {
  void operator()(X509* cert) const noexcept { X509_free(cert); }
};
struct bio_free {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};

// The certificate is passed as both issuer and subject, as a self-signed one needs for the "hash"
// key identifier. X509_add_ext stores a copy, so the built extension is freed here.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("cannot build a certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1, valid from an hour ago for a day.
std::pair<std::unique_ptr<X509, x509_free>, std::unique_ptr<EVP_PKEY, pkey_free>> self_signed() {
  std::unique_ptr<EVP_PKEY, pkey_free> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, x509_free> cert(X509_new());
  if (!key || !cert) throw std::runtime_error("cannot make a key or certificate");
  // Version value 2 means X.509 v3, which the extensions below require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Backdated by an hour, so a client whose clock runs slightly behind still finds it valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string common_name = "127.0.0.1";
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_subject_key_identifier, "hash");
  add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign the certificate");
  }
  return {std::move(cert), std::move(key)};
}

}  // namespace

// One chunk at time zero carries head and body together.
reply json_reply(int status, std::string_view body) {
  return {
      {{0ms, head(status, "Content-Type: application/json\r\n", body.size()) + std::string(body)}}};
}

reply status_reply(int status) {
  return {{{0ms, head(status, "", 0)}}};
}

// Sends the head and the first body byte at once, and the rest only after `forever`, which the
// destructor cuts short. For body "{}" the client gets the head and "{" and then nothing.
reply stalled_body_reply(std::string_view body) {
  return {{{0ms, head(200, "Content-Type: application/json\r\n", body.size())
                     + std::string(body.substr(0, 1))},
           {forever, std::string(body.substr(1))}}};
}

// There is no Content-Length and `endless` is set, so serve repeats the 64 KiB blank chunk until a
// write fails or the server stops.
reply endless_reply() {
  return {{{0ms,
            "HTTP/1.1 200 Scripted\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"},
           {0ms, std::string(64 * 1024, ' ')}},
          true};
}

// A single empty chunk behind a `forever` pause: the request is read and recorded, but nothing is
// sent.
reply silent_reply() {
  return {{{forever, ""}}};
}

// Linear scan where the first match wins for a repeated header. Names compare exactly, so the
// caller must pass lower case.
std::optional<std::string> recorded_request::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return value;
  }
  return std::nullopt;
}

// Shared by the worker and the public methods. The fields above the mutex are set by the
// constructor before the thread starts and are only read afterwards.
struct server::state {
  std::vector<reply> script;
  transport kind = transport::plain;
  family listen_on = family::v4;
  std::chrono::milliseconds accept_after{0};
  int listen_fd = -1;
  // The destructor writes one byte and nothing reads it, so once stopped, every later wait sees
  // the pipe readable and reports the stop.
  int stop_pipe[2] = {-1, -1};
  int port = 0;
  std::unique_ptr<SSL_CTX, ssl_ctx_free> tls;
  std::string certificate;
  std::thread worker;

  mutable std::mutex mutex;
  std::vector<recorded_request> requests;
  // Also the script index: it counts every accepted connection, even one whose handshake or
  // request then fails.
  std::size_t connections = 0;

  // One accepted connection, plain or TLS.
  struct connection {
    int fd;
    SSL* ssl;
  };

  // Waits until `fd` is readable or `ms` pass; false when the server stops.
  // A signal does not stop it: the process's set-user-id calls reach every
  // thread by one.
  bool wait(int fd, int ms) const {
    // With `fd` at -1 only the pipe is polled, which turns this into a stoppable sleep.
    pollfd fds[2] = {{stop_pipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
    const int count = fd >= 0 ? 2 : 1;
    int ready = 0;
    do {
      ready = poll(fds, static_cast<nfds_t>(count), ms);
    } while (ready < 0 && errno == EINTR);
    // True on readiness or on timeout; false on a stop request or a poll error other than EINTR.
    return ready >= 0 && (fds[0].revents & POLLIN) == 0;
  }

  // Sleeps `duration` unless the server stops first; false when it stops.
  bool pause(std::chrono::milliseconds duration) const {
    const auto until = clock::now() + duration;
    while (clock::now() < until) {
      // Rounding up keeps a sub-millisecond remainder from becoming a zero timeout that spins.
      // Steps are capped at 1000 ms: 2500 ms waits 1000, 1000, then 500. A zero duration returns
      // true at once.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock::now());
      if (!wait(-1,
                static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1000)))) {
        return false;
      }
    }
    return true;
  }

  long receive(const connection& c, char* buffer, std::size_t size) const {
    // Bytes OpenSSL has already decrypted do not show on the socket, so polling while some are
    // pending could stall; it waits only when none are.
    if (c.ssl == nullptr || SSL_pending(c.ssl) == 0) {
      if (!wait(c.fd, read_patience_ms)) return -1;
    }
    if (c.ssl != nullptr) return SSL_read(c.ssl, buffer, static_cast<int>(size));
    return recv(c.fd, buffer, size, 0);
  }

  // Loops over partial writes. MSG_NOSIGNAL and the ignored SIGPIPE turn a closed peer into a
  // non-positive return, which ends the reply.
  bool transmit(const connection& c, std::string_view bytes) const {
    while (!bytes.empty()) {
      const long sent = c.ssl != nullptr
                            ? SSL_write(c.ssl, bytes.data(), static_cast<int>(bytes.size()))
                            : send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Reads until the blank line that ends the headers, parses them, then reads Content-Length body
  // bytes. Returns none if the peer closes or a read fails first.
  std::optional<recorded_request> read_request(const connection& c) const {
    std::string data;
    char buffer[4096];
    std::size_t end = std::string::npos;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      const long got = receive(c, buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    recorded_request request;
    // `rest` ends just after the last header's CRLF, so next_line always finds a terminator. For
    // "GET / HTTP/1.1\r\nHost: x\r\n\r\n", end is 23 and rest spans 25 bytes.
    std::string_view rest(data.data(), end + 2);
    auto next_line = [&] {
      const std::size_t eol = rest.find("\r\n");
      std::string_view line = rest.substr(0, eol);
      rest.remove_prefix(eol + 2);
      return line;
    };
    const std::string_view request_line = next_line();
    const std::size_t first_blank = request_line.find(' ');
    const std::size_t second_blank = request_line.find(' ', first_blank + 1);
    request.method = std::string(request_line.substr(0, first_blank));
    // The text between the first two blanks, e.g. "/v1/chat" from "POST /v1/chat HTTP/1.1".
    request.target =
        std::string(request_line.substr(first_blank + 1, second_blank - first_blank - 1));
    while (!rest.empty()) {
      const std::string_view line = next_line();
      const std::size_t colon = line.find(':');
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      // Leading blanks of the value are stripped and trailing ones kept. The name is lower-cased
      // so header() can match it.
      request.headers.emplace_back(lower(std::string(line.substr(0, colon))), std::string(value));
    }
    // A missing header means an empty body; std::stoul throws on a value that is not a number.
    const std::size_t length = std::stoul(request.header("content-length").value_or("0"));
    // Bytes read past the blank line already belong to the body; the loop below only tops it up to
    // at least `length`.
    request.body = data.substr(end + 4);
    while (request.body.size() < length) {
      const long got = receive(c, buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      request.body.append(buffer, static_cast<std::size_t>(got));
    }
    return request;
  }

  // The request is logged before any reply is played. An index beyond the script gets its request
  // logged and the connection closed with no reply.
  void serve(const connection& c, std::size_t index) {
    auto request = read_request(c);
    if (!request) return;
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(*request));
    }
    if (index >= script.size()) return;
    const reply& played = script[index];
    for (const chunk& each : played.chunks) {
      if (!pause(each.wait_before)) return;
      if (!transmit(c, each.bytes)) return;
    }
    // wait(-1, 0) polls the stop pipe without blocking, so repetition ends on a stop or on a
    // failed write.
    while (played.endless && !played.chunks.empty() && wait(-1, 0)) {
      if (!transmit(c, played.chunks.back().bytes)) return;
    }
  }

  // Serves connections one at a time: the next is not accepted until the current reply ends. The
  // `accept_after` pause comes after the listening socket reports ready, so the connection waits
  // in the backlog.
  void run() {
    for (;;) {
      if (!wait(listen_fd, -1) || !pause(accept_after)) return;
      const int accepted = accept(listen_fd, nullptr, nullptr);
      if (accepted < 0) continue;
      fd_guard guard(accepted);
      std::size_t index = 0;
      {
        std::lock_guard lock(mutex);
        index = connections++;
      }
      if (!tls) {
        serve({accepted, nullptr}, index);
        continue;
      }
      std::unique_ptr<SSL, ssl_free> ssl(SSL_new(tls.get()));
      // Bounds blocking reads during the handshake, which no poll precedes.
      timeval patience{read_patience_ms / 1000, 0};
      setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
      SSL_set_fd(ssl.get(), accepted);
      // A client that refuses the certificate ends the handshake here.
      if (SSL_accept(ssl.get()) == 1) {
        serve({accepted, ssl.get()}, index);
        SSL_shutdown(ssl.get());
      }
      // Empties this thread's OpenSSL error queue so one connection's failure does not carry into
      // the next.
      ERR_clear_error();
    }
  }
};

server::server(std::vector<reply> script, transport kind, family listen_on,
               std::chrono::milliseconds accept_after)
    : m_state(std::make_unique<state>()) {
  // A client that hangs up mid-reply must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  state& s = *m_state;
  s.script = std::move(script);
  s.kind = kind;
  s.listen_on = listen_on;
  s.accept_after = accept_after;
  // Created before anything that can wait on it and before the thread starts.
  if (pipe(s.stop_pipe) != 0) throw std::runtime_error("pipe");
  // The zeroed storage leaves port 0, so the kernel picks a free port, which getsockname reads
  // back below.
  sockaddr_storage address{};
  socklen_t length = 0;
  if (listen_on == family::v4) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    if (listen_on == family::dual) {
      // 127.0.0.1 in its IPv4-mapped form: the accepted sockets are IPv6
      // ones, as a server's listening on both families are, and the port is
      // still open to this machine alone.
      inet_pton(AF_INET6, "::ffff:127.0.0.1", &v6.sin6_addr);
    }
    length = sizeof v6;
  }
  s.listen_fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Dual mode turns IPV6_V6ONLY off, so the IPv4-mapped address can be bound.
  const int v6_only = 0;
  if (s.listen_fd < 0
      || (listen_on == family::dual
          && setsockopt(s.listen_fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof v6_only) != 0)
      || bind(s.listen_fd, reinterpret_cast<sockaddr*>(&address), length) != 0
      || listen(s.listen_fd, 16) != 0
      || getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on the loopback address");
  }
  s.port = ntohs(listen_on == family::v4 ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                         : reinterpret_cast<sockaddr_in6&>(address).sin6_port);

  if (kind == transport::tls) {
    auto [cert, key] = self_signed();
    s.tls.reset(SSL_CTX_new(TLS_server_method()));
    // The context holds its own references to the certificate and key, so the local owners may
    // free theirs at scope end.
    if (!s.tls || SSL_CTX_use_certificate(s.tls.get(), cert.get()) != 1
        || SSL_CTX_use_PrivateKey(s.tls.get(), key.get()) != 1) {
      throw std::runtime_error("cannot set up TLS");
    }
    std::unique_ptr<BIO, bio_free> pem(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(pem.get(), cert.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(pem.get(), &data);
    // BIO_get_mem_data points into the BIO's memory, so the text is copied before the BIO is
    // freed.
    s.certificate.assign(data, static_cast<std::size_t>(size));
  }
  // Captures the state by reference; the destructor joins the thread before that state is
  // destroyed.
  s.worker = std::thread([&s] { s.run(); });
}

server::~server() {
  state& s = *m_state;
  const char stop = 's';
  // Without the stop byte the join below would never return, so failing to write it aborts the
  // process.
  if (write(s.stop_pipe[1], &stop, 1) != 1) std::abort();
  s.worker.join();
  // The descriptors are closed only after the worker has stopped polling them.
  close(s.listen_fd);
  close(s.stop_pipe[0]);
  close(s.stop_pipe[1]);
}

std::string server::base_url() const {
  // Dual mode listens on the IPv4-mapped address, so clients reach it through 127.0.0.1.
  const char* host = m_state->listen_on == family::v6 ? "[::1]" : "127.0.0.1";
  return std::string(m_state->kind == transport::tls ? "https" : "http") + "://" + host + ":"
         + std::to_string(m_state->port);
}

std::vector<recorded_request> server::requests() const {
  std::lock_guard lock(m_state->mutex);
  // Returns a copy taken under the lock, so callers never see a vector the worker is appending to.
  return m_state->requests;
}

std::size_t server::connections() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->connections;
}

std::string server::certificate_pem() const {
  return m_state->certificate;
}

// Binds port 0, reads the kernel's choice, and closes the probe on return; nothing reserves the
// port afterwards.
int unused_port() {
  fd_guard probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(probe.fd, reinterpret_cast<sockaddr*>(&address), length) != 0
      || getsockname(probe.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot find a free port");
  }
  return ntohs(address.sin_port);
}

}  // namespace vantrel::loopback
