#include "plinth/string.hpp"

bool startsWith(const std::string& text, const std::string& prefix) {
    // Compares only the prefix's length, so a long text is never scanned for a later occurrence.
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
