// Script files (.pvs) as the editor opens and saves them.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace app {

// Where the editor's open and save dialogs start: "Pictaverne" in the user's Documents folder.
std::filesystem::path scriptFolder();

// The text of a script file as UTF-8 with LF line ends: a byte-order mark (UTF-8, UTF-16) is honoured;
// without one the bytes are taken as UTF-8 when they are valid UTF-8, else as Windows-1252 (scripts
// written by older Windows editors). nullopt with a message naming the file when it cannot be read.
std::optional<std::string> readScriptFile(const std::filesystem::path& path, std::string* error = nullptr);

// Writes the text as UTF-8 without a byte-order mark, every line ended by LF; the old file stays
// whole when writing fails (false with a message).
bool writeScriptFile(const std::filesystem::path& path, const std::string& text, std::string* error = nullptr);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Windows-1252 bytes as UTF-8 (the five unassigned codes map to the C1 controls of the same value).
std::string windows1252ToUtf8(std::string_view bytes);

}  // namespace app
