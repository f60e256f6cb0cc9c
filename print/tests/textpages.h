// The words of pdftotext's output page by page, each page's in sorted order (the text extractor's
// reading order of columns is not the page's).
#pragma once
#include <algorithm>
#include <string>
#include <vector>

inline std::vector<std::vector<std::string>> textpages(const std::string& all) {
  std::vector<std::vector<std::string>> out(1);
  std::string word;
  for (char c : all + "\n") {
    if (c != '\f' && c != ' ' && c != '\n') {
      word += c;
      continue;
    }
    if (!word.empty()) out.back().push_back(word), word.clear();
    if (c == '\f') out.emplace_back();
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  for (auto& p : out) std::sort(p.begin(), p.end());
  return out;
}
