// The rules of batch processing that need no widgets: where each result goes and what the user is
// told at the end.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace app {

// Beside the file: its name without extension + "_PV" + its extension in lower case (".bmp" becomes
// ".png"); a name without extension ends in "_PV".
std::filesystem::path batchOutputFileName(const std::filesystem::path& file);

// Why a file's result cannot be written as batchOutputFileName says: its extension has no encoder, or
// the output would be one of the batch's own input files. Empty when it can be written.
std::string batchOutputProblem(const std::filesystem::path& file, const std::vector<std::filesystem::path>& inputs);

// "Batch complete: N of M images processed." (or, when the user cancelled it, "Batch cancelled: N of M
// images processed.") followed by one line per file that was skipped, with its reason.
std::string batchCompleteMessage(int done, int total, const std::vector<std::string>& problems, bool cancelled = false);

}  // namespace app
