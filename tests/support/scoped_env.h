#pragma once

#include <string>

namespace vobisk::test {

// Sets an environment variable for the lifetime of the object, then puts the old value back.
// (On Windows an empty value removes the variable, which the programs read as unset anyway.)
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_value_;
  std::string old_value_;
};

}  // namespace vobisk::test
