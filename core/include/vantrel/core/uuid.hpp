#pragma once

#include <string>

namespace vantrel {

// A random version-4 UUID as 36 characters of lower-case hyphenated text.
std::string new_uuid_v4();

}  // namespace vantrel
