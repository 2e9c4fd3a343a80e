#pragma once
// Whether a list of names holds a name.

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick {

inline bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace tarnwick
