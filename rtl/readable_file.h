// Looking at a file the user named before anything opens it. Opening a named pipe for reading waits
// for a writer, which may never come, and holds the thread (the window's, if it is the one reading);
// a device may give bytes without end; a folder or a loop of links holds nothing to read. Every reader
// of such a file (scripts, parameter files, colour tables, pictures, brush archives) asks here first.
#pragma once
#include <filesystem>
#include <string>

namespace rtl {

enum class FileProblem {
  None,          // a regular file (links followed) that this process may read
  Missing,       // nothing of that name, a link to nothing included
  Folder,        // a folder
  NotAFile,      // a named pipe, a device or a socket
  LinkLoop,      // the links lead round in a loop (or too deep)
  NoPermission,  // there, but this process may not read it
  Unreachable,   // anything else the system said (a name too long, an input/output error)
};

struct FileCheck {
  FileProblem problem = FileProblem::None;
  // In English and lower case: what it is ("it is a named pipe") or the system's words ("permission
  // denied"); empty when there is no problem.
  std::string reason;

  bool readable() const { return problem == FileProblem::None; }
};

// Looks at `path` without opening it.
FileCheck checkReadableFile(const std::filesystem::path& path);

}  // namespace rtl
