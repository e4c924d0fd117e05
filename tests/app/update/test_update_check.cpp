// The update check without widgets: reading the web site's reply, and the request itself against a
// server on the loopback address.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/update/update_check.h"
#include "tests/app/loopback_http.h"

namespace {

using app::UpdateVerdict;
using namespace std::chrono_literals;

TEST(UpdateCheck, VersionTextIsTrimmedAndCutBeforeTheFirstUnderscore) {
  const struct {
    const char* text;
    const char* cleaned;
  } cases[] = {
      {"4.31", "4.31"}, {"  V4.31_rc1 \r\n", "V4.31"}, {"4.31_beta_2", "4.31"}, {"\t4.30\n", "4.30"}, {"_4.31", ""},
      {"", ""},         {" 4 . 31 ", "4 . 31"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::cleanVersion(c.text), c.cleaned) << c.text;
}

TEST(UpdateCheck, VersionsAreMajorDotMinorInDecimalDigits) {
  const struct {
    const char* text;
    bool readable;
    app::Version version;
  } cases[] = {
      {"4.30", true, {4, 30}},
      {"v4.31", true, {4, 31}},
      {" V5.0_rc1 ", true, {5, 0}},
      {"4.5", true, {4, 5}},
      {"04.030", true, {4, 30}},
      // Unreadable: a third part, no dot, empty parts, signs, hex, spaces inside, a second "v", too many digits.
      {"4.31.2", false, {}},
      {"4", false, {}},
      {"", false, {}},
      {".31", false, {}},
      {"4.", false, {}},
      {"-4.31", false, {}},
      {"4.+31", false, {}},
      {"$1F.0", false, {}},
      {"4 .31", false, {}},
      {"vv4.31", false, {}},
      {"9999999999.1", false, {}},
      {"<html><body>Not Found</body></html>", false, {}},
  };
  for (const auto& c : cases) {
    const std::optional<app::Version> v = app::parseVersion(c.text);
    EXPECT_EQ(v.has_value(), c.readable) << c.text;
    if (v && c.readable) {
      EXPECT_EQ(*v, c.version) << c.text;
    }
  }
}

TEST(UpdateCheck, ReplyDecidesBetweenPanelNoteAndSilence) {
  const struct {
    int status;
    const char* body;
    UpdateVerdict verdict;
    const char* shown;
  } cases[] = {
      {200, "4.30", UpdateVerdict::UpToDate, "4.30"},
      {200, "4.31", UpdateVerdict::Newer, "4.31"},
      {200, "5.0", UpdateVerdict::Newer, "5.0"},
      {200, "4.29", UpdateVerdict::UpToDate, "4.29"},
      {200, "3.99", UpdateVerdict::UpToDate, "3.99"},
      // Minors compare as integers: 5 < 30.
      {200, "4.5", UpdateVerdict::UpToDate, "4.5"},
      // The letter stays in the shown text, the suffix goes.
      {200, "  V4.31_rc1 \n", UpdateVerdict::Newer, "V4.31"},
      {200, "4.31.1", UpdateVerdict::Silent, ""},
      {200, "4", UpdateVerdict::Silent, ""},
      {200, "", UpdateVerdict::Silent, ""},
      {200, "<!DOCTYPE html><title>Error</title>", UpdateVerdict::Silent, ""},
      {404, "4.31", UpdateVerdict::Silent, ""},
      {500, "4.31", UpdateVerdict::Silent, ""},
      {301, "4.31", UpdateVerdict::Silent, ""},
  };
  for (const auto& c : cases) {
    const app::UpdateAnswer a = app::judgeReply(c.status, c.body);
    EXPECT_EQ(a.verdict, c.verdict) << c.status << " " << c.body;
    EXPECT_EQ(a.remoteText, c.shown) << c.body;
    if (a.verdict != UpdateVerdict::Silent) {
      EXPECT_EQ(a.ownText, "4.30");
    }
  }
  // The program's own version must itself be readable, or no check could ever say anything.
  EXPECT_TRUE(app::parseVersion(app::kOwnVersion).has_value());
}

app::UpdateRequest localRequest(const apptest::LoopbackHttp& server, std::chrono::milliseconds timeout = 5000ms) {
  app::UpdateRequest r;
  r.url = server.url();
  r.connectTimeout = timeout;
  r.responseTimeout = timeout;
  return r;
}

TEST(UpdateCheck, AsksTheServerAndJudgesItsAnswer) {
  apptest::LoopbackHttp server;
  ASSERT_GT(server.port(), 0);
  const struct {
    int status;
    std::string body;
    UpdateVerdict verdict;
  } cases[] = {
      {200, "4.31\n", UpdateVerdict::Newer},
      {200, "4.30", UpdateVerdict::UpToDate},
      {200, "garbage \x01\xff reply", UpdateVerdict::Silent},
      {404, "4.31", UpdateVerdict::Silent},
      // Far longer than a version file: not read to its end, not trusted.
      {200, "4.31" + std::string(100000, ' '), UpdateVerdict::Silent},
  };
  const std::atomic<bool> cancel{false};
  for (const auto& c : cases) {
    server.answer(c.status, c.body);
    EXPECT_EQ(app::runUpdateCheck(localRequest(server), cancel).verdict, c.verdict) << c.status << " " << c.body;
  }
  EXPECT_EQ(server.lastRequestLine(), "GET /velmora_version.txt HTTP/1.1");
}

TEST(UpdateCheck, SilentServerOrNoServerEndsTheCheckQuietly) {
  const std::atomic<bool> cancel{false};
  {
    apptest::LoopbackHttp server;
    server.stayQuiet();
    const app::FetchResult r = app::fetchText(localRequest(server, 150ms), cancel);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(app::runUpdateCheck(localRequest(server, 150ms), cancel).verdict, UpdateVerdict::Silent);
  }
  // A port nobody listens on any more: the connection is refused.
  app::UpdateRequest closed;
  {
    const apptest::LoopbackHttp gone;
    closed = localRequest(gone);
  }
  EXPECT_FALSE(app::fetchText(closed, cancel).ok);
}

TEST(UpdateCheck, CancelEndsAWaitingRequest) {
  apptest::LoopbackHttp server;
  server.stayQuiet();
  std::atomic<bool> cancel{false};
  // Without the cancel this would wait a minute for the time-out (the test's own limit fails it first).
  std::thread canceller([&] {
    while (server.requests() == 0) std::this_thread::sleep_for(5ms);
    cancel = true;
  });
  const app::FetchResult r = app::fetchText(localRequest(server, 60000ms), cancel);
  canceller.join();
  EXPECT_FALSE(r.ok);
  // A check that starts cancelled does not go out at all.
  EXPECT_FALSE(app::fetchText(localRequest(server), cancel).ok);
  EXPECT_EQ(server.requests(), 1);
}

}  // namespace
