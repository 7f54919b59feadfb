/*
 * Saves the old value; _putenv_s with an empty value removes the variable, and that is how an
 * unset one is restored.
 */
#include <cstdlib>

#include "tests/support/scoped_env.h"

namespace vobisk::test {

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name);
  had_value_ = old != nullptr;
  if (old) old_value_ = old;
  ::_putenv_s(name, value.c_str());
}

ScopedEnv::~ScopedEnv() { ::_putenv_s(name_.c_str(), had_value_ ? old_value_.c_str() : ""); }

}  // namespace vobisk::test
