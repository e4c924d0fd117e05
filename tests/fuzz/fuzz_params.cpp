// The parameter-file reader, with the round trip a save and a later load make: the table read from any
// text, written and read again, is the same table, and writing it again gives the same bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/effects_panel/parameter_files.h"
#include "fuzz_check.h"

namespace {

// The integer syntax alone: whatever it accepts, its own decimal spelling gives back.
void checkInteger(std::string_view text) {
  int value = 0;
  if (!app::parseParamInt(text, value)) return;
  int again = 0;
  fuzz::check(app::parseParamInt(std::to_string(value), again) && again == value, "an accepted integer reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkInteger(text);

  // Heap copies: three tables of 200 entries are too large for the fuzzer's stack.
  const auto read = std::make_unique<app::SliderTable>();
  app::readParamsText(*read, text);
  const std::string written = app::writeParamsText(*read);
  const auto reread = std::make_unique<app::SliderTable>();
  app::readParamsText(*reread, written);
  fuzz::check(*reread == *read, "a written table reads back the same");
  fuzz::check(app::writeParamsText(*reread) == written, "a table read back writes the same bytes");
  return 0;
}
