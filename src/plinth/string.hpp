#ifndef STOPWELL_SRC_PLINTH_STRING_HPP
#define STOPWELL_SRC_PLINTH_STRING_HPP

#include <string>

// True when `text` begins with `prefix`, byte for byte. The empty prefix begins every text.
bool startsWith(const std::string& text, const std::string& prefix);

#endif  // STOPWELL_SRC_PLINTH_STRING_HPP
