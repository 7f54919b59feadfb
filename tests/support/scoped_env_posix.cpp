/*
 * Saves whether the variable was set and its value, then on destruction restores it, or unsets it
 * if it had none.
 */
#include <cstdlib>

#include "tests/support/scoped_env.h"

namespace vobisk::test {

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name);
  had_value_ = old != nullptr;
  if (old) old_value_ = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_value_)
    ::setenv(name_.c_str(), old_value_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace vobisk::test
