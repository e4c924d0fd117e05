// Where the user's documents, our settings and our own files are, following the XDG conventions.
#pragma once
#include <filesystem>

namespace rtl {

// The user's home: $HOME, else the password database entry.
std::filesystem::path homeDir();

// XDG_DOCUMENTS_DIR from user-dirs.dirs in $XDG_CONFIG_HOME (or ~/.config), with "$HOME" expanded,
// if that folder exists; else ~/Documents if it exists; else the home folder.
std::filesystem::path documentsDir();

// $XDG_CONFIG_HOME/pictaverne, or ~/.config/pictaverne. Not created here.
std::filesystem::path settingsDir();

// The folder holding the running executable (from /proc/self/exe); empty if it cannot be read.
std::filesystem::path executableDir();

}  // namespace rtl
