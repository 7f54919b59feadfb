/*
 * Creates a uniquely named folder with mkdtemp and removes it with all its contents on
 * destruction. Write puts files below it, creating the folders on the way. ScopedCwd switches the
 * working directory for a scope.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>

namespace vobisk::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vobisk-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the created path. A failure aborts
  // the run.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(const std::string& name, const std::string& contents) const {
  const std::filesystem::path file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << contents;
  return file;
}

ScopedCwd::ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  // Errors are ignored so that a vanished directory cannot throw from a destructor.
  std::filesystem::current_path(old_, ignored);
}

}  // namespace vobisk::test
