#pragma once

#include <string>

namespace vobisk {

// A new attempt id: a random (version 4) UUID in its usual text, "3f0c1d2e-8a4b-4c6d-9e0f-...".
// A record keeps it wherever it goes; a store that is sent the same record twice keeps it once.
std::string NewAttemptId();

// Whether `text` is a UUID in that text (lower-case hex).
bool IsAttemptId(const std::string& text);

}  // namespace vobisk
