/*
 * Tests the HTTP client on its own against plain and TLS loopback servers. It covers the headers
 * the client sends, separate time-outs for the response head and body, the body size limit,
 * loading libcurl at run time, and the rule that allows only https or loopback http. It also
 * covers status reason phrases and trusting only carried or given roots. The local send helper
 * creates a client from options, sends one request, and turns a creation failure into the same
 * result type. server_of_user forks a child that runs a loopback server under another user id and
 * reports what it received through a pipe. This lets the root-only test check which users' servers
 * receive a clear-text request.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/curl_library.hpp"
#include "loopback_server.hpp"
#include "vantrel/http/client.hpp"

namespace vantrel::http::detail {
// Declared here so the last test can read the bytes and size of the root bundle the client
// carries.
extern const unsigned char embedded_roots[];
extern const std::size_t embedded_roots_size;
}  // namespace vantrel::http::detail

namespace vantrel::http {
namespace {

using namespace std::chrono_literals;
using loopback::reply;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using clock = std::chrono::steady_clock;

result<response> send(const request& req, options opts = {}) {
  // Creating the client can fail before any request is made; that error is passed through
  // unchanged, so callers test a single result.
  auto made = client::create(std::move(opts));
  if (!made) return tl::make_unexpected(made.error());
  return std::move(*made).send(req);
}

// Checks that a JSON POST carries the bearer token and content type and nothing else the client
// adds itself: no User-Agent and no Expect header.
TEST(HttpClient, PostsJsonWithBearerAuthorizationAndNothingElseOfItsOwn) {
  loopback::server server({loopback::json_reply(200, R"({"ok":true})")});
  auto sent = send({.method = method::post,
                    .url = server.base_url() + "/v1/chat",
                    .bearer_token = "sk-test",
                    .json_body = R"({"a":1})"});
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->status(), 200);
  auto body = sent->read_body();
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(*body, R"({"ok":true})");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/chat");
  EXPECT_EQ(r.body, R"({"a":1})");
  EXPECT_EQ(r.header("authorization"), "Bearer sk-test");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("user-agent"), std::nullopt);
  EXPECT_EQ(r.header("expect"), std::nullopt);
}

// Without a method or body the request is a GET. The user agent comes only from the options, and
// with no token or json_body there is no Authorization or Content-Type. A 404 still counts as a
// sent request.
TEST(HttpClient, GetsWithItsUserAgentAndNoBody) {
  loopback::server server({loopback::status_reply(404)});
  auto sent = send({.url = server.base_url() + "/latest"}, {.user_agent = "Vantrel/1.0.1"});
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->status(), 404);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("user-agent"), "Vantrel/1.0.1");
  EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
  EXPECT_EQ(requests[0].header("content-type"), std::nullopt);
  EXPECT_EQ(requests[0].body, "");
}

// A failed connection is reported as "error sending request for url (<url>): " followed by the
// cause, and the bearer token never appears in it.
TEST(HttpClient, NamesTheUrlWhenItCannotConnect) {
  const std::string url = "http://127.0.0.1:" + std::to_string(loopback::unused_port()) + "/x";
  auto sent = send({.url = url, .bearer_token = "sk-secret-token"});
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().message, HasSubstr("error sending request for url (" + url + "): "));
  EXPECT_THAT(sent.error().message, Not(HasSubstr("sk-secret-token")));
}

// A loopback server of another user: a child process takes that user's
// rights before it listens, and tells at the end what it was sent. With
// `handed_over`, root makes the listening socket first and the user's
// process accepts, a moment after each connection comes, as a service that
// socket activation starts does.
class server_of_user {
 public:
  server_of_user(uid_t user, loopback::server::family listen_on, bool handed_over = false) {
    // to_child is used only by the parent closing it, which tells the child to finish. from_child
    // carries first the base URL line and, at the end, the report. If a pipe cannot be made,
    // m_child stays -1 and base_url stays empty.
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    // Everything inside the branch runs in the child, which always leaves through _exit: 0 on
    // success, 2 if switching user fails, 3 if the report cannot be written.
    m_child = ::fork();
    if (m_child == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      std::optional<loopback::server> server;
      auto listen = [&] {
        // The last argument is the delay before accepting: 300 ms when handed over, so each
        // connection waits on root's socket for a moment before the user's process takes it.
        server.emplace(std::vector{loopback::json_reply(200, "{}")},
                       loopback::server::transport::plain, listen_on, handed_over ? 300ms : 0ms);
      };
      // The order of listen and the user switch decides who owns the listening socket: root when
      // handed_over, otherwise the target user.
      if (handed_over) listen();
      // Supplementary groups are dropped first, then the group id, and the user id last, because
      // once the user id is no longer root the others can no longer be changed.
      if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
      if (!handed_over) listen();
      std::string report;
      {
        // The parent reads this line up to the newline as the base URL. Nothing else is written
        // until the parent has closed its end.
        write_all(from_child[1], server->base_url() + "\n");
        // Until the parent closes its end.
        char byte = 0;
        while (::read(to_child[0], &byte, 1) > 0) {
        }
        // Requests are listed only after the parent is done, so every request the client sent has
        // already been read.
        for (const auto& r : server->requests()) {
          report += r.method + " " + r.target + " " + r.header("authorization").value_or("") + "\n";
        }
        // The server is destroyed explicitly because _exit runs no destructors.
        server.reset();
      }
      ::_exit(write_all(from_child[1], report) ? 0 : 3);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    m_to_child = to_child[1];
    m_from_child = from_child[0];
    // Reading one byte at a time stops exactly at the newline, leaving the later report in the
    // pipe. A child that dies before writing leaves base_url empty, and the test's StartsWith
    // check catches that.
    for (char c = 0; ::read(m_from_child, &c, 1) == 1 && c != '\n';) m_base_url += c;
  }
  // The destructor also reaps the child when an ASSERT ends a test before stop is called.
  ~server_of_user() { stop(); }
  server_of_user(const server_of_user&) = delete;
  server_of_user& operator=(const server_of_user&) = delete;

  const std::string& base_url() const { return m_base_url; }

  // Ends the server; one line for each request it read: method, target and
  // Authorization header.
  std::string stop() {
    // After one stop, m_child is -1, so the destructor's second call returns at once and does not
    // close the descriptors again.
    if (m_child <= 0) return "(no server)";
    ::close(m_to_child);
    std::string report;
    char buffer[4096];
    // Reads until end of file, which comes when the child has written its report and exited.
    for (ssize_t n; (n = ::read(m_from_child, buffer, sizeof buffer)) > 0;) {
      report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(m_from_child);
    int status = 0;
    ::waitpid(m_child, &status, 0);
    m_child = -1;
    // Exit statuses 2 and 3 from the child, or death by a signal, all land here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(the server failed)";
    return report;
  }

 private:
  // Loops because write may accept fewer bytes than asked. A zero or negative return counts as
  // failure.
  static bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd, text.data(), text.size());
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  pid_t m_child = -1;
  int m_to_child = -1;
  int m_from_child = -1;
  std::string m_base_url;
};

// Any user can listen on a loopback port before the server that was meant
// starts. A request in clear text goes only to a server of root or of the
// user whose rights the program has, and no byte of it to another's.
TEST(HttpClient, SendsInClearTextOnlyToAServerOfRootOrOfItsOwnUser) {
  // Running servers as other users and switching the effective user both require root.
  if (::geteuid() != 0) GTEST_SKIP() << "running servers as other users takes root";
  using family = loopback::server::family;
  struct Case {
    const char* what;
    family listen_on;
    uid_t server_user;
    uid_t client_user;
    bool sent;
    bool handed_over = false;
  };
  // sent is true exactly when the server's user is root or the client's effective user. Neither
  // the address family nor a handed-over socket changes this. dual means IPv4 reaching an IPv6
  // socket.
  const Case cases[] = {
      {"root's server, IPv4", family::v4, 0, 0, true},
      {"root's server, IPv6", family::v6, 0, 0, true},
      {"root's server, IPv4 through an IPv6 socket", family::dual, 0, 0, true},
      {"another user's server, IPv4", family::v4, 4242, 0, false},
      {"another user's server, IPv6", family::v6, 4242, 0, false},
      {"another user's server, IPv4 through an IPv6 socket", family::dual, 4242, 0, false},
      {"a user's own server", family::v4, 4242, 4242, true},
      {"root's server, for a user", family::v6, 0, 4242, true},
      {"a third user's server, for a user", family::dual, 4243, 4242, false},
      // The table names root until the service accepts the connection.
      {"another user's server on root's socket", family::v4, 4242, 0, false, true},
      {"a user's own server on root's socket", family::v6, 4242, 4242, true, true},
  };
  const std::string key = "sk-" + std::string(48, 'K');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_of_user server(c.server_user, c.listen_on, c.handed_over);
    ASSERT_THAT(server.base_url(), StartsWith("http://"));
    const std::string url = server.base_url() + "/v1/chat/completions";
    // Only the effective user changes, as a program that was given another
    // user's rights has.
    ASSERT_EQ(::seteuid(c.client_user), 0);
    auto sent = send({.method = method::post, .url = url, .bearer_token = key, .json_body = "{}"});
    // Back to root before stop and the next case, so the child can be reaped and the next server
    // forked with full rights.
    ASSERT_EQ(::seteuid(0), 0);
    // A refused case must leave an empty report, which means not one request reached the other
    // user's server.
    const std::string received = server.stop();
    if (c.sent) {
      ASSERT_TRUE(sent) << sent.error().message;
      EXPECT_EQ(received, "POST /v1/chat/completions Bearer " + key + "\n");
      continue;
    }
    ASSERT_FALSE(sent);
    // at is host and port taken from the base URL, as the message quotes them.
    const std::string at = server.base_url().substr(std::string_view("http://").size());
    // The message names the URL, the server's owner and the client's effective user, and gives the
    // clear-text rule.
    EXPECT_EQ(sent.error().message,
              "error sending request for url (" + url + "): the server at " + at
                  + " is run by user " + std::to_string(c.server_user)
                  + ", and a request in clear text goes only to a server of root or of the "
                    "user running the program (user "
                  + std::to_string(c.client_user) + ")");
    EXPECT_EQ(received, "");
  }
}

// The time-out bounds the wait for the head and, once more, the body.
TEST(HttpClient, BoundsTheWaitForTheHeadAndForTheBodySeparately) {
  // 400 ms is short enough for a quick test, yet long enough that 250 ms waits fit inside it.
  const auto timeout = 400ms;
  const std::string body = R"({"tag_name":"v1"})";
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size())
                           + "\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* what;
    reply script;
    bool head_arrives;
    bool body_arrives;
  };
  // In the third case head and body each arrive after 250 ms, 500 ms in total against a 400 ms
  // time-out. It passes only because each wait has its own 400 ms.
  const Case cases[] = {
      {"nothing ever comes", loopback::silent_reply(), false, false},
      {"the body stalls after the head", loopback::stalled_body_reply(body), true, false},
      {"head and body each take most of the time-out", reply{{{250ms, head}, {250ms, body}}}, true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loopback::server server({c.script});
    const auto started = clock::now();
    auto sent = send({.url = server.base_url() + "/slow"}, {.timeout = timeout});
    // send returns once the head is in, so its success depends only on whether the head arrives.
    ASSERT_EQ(bool(sent), c.head_arrives);
    if (!sent) {
      EXPECT_THAT(sent.error().message, HasSubstr("error sending request for url ("));
      EXPECT_THAT(sent.error().message, HasSubstr("timed out"));
      // The failure must take at least the time-out, and less than one second beyond it.
      EXPECT_GE(clock::now() - started, timeout);
      EXPECT_LT(clock::now() - started, timeout + 1s);
      continue;
    }
    const auto body_started = clock::now();
    auto read = sent->read_body();
    ASSERT_EQ(bool(read), c.body_arrives);
    if (read) {
      EXPECT_EQ(*read, body);
    } else {
      // The message gives the time-out in milliseconds, 400 here.
      EXPECT_EQ(read.error().message,
                "error reading response body: operation timed out after 400 ms");
      EXPECT_GE(clock::now() - body_started, timeout);
      EXPECT_LT(clock::now() - body_started, timeout + 1s);
    }
  }
}

// A server that never stops sending must not make the client grow without
// bound: the read ends as a failure once the body passes its limit.
TEST(HttpClient, EndsAnEndlessBodyAsAFailedRead) {
  loopback::server server({loopback::endless_reply()});
  // The 2 s time-out should not be what ends this: a body that keeps coming must fail on
  // body_limit first.
  auto sent = send({.url = server.base_url() + "/endless"}, {.timeout = 2s});
  ASSERT_TRUE(sent) << sent.error().message;
  auto body = sent->read_body();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message, "error reading response body: it is longer than "
                                      + std::to_string(body_limit) + " bytes");
}

// libcurl is loaded on the first request; a library that is missing, or
// that lacks a function the client calls, is named in the error.
TEST(HttpClientLibrary, NamesAMissingLibraryOrFunction) {
  // A library file that does not exist fails with its name in the error.
  const auto absent = detail::load_curl_library("libvantrel-absent.so.4");
  ASSERT_FALSE(absent);
  EXPECT_THAT(absent.error().message, HasSubstr("libvantrel-absent.so.4"));
  // libc loads but lacks the curl functions, so the error names a missing symbol.
  const auto other = detail::load_curl_library("libc.so.6");
  ASSERT_FALSE(other);
  EXPECT_THAT(other.error().message, HasSubstr("undefined symbol: curl_global_init"));
}

TEST(HttpUrl, IsEncryptedOrStaysOnThisMachine) {
  struct Case {
    const char* url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://models.example/v1", true},
      {"HTTPS://models.example/v1", true},
      {"http://localhost:8080/v1", true},
      {"http://LocalHost/v1", true},
      {"http://127.0.0.1:11434/v1", true},
      {"http://127.255.0.9/v1", true},
      {"http://127.1/v1", true},
      {"http://[::1]:8080/v1", true},
      {"http://models.example/v1", false},
      {"http://0.0.0.0:8080/v1", false},
      {"http://128.0.0.1/v1", false},
      {"http://localhost.models.example/v1", false},
      {"http://127.0.0.1.models.example/v1", false},
      {"http://127.0.0.1@models.example/v1", false},
      {"http://[::2]/v1", false},
      {"ftp://127.0.0.1/v1", false},
      {"127.0.0.1:8080/v1", false},
      {"models.example/v1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto accepted = is_encrypted_or_loopback(c.url);
    // The check itself returns a result; every URL here, the empty one included, must be judged
    // rather than fail.
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(*accepted, c.accepted);
  }
}

// 299 lies in the success range yet has no standard phrase, so it gets the same text as 599.
TEST(HttpStatus, GivesTheStandardReasonPhraseOrSaysItHasNone) {
  struct Case {
    long status;
    std::string_view expected;
  };
  const Case cases[] = {{200, "200 OK"},
                        {401, "401 Unauthorized"},
                        {403, "403 Forbidden"},
                        {404, "404 Not Found"},
                        {500, "500 Internal Server Error"},
                        {503, "503 Service Unavailable"},
                        {599, "599 <unknown status code>"},
                        {299, "299 <unknown status code>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(status_text(c.status), c.expected);
  }
}

// Sets an environment variable for one scope. On destruction it restores the earlier value, or
// removes the variable if it had none.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // The old value is copied, because the pointer from getenv may no longer be valid after
    // setenv.
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is stored, so the name passed in must outlive the object; the tests pass
  // string literals.
  const char* m_name;
  std::optional<std::string> m_old;
};

// The first reply covers the refused attempt and the second the trusted one.
TEST(HttpClientTls, TrustsOnlyTheRootsItCarries) {
  loopback::server server({loopback::json_reply(200, "{}"), loopback::json_reply(200, "{}")},
                          loopback::server::transport::tls);
  const std::string url = server.base_url() + "/secure";

  // The machine's store, even where OpenSSL's variables point, has no say.
  const auto folder =
      std::filesystem::temp_directory_path() / ("vantrel-http-roots-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "loopback.pem") << server.certificate_pem();
  // Both OpenSSL variables point at a store that does trust the server's certificate, yet the send
  // below is refused. So neither variable affects which roots the client trusts.
  ScopedEnv file("SSL_CERT_FILE", (folder / "loopback.pem").string());
  ScopedEnv dir("SSL_CERT_DIR", folder.string());
  auto refused = send({.url = url});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr("error sending request for url (" + url + "): "));
  EXPECT_THAT(refused.error().message, HasSubstr("certificate"));
  // The folder is removed before the second send, which takes its root from the options instead.
  std::filesystem::remove_all(folder);

  // Giving the same certificate as trusted_roots_pem makes the send succeed. This shows the
  // earlier refusal came from the roots the client uses, not from the server.
  auto trusted = send({.url = url}, {.trusted_roots_pem = server.certificate_pem()});
  ASSERT_TRUE(trusted) << trusted.error().message;
  EXPECT_EQ(trusted->status(), 200);
  EXPECT_EQ(trusted->read_body(), "{}");
}

// The embedded bundle must be PEM and hold more than 100 certificates, far more than a stub or
// empty bundle would.
TEST(HttpClientTls, CarriesTheRootsOfTheBuildMachine) {
  const std::string_view roots(reinterpret_cast<const char*>(detail::embedded_roots),
                               detail::embedded_roots_size);
  EXPECT_TRUE(roots.starts_with("-----BEGIN CERTIFICATE-----"));
  std::size_t count = 0;
  // Each search starts one byte past the last match, so every certificate header is counted once.
  for (auto at = roots.find("BEGIN CERTIFICATE"); at != std::string_view::npos;
       at = roots.find("BEGIN CERTIFICATE", at + 1)) {
    ++count;
  }
  EXPECT_GT(count, 100u);
}

}  // namespace
}  // namespace vantrel::http
