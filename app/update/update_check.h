// Asking the web site whether a newer version of the program exists: the request, the reading of the
// answer and the version comparison, with no widgets. The fetch blocks: it runs on a worker thread.
#pragma once
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The program's own version, as the version file on the web site names versions.
inline constexpr std::string_view kOwnVersion = "4.30";
// The web site: the version file lives on it and the new-version panel opens it. Nothing else names it.
inline constexpr std::string_view kWebSite = "https://www.pictaverne.example";
inline constexpr std::string_view kVersionFilePath = "/velmora_version.txt";

struct Version {
  int major = 0;
  int minor = 0;
  bool operator==(const Version&) const = default;
};

// Trimmed, and cut before the first "_" ("  V4.31_rc1 " -> "V4.31"): the version text as it is shown.
std::string cleanVersion(std::string_view text);
// "major.minor" after cleanVersion, with one optional leading "v" or "V"; both parts decimal digits only
// (no sign, no hex, at most 9 digits). A third part ("4.31.2"), a bare "4" or anything else gives nullopt.
std::optional<Version> parseVersion(std::string_view text);
// Minors compare as integers: 4.5 is older than 4.30.
bool isNewer(Version remote, Version own);

enum class UpdateVerdict {
  Silent,    // no answer, an error status or an unreadable reply: nothing is shown
  UpToDate,  // the same version or an older one
  Newer,
};

struct UpdateAnswer {
  UpdateVerdict verdict = UpdateVerdict::Silent;
  std::string remoteText;  // the reply after cleanVersion ("V4.31")
  std::string ownText;     // the own version after cleanVersion
};

// What the web site's reply means: only status 200 with a readable version counts.
UpdateAnswer judgeReply(int httpStatus, std::string_view body, std::string_view ownVersion = kOwnVersion);

struct UpdateRequest {
  std::string url = std::string(kWebSite) + std::string(kVersionFilePath);
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds responseTimeout{5000};
  // The reply is untrusted: a version file is a few bytes, anything longer is not one.
  size_t maxBodyBytes = 256;
};

struct FetchResult {
  bool ok = false;  // false: no connection, a time-out, cancelled, too long, or any other transfer error
  int httpStatus = 0;
  std::string body;
};

// A blocking HTTP(S) GET bounded by the request's time-outs; `cancel` ends it early (within about a
// second). Never throws.
FetchResult fetchText(const UpdateRequest& request, const std::atomic<bool>& cancel);

// The whole check, for a worker thread: fetch, then judge. Any failure gives a silent answer.
UpdateAnswer runUpdateCheck(const UpdateRequest& request, const std::atomic<bool>& cancel);

// Whether checks may go online: not when PICTAVERNE_UPDATE_CHECK is "off" or "0" (the tests set it).
bool updateChecksAllowedByEnvironment();

}  // namespace app
