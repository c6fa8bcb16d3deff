#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/request_reader.h"

namespace velotrand::net {
namespace {

using Stage = RequestReader::Stage;

// Feeds `bytes` in pieces of `piece` bytes, as a socket might bring them,
// keeping what the reader leaves for the next call.
RequestReader readAll(const std::string& bytes, std::size_t piece, std::size_t cap = kDefaultBodyCap) {
  RequestReader reader;
  std::string pending;
  bool capped = false;
  for (std::size_t at = 0; at < bytes.size() && reader.Progress() != Stage::failed; at += piece) {
    pending += bytes.substr(at, piece);
    for (;;) {
      const auto before = reader.Progress();
      pending.erase(0, reader.Feed(pending));
      if (reader.Progress() != Stage::head && !capped) {
        reader.LimitBody(cap);
        capped = true;
      }
      if (reader.Progress() == before || reader.Progress() == Stage::done) break;
    }
    if (reader.Progress() == Stage::done) break;
  }
  return reader;
}

TEST(RequestReader, ReadsRequestsHoweverTheBytesArrive) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string body;
  } cases[] = {
      {"no body", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", ""},
      {"length", "POST /api/pair HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello", "hello"},
      {"chunked with a trailer",
       "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\nX-T: "
       "1\r\n\r\n",
       "abcde"},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.bytes.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      RequestReader reader = readAll(c.bytes, piece);
      ASSERT_EQ(reader.Progress(), Stage::done);
      EXPECT_TRUE(reader.KeepAlive());
      const ServerRequest request = reader.Take();
      EXPECT_EQ(request.body, c.body);
      EXPECT_FALSE(request.bodyTooLarge);
      EXPECT_EQ(request.HeaderValue("Host").empty(), false);
    }
  }
}

TEST(RequestReader, RefusesWhatItCannotHoldOrParse) {
  const std::string big(70000, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  } cases[] = {
      {"a huge trailer field", "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: " + big,
       400},
      {"a huge chunk line", "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n1;" + big, 400},
      {"huge headers", "GET / HTTP/1.1\r\nHost: h\r\nX: " + big, 431},
      {"a bad chunk size", "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n", 400},
      {"two lengths", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"not HTTP", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 hello\r\n\r\n", 21), 400},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1000}, c.bytes.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      RequestReader reader = readAll(c.bytes, piece);
      ASSERT_EQ(reader.Progress(), Stage::failed);
      EXPECT_EQ(reader.FailureStatus(), c.status);
      EXPECT_FALSE(reader.KeepAlive());
    }
  }
}

TEST(RequestReader, StopsAtTheHeadAndReadsNoBodyPastItsCap) {
  RequestReader reader;
  const std::string head = "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 9223372036854775807\r\n\r\n";
  const std::string bytes = head + "abc";
  EXPECT_EQ(reader.Feed(bytes), head.size()) << "the body waits until the caller has seen the head";
  EXPECT_EQ(reader.Progress(), Stage::body);
  EXPECT_EQ(reader.Head().target, "/x");
  reader.LimitBody(10);
  EXPECT_EQ(reader.Progress(), Stage::done);
  EXPECT_TRUE(reader.Take().bodyTooLarge);
  EXPECT_FALSE(reader.KeepAlive());

  RequestReader chunked =
      readAll("POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n12345678\r\n0\r\n\r\n", 5, 4);
  ASSERT_EQ(chunked.Progress(), Stage::done);
  const ServerRequest request = chunked.Take();
  EXPECT_TRUE(request.bodyTooLarge);
  EXPECT_EQ(request.body, "1234");
}

}  // namespace
}  // namespace velotrand::net
