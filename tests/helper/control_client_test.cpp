#include "helper/control_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include "helper/tls_server.h"

namespace vesko {
namespace {

using Kind = ControlCallError::Kind;
using std::chrono::milliseconds;

const ControlDeadlines patient{.connect = milliseconds(30000), .answer = milliseconds(30000)};

class ControlClientTest : public testing::Test {
 protected:
  ControlClientTest() { signal(SIGPIPE, SIG_IGN); }

  ControlClient client_;
  const ControlRequest request_{"POST", "/input/click", R"({"x":1,"y":2})"};
};

TEST_F(ControlClientTest, SendsOneCompleteRequestAndReadsTheAnswer) {
  TlsServer server([](TlsServer::Connection& connection) {
    connection.readRequest();
    connection.write(httpAnswer(412, R"({"needs":"accessibility"})"));
  });
  const auto answer = client_.call(server.endpoint(), request_, patient);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 412);
  EXPECT_EQ(answer->body, R"({"needs":"accessibility"})");
  const std::string sent = server.requests().at(0);
  EXPECT_TRUE(sent.starts_with("POST /input/click HTTP/1.1\r\n")) << sent;
  EXPECT_NE(sent.find("\r\nAuthorization: Bearer 0123456789-the_secret_token\r\n"), sent.npos);
  EXPECT_NE(sent.find("\r\nContent-Length: 13\r\n"), sent.npos);
  EXPECT_TRUE(sent.ends_with("\r\n\r\n{\"x\":1,\"y\":2}"));
}

TEST_F(ControlClientTest, CarriesLargeBodiesBothWays) {
  const std::string large(5 << 20, 'x');
  TlsServer server([&](TlsServer::Connection& connection) {
    connection.readRequest();
    connection.write(httpAnswer(200, large));
  });
  const auto answer = client_.call(server.endpoint(), {"POST", "/a", large}, patient);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->body == large);
  EXPECT_TRUE(server.requests().at(0).ends_with("\r\n\r\n" + large));
}

TEST_F(ControlClientTest, SendsNothingToAForeignCertificate) {
  for (const int version : {0, TLS1_2_VERSION}) {
    SCOPED_TRACE(version);
    TlsServer server([](TlsServer::Connection& connection) { connection.readRequest(); }, version);
    ControlEndpoint endpoint = server.endpoint();
    endpoint.certificateSha256.back() = endpoint.certificateSha256.back() == '0' ? '1' : '0';
    const auto answer = client_.call(endpoint, request_, patient);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, Kind::untrusted);
    server.waitForConnections(1);
    EXPECT_EQ(server.applicationBytes(), 0u);
  }
}

TEST_F(ControlClientTest, RefusesProtocolsBeforeTls12) {
  TlsServer server([](TlsServer::Connection& connection) { connection.readRequest(); },
                   TLS1_1_VERSION);
  const auto answer = client_.call(server.endpoint(), request_, patient);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, Kind::unreachable);
  server.waitForConnections(1);
  EXPECT_EQ(server.applicationBytes(), 0u);
}

TEST_F(ControlClientTest, TellsBrokenAnswersApart) {
  using Script = TlsServer::Script;
  const auto afterRequest = [](std::string bytes) -> Script {
    return [bytes](TlsServer::Connection& connection) {
      connection.readRequest();
      connection.write(bytes);
    };
  };
  const Script silent = [](TlsServer::Connection& connection) {
    connection.readRequest();
    connection.waitForPeer();
  };
  const Script stalled = [](TlsServer::Connection& connection) {
    connection.readRequest();
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab");
    connection.waitForPeer();
  };
  const Script reset = [](TlsServer::Connection& connection) {
    connection.readRequest();
    connection.reset();
  };
  const struct {
    const char* what;
    Script script;
    milliseconds patience;
    Kind kind;
  } cases[] = {
      {"no answer", afterRequest(""), milliseconds(30000), Kind::badAnswer},
      {"cut in the head", afterRequest("HTTP/1.1 200 OK\r\nContent-Le"), milliseconds(30000),
       Kind::badAnswer},
      {"cut in the body", afterRequest("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab"),
       milliseconds(30000), Kind::badAnswer},
      {"not HTTP", afterRequest("hello\r\n\r\n"), milliseconds(30000), Kind::badAnswer},
      {"too large", afterRequest("HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n"),
       milliseconds(30000), Kind::badAnswer},
      {"reset", reset, milliseconds(30000), Kind::badAnswer},
      {"silent", silent, milliseconds(50), Kind::timedOut},
      {"stalled", stalled, milliseconds(50), Kind::timedOut},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    TlsServer server(item.script);
    ControlDeadlines deadlines = patient;
    deadlines.answer = item.patience;
    const auto answer = client_.call(server.endpoint(), request_, deadlines);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, item.kind) << answer.error().message;
    EXPECT_EQ(answer.error().message.find(TlsServer::token), std::string::npos);
  }
}

TEST_F(ControlClientTest, TellsWhenNobodyListensOrTheHandshakeStalls) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
  const ControlEndpoint endpoint{ntohs(address.sin_port), "t", std::string(64, 'a')};
  const auto refused = client_.call(endpoint, request_, patient);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::unreachable);

  ASSERT_EQ(::listen(listener.get(), 1), 0);
  const auto stalled = client_.call(endpoint, request_,
                                    {.connect = milliseconds(50), .answer = milliseconds(30000)});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, Kind::timedOut);
}

TEST_F(ControlClientTest, ReadsTheAnswerOfAServerThatDoesNotReadTheRequest) {
  TlsServer server([](TlsServer::Connection& connection) {
    connection.write(httpAnswer(413, R"({"message":"request budget exceeded"})"));
    connection.waitForPeer();
  });
  const auto answer = client_.call(server.endpoint(), {"POST", "/a", "{}"}, patient);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 413);
}

TEST_F(ControlClientTest, EndsWhenCancelled) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const UniqueFd cancel(ends[0]);
  UniqueFd trigger(ends[1]);
  TlsServer server([&](TlsServer::Connection& connection) {
    connection.readRequest();
    trigger.reset();
    connection.waitForPeer();
  });
  const auto answer = client_.call(server.endpoint(), request_, patient, cancel.get());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, Kind::cancelled);
}

TEST(ControlValuesTest, OnlyUsableEndpointsAndRequestsPass) {
  const std::string fingerprint(64, 'a');
  const std::pair<ControlEndpoint, bool> endpoints[] = {
      {{1, "token", fingerprint}, true},
      {{0, "token", fingerprint}, false},
      {{1, "", fingerprint}, false},
      {{1, "a\r\nX: y", fingerprint}, false},
      {{1, "a b", fingerprint}, false},
      {{1, "token", fingerprint + "a"}, false},
      {{1, "token", std::string(64, 'A')}, false},
  };
  for (const auto& [endpoint, usable] : endpoints) {
    SCOPED_TRACE(endpoint.token + " " + endpoint.certificateSha256);
    EXPECT_EQ(endpoint.usable(), usable);
  }
  const std::pair<ControlRequest, bool> requests[] = {
      {{"GET", "/status", ""}, true},
      {{"get", "/status", ""}, false},
      {{"", "/status", ""}, false},
      {{"GET", "status", ""}, false},
      {{"GET", "", ""}, false},
      {{"GET", "/a b", ""}, false},
      {{"GET", "/a\r\nHost: b", ""}, false},
      {{"GET /", "/a", ""}, false},
      {{"GET", "/\xC3\xA4", ""}, false},
  };
  for (const auto& [request, wellFormed] : requests) {
    SCOPED_TRACE(request.method + " " + request.path);
    EXPECT_EQ(request.wellFormed(), wellFormed);
  }
}

}  // namespace
}  // namespace vesko
