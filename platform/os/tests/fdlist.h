// What a started program holds open, as `ls -l /proc/self/fd` run by it lists it: the numbers of
// its descriptors, less the one ls reads that folder through.
#pragma once
#include <set>
#include <sstream>
#include <string>

namespace fdlist {

// The line that tests' stand-in programs run to list their descriptors into file.
inline std::string listinto(const std::string& file) { return "ls -l /proc/self/fd > '" + file + "'"; }

inline std::set<int> fds(const std::string& listing) {
  std::set<int> got;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    size_t b = line.rfind(' ', arrow - 1);
    std::string num = line.substr(b + 1, arrow - b - 1), target = line.substr(arrow + 4);
    if (target.rfind("/proc/", 0) == 0 && target.size() > 3 && target.compare(target.size() - 3, 3, "/fd") == 0)
      continue;
    got.insert(std::stoi(num));
  }
  return got;
}

}  // namespace fdlist
