// effect-memory: the peak memory of every effect's final run on one photo. Each effect runs in its own
// pv-apply process (decode, effect at its default sliders, encode), so the figure is what the program
// holds at its worst for that effect, measured by the kernel rather than estimated.
//
//   effect-memory PV_APPLY [PHOTO] [--threads N] [--preview] [--against SMALL] [--extremes] [--effects 300,202]
// PHOTO defaults to the 12 MP photo of the test data; the asset bundle comes from PICTAVERNE_ASSETS.
// Besides the whole process's seconds, the table gives the effect's own milliseconds as pv-apply
// reports them (without decoding and encoding); --preview runs the effects as the live preview does.
// --against runs each effect on SMALL too and gives what it works in besides its input and result, in
// pictures of PHOTO's bytes (its peak less SMALL's, less two pictures), beside the number its descriptor
// declares; --extremes takes the largest over the defaults, each slider alone at either end of its range,
// and all sliders at their minimum and at their maximum.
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
#include <set>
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
  double effectMs = -1;     // pv-apply's own figure; -1 when it printed none
  double pictureBytes = 0;  // of the picture pv-apply said it worked on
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
  int w = 0, h = 0;
  if (const auto at = printed.find(" on ");
      at != std::string::npos && std::sscanf(printed.c_str() + at, " on %dx%d", &w, &h) == 2)
    o.pictureBytes = double(w) * double(h) * 4;
  return o;
}

// The defaults, each used slider alone at either end of its range, and all at their minimum and at
// their maximum.
std::vector<std::array<int, 5>> settingsOf(const engine::EffectDescriptor& d) {
  std::vector<std::array<int, 5>> all{d.defaults()};
  std::array<int, 5> low = d.defaults(), high = d.defaults();
  for (size_t k = 0; k < 5; ++k) {
    if (!d.sliders[k].used()) continue;
    low[k] = d.sliders[k].min;
    high[k] = d.sliders[k].max;
    for (int end : {d.sliders[k].min, d.sliders[k].max}) {
      std::array<int, 5> one = d.defaults();
      one[k] = end;
      all.push_back(one);
    }
  }
  all.push_back(low);
  all.push_back(high);
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: effect-memory PV_APPLY [PHOTO] [--threads N] [--preview]\n");
    return 2;
  }
  const std::string pvApply = argv[1];
  std::string photo = std::string(PV_TESTDATA_DIR) + "/photos/digikam-lake-4032x3024.jpg";
  std::string threads, against;
  std::set<int> only;
  bool preview = false, extremes = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) threads = argv[++i];
    else if (a == "--preview") preview = true;
    else if (a == "--against" && i + 1 < argc) against = argv[++i];
    else if (a == "--extremes") extremes = true;
    else if (a == "--effects" && i + 1 < argc)
      for (const char* p = argv[++i]; *p;) {
        char* end = nullptr;
        only.insert(int(std::strtol(p, &end, 10)));
        p = *end ? end + 1 : end;
      }
    else photo = a;
  }
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "effect-memory.jpg";

  std::printf("%-6s %-24s %10s %8s %10s %9s %8s  %s\n", "effect", "name", "peak MiB", "seconds", "effect ms",
              "pictures", "declared", "");
  int over = 0, failed = 0, aboveDeclared = 0;
  // `working`: pictures beyond input and result, when measured against the small photo; -1 otherwise.
  auto report = [&](int number, const char* name, const Outcome& o, double working, int declared) {
    const bool bad = !o.ran || (o.status != 0 && o.status != 2);
    const bool tooMuch = o.peakMiB > kLimitMiB;
    const bool aboveItsNumber = declared >= 0 && working > declared;
    over += tooMuch;
    failed += bad;
    aboveDeclared += aboveItsNumber;
    std::printf("%-6d %-24s %10.0f %8.1f %10.0f %9.2f %8d  %s\n", number, name, o.peakMiB, o.seconds, o.effectMs,
                working, declared,
                bad              ? "FAILED"
                : tooMuch        ? "above 1 GiB"
                : aboveItsNumber ? "above its descriptor"
                                 : "");
    std::fflush(stdout);
  };
  auto run = [&](int number, const std::array<int, 5>& sliders, const std::string& picture) {
    std::vector<std::string> args = {pvApply, picture, out.string(), std::to_string(number)};
    for (int v : sliders) args.push_back(std::to_string(v));
    args.insert(args.end(), {"--seed", "7"});
    if (!threads.empty()) args.insert(args.end(), {"--threads", threads});
    if (preview) args.push_back("--preview");
    return measure(args);
  };

  for (const engine::EffectDescriptor* d : effects::allEffects()) {
    if (!d->routine || (!only.empty() && !only.count(d->number))) continue;
    // The worst setting's run, and what it works in.
    Outcome worst;
    double most = -1;
    for (const auto& sliders : extremes ? settingsOf(*d) : std::vector<std::array<int, 5>>{d->defaults()}) {
      const Outcome o = run(d->number, sliders, photo);
      double working = -1;
      if (!against.empty() && o.pictureBytes > 0) {
        const Outcome small = run(d->number, sliders, against);
        working = (o.peakMiB - small.peakMiB) * double(1 << 20) / o.pictureBytes - 2;
      }
      if (!worst.ran || working > most || (most < 0 && o.peakMiB > worst.peakMiB)) worst = o, most = working;
    }
    report(d->number, d->name, worst, most, against.empty() ? -1 : d->workingMemory);
  }
  if (only.empty() || only.count(effects::kBrushstrokesFrameNumber))
    report(effects::kBrushstrokesFrameNumber, "Brushstrokes Frame",
           run(effects::kBrushstrokesFrameNumber, {60, 40, 255, 255, 255}, photo), -1, -1);

  std::error_code ec;
  std::filesystem::remove(out, ec);
  std::printf("%d effect(s) above 1 GiB, %d above their descriptor, %d failed\n", over, aboveDeclared, failed);
  return over || aboveDeclared || failed ? 1 : 0;
}
