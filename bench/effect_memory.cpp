// effect-memory: the peak memory of every effect's final run on one photo. Each effect runs in its own
// pv-apply process (decode, effect at its default sliders, encode), so the figure is what the program
// holds at its worst for that effect, measured by the kernel rather than estimated.
//
//   effect-memory PV_APPLY [PHOTO] [--threads N] [--preview]
// PHOTO defaults to the 12 MP photo of the test data; the asset bundle comes from PICTAVERNE_ASSETS.
// Besides the whole process's seconds, the table gives the effect's own milliseconds as pv-apply
// reports them (without decoding and encoding); --preview runs the effects as the live preview does.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/effect_table.h"
#include "effects/painting/brushstroke_frame.h"

namespace {

constexpr double kLimitMiB = 1024;

struct Outcome {
  bool ran = false;
  int status = -1;
  double peakMiB = 0;
  double seconds = 0;
  double effectMs = -1;  // pv-apply's own figure; -1 when it printed none
};

// Runs pv-apply with these arguments and waits for it, reading its peak resident size.
Outcome measure(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t child = fork();
  if (child < 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  if (child == 0) {
    // Only the table goes to the terminal: pv-apply's line is read back here, its messages are dropped.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string printed;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) printed.append(buffer, size_t(n));
    else if (errno != EINTR) break;
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return {};
  Outcome o;
  o.ran = true;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.peakMiB = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (const auto at = printed.find(", effect "); at != std::string::npos)
    o.effectMs = std::strtod(printed.c_str() + at + 9, nullptr);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: effect-memory PV_APPLY [PHOTO] [--threads N] [--preview]\n");
    return 2;
  }
  const std::string pvApply = argv[1];
  std::string photo = std::string(PV_TESTDATA_DIR) + "/photos/digikam-lake-4032x3024.jpg";
  std::string threads;
  bool preview = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) threads = argv[++i];
    else if (a == "--preview") preview = true;
    else photo = a;
  }
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "effect-memory.jpg";

  std::printf("%-6s %-24s %10s %8s %10s  %s\n", "effect", "name", "peak MiB", "seconds", "effect ms", "");
  int over = 0, failed = 0;
  auto report = [&](int number, const char* name, const Outcome& o) {
    const bool bad = !o.ran || (o.status != 0 && o.status != 2);
    const bool tooMuch = o.peakMiB > kLimitMiB;
    over += tooMuch;
    failed += bad;
    std::printf("%-6d %-24s %10.0f %8.1f %10.0f  %s\n", number, name, o.peakMiB, o.seconds, o.effectMs,
                bad       ? "FAILED"
                : tooMuch ? "above 1 GiB"
                          : "");
    std::fflush(stdout);
  };
  auto run = [&](int number, const std::array<int, 5>& sliders) {
    std::vector<std::string> args = {pvApply, photo, out.string(), std::to_string(number)};
    for (int v : sliders) args.push_back(std::to_string(v));
    args.insert(args.end(), {"--seed", "7"});
    if (!threads.empty()) args.insert(args.end(), {"--threads", threads});
    if (preview) args.push_back("--preview");
    return measure(args);
  };

  for (const engine::EffectDescriptor* d : effects::allEffects())
    if (d->routine) report(d->number, d->name, run(d->number, d->defaults()));
  report(effects::kBrushstrokesFrameNumber, "Brushstrokes Frame",
         run(effects::kBrushstrokesFrameNumber, {60, 40, 255, 255, 255}));

  std::error_code ec;
  std::filesystem::remove(out, ec);
  std::printf("%d effect(s) above 1 GiB, %d failed\n", over, failed);
  return over || failed ? 1 : 0;
}
