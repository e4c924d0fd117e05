// Parsing a long script: 10,000 lines that use every command, with comments and blank lines between.
#include <benchmark/benchmark.h>

#include <string>

#include "script/script_parser.h"

namespace {

// Cycles through one line of every command (and both value notations) until it has `lineCount` lines.
std::string longScript(int lineCount) {
  static const char* const kLines[] = {
      "# a comment",
      "RESET",
      "EFFECT Watercolor 30 40 40 100 20",
      "EFFECT 'Watercolor splashes' 10 70 10 50 80",
      "EFFECT 204 55 10 40 60 0",
      "SAVE MySlot",
      "LOAD myslot",
      "SWAP",
      "BLEND myslot 50.5 softlight",
      "",
      "TEXTURE #2 30 1.5",
      "FRAME #1 30 #FFFFFFFF",
      "FRAME brushstrokes 40 #FF102030 brush=80",
      "FONT \"Times New Roman\" 36 italic #AAFFFFFF",
      "TEXT 99% 99% 'Pictaverne' size=24 color=#FF0000 font=Georgia style=bold shadow=on",
      "RESIZE 50% 1080",
      "CLEAR",
      "NOCLEAR",
      "CONTOUR ON #FF000000",
      "LUT_FILE /home/me/My LUTs/Film.cube",
      "LUT_EMBEDDED Kodak Film 2",
      "ENHANCE",
  };
  std::string text;
  for (int i = 0; i < lineCount; ++i) {
    text += kLines[size_t(i) % std::size(kLines)];
    text += '\n';
  }
  return text;
}

void BM_Parse10000Lines(benchmark::State& state) {
  const std::string text = longScript(10000);
  size_t commands = 0;
  for (auto _ : state) {
    const script::ParseResult result = script::parseScriptText(text, '.');
    if (!result.ok()) state.SkipWithError(result.errors.front().c_str());
    commands = result.commands.size();
    benchmark::DoNotOptimize(commands);
  }
  state.counters["commands"] = double(commands);
}
BENCHMARK(BM_Parse10000Lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
