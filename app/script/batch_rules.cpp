/*
 * Decides where a batch result goes, whether it may be written there, and how the closing report
 * reads. The check derives the output path through batchOutputFileName itself, so it judges the
 * same path that callers get.
 */
#include "app/script/batch_rules.h"

#include <system_error>

#include "app/document/save_rules.h"
#include "app/language/translation.h"

namespace app {

namespace {

// The same file, however it was named.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // equivalent fails through ec when a file does not exist, so an output not yet written is
  // compared by canonical path instead.
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

}  // namespace

std::filesystem::path batchOutputFileName(const std::filesystem::path& file) {
  return file.parent_path() / proposeSaveName(file.string()).fileName;
}

std::string batchOutputProblem(const std::filesystem::path& file, const std::vector<std::filesystem::path>& inputs) {
  const std::filesystem::path output = batchOutputFileName(file);
  std::string error;
  if (!encodingForFile(output, &error))
    return translate("Cannot write this kind of picture: ") + output.filename().string();
  // With a.jpg and a_PV.jpg both chosen, the first one's result would replace the second.
  for (const std::filesystem::path& input : inputs)
    if (sameFile(output, input))
      return translate("The result would overwrite an input file: ") + output.filename().string();
  return {};
}

std::string batchCompleteMessage(int done, int total, const std::vector<std::string>& problems, bool cancelled) {
  std::string text = translate(cancelled ? "Batch cancelled: %d of %d images processed."
                                         : "Batch complete: %d of %d images processed.");
  const std::string counts[] = {std::to_string(done), std::to_string(total)};
  // Each pass fills the first %d left, so done goes in before total.
  for (const std::string& count : counts)
    if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, count);
  for (const std::string& problem : problems) text += "\n" + problem;
  return text;
}

}  // namespace app
