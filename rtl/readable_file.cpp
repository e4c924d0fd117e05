#include "rtl/readable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rtl {
namespace {

// The system's own words for the failure, in lower case as the rest of a message is.
FileCheck fromErrno(int error) {
  std::string reason = std::strerror(error);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = char(reason[0] - 'A' + 'a');
  switch (error) {
    case ENOENT:
    case ENOTDIR: return {FileProblem::Missing, "no such file or directory"};
    case ELOOP: return {FileProblem::LinkLoop, std::move(reason)};
    case EACCES:
    case EPERM: return {FileProblem::NoPermission, "permission denied"};
    default: return {FileProblem::Unreachable, std::move(reason)};
  }
}

}  // namespace

FileCheck checkReadableFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fromErrno(errno);
  if (S_ISDIR(st.st_mode)) return {FileProblem::Folder, "it is a folder"};
  if (S_ISFIFO(st.st_mode)) return {FileProblem::NotAFile, "it is a named pipe"};
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return {FileProblem::NotAFile, "it is a device"};
  if (S_ISSOCK(st.st_mode)) return {FileProblem::NotAFile, "it is a socket"};
  if (!S_ISREG(st.st_mode)) return {FileProblem::NotAFile, "it is not a file"};
  // With the effective ids, as the open will be.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return fromErrno(errno);
  return {};
}

}  // namespace rtl
