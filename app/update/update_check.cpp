/*
 * Fetches a short version text over HTTP and decides whether it names a newer version than the
 * program's own. runUpdateCheck passes the result of fetchText to judgeReply, which relies on
 * parseVersion for the comparison and on cleanVersion for the texts to display. Failures along the
 * way collapse into the default Silent answer, so callers have no error to handle. The cancel flag
 * is shared with the caller and is read before, during and after the transfer.
 */
#include "app/update/update_check.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace app {

namespace {

// Covers the space and all control characters, line ends included. The cast keeps bytes from 0x80
// up from counting as negative and so as blank.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::optional<int> parseDigits(std::string_view s) {
  // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot overflow.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Lives on fetchText's stack and is handed to both callbacks as their user pointer; the flag is
// borrowed from the caller.
struct Transfer {
  const std::atomic<bool>* cancel;
  size_t maxBytes;
  std::string body;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Returning less than was handed over ends the transfer with an error.
  if (t->body.size() + n > t->maxBytes) return 0;
  t->body.append(data, n);
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Any value but 0 makes libcurl abort the transfer.
  return static_cast<Transfer*>(user)->cancel->load() ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

std::string cleanVersion(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  std::string_view s = text.substr(b, e - b);
  if (const size_t cut = s.find('_'); cut != std::string_view::npos) s = s.substr(0, cut);
  return std::string(s);
}

std::optional<Version> parseVersion(std::string_view text) {
  const std::string cleaned = cleanVersion(text);
  // This view points into `cleaned`, which must stay alive as long as it is used.
  std::string_view s = cleaned;
  if (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  // Splitting at the first dot turns "4.31.2" into "4" and "31.2", and the second dot then fails
  // the digit test.
  const size_t dot = s.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::optional<int> major = parseDigits(s.substr(0, dot));
  const std::optional<int> minor = parseDigits(s.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return Version{*major, *minor};
}

bool isNewer(Version remote, Version own) {
  return remote.major > own.major || (remote.major == own.major && remote.minor > own.minor);
}

UpdateAnswer judgeReply(int httpStatus, std::string_view body, std::string_view ownVersion) {
  UpdateAnswer answer;
  if (httpStatus != 200) return answer;
  const std::optional<Version> own = parseVersion(ownVersion), remote = parseVersion(body);
  if (!own || !remote) return answer;
  // The verdict and both texts are set together, so a Silent answer leaves the texts empty.
  answer.verdict = isNewer(*remote, *own) ? UpdateVerdict::Newer : UpdateVerdict::UpToDate;
  answer.remoteText = cleanVersion(body);
  answer.ownText = cleanVersion(ownVersion);
  return answer;
}

FetchResult fetchText(const UpdateRequest& request, const std::atomic<bool>& cancel) {
  // The library's global set-up is not safe to race; later calls find it done.
  static std::once_flag once;
  static bool initialised = false;
  // If the set-up fails, it is not tried again: later calls return a failed result at once.
  std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  FetchResult result;
  if (!initialised || cancel.load()) return result;
  const std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return result;
  Transfer transfer{&cancel, request.maxBodyBytes, {}};
  CURL* c = curl.get();
  const long connectMs = long(request.connectTimeout.count());
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // The first address may use either scheme, but a redirect is followed only to https, and at most
  // three in a row.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
  // Time-outs must not raise signals on a worker thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  // This limit covers the whole transfer including the connection, hence the sum: 5000 + 5000 =
  // 10000 ms by default.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, connectMs + long(request.responseTimeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // libcurl calls the progress function only when this is 0; without it, cancelling would have no
  // effect during a transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // An error page such as a 404 still counts as a completed transfer, so ok becomes true and
  // judgeReply has to look at the status.
  if (curl_easy_perform(c) != CURLE_OK) return result;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  result.ok = true;
  result.httpStatus = int(status);
  result.body = std::move(transfer.body);
  return result;
}

UpdateAnswer runUpdateCheck(const UpdateRequest& request, const std::atomic<bool>& cancel) {
  try {
    const FetchResult fetched = fetchText(request, cancel);
    if (!fetched.ok || cancel.load()) return {};
    return judgeReply(fetched.httpStatus, fetched.body);
  } catch (...) {
    // Out of memory or the like: the check ends as silently as a failed connection.
    return {};
  }
}

bool updateChecksAllowedByEnvironment() {
  const char* value = std::getenv("PICTAVERNE_UPDATE_CHECK");
  if (!value) return true;
  const std::string_view v(value);
  // The comparison is exact: "OFF" or an empty value leaves the checks on.
  return v != "off" && v != "0";
}

}  // namespace app
