#pragma once

#include <string>

// True when `text` begins with `prefix`, byte for byte. The empty prefix begins every text.
bool startsWith(const std::string& text, const std::string& prefix);
