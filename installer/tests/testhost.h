// A ui host for the tests of the support library: it records every box and question and gives
// the answers a test sets, so that no test waits for a person.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

struct TestHost {
  std::vector<std::string> boxes;      // texts of the message boxes shown
  std::vector<std::string> questions;  // texts of the Yes/No questions asked
  int yesno = -1;                      // the answer to every question (-1: nobody to ask)
  int saveas = -1;                     // 1 answer with savepath, 0 cancel, -1 nobody to ask
  std::string savepath, saveasked, savedir;  // the answer; the suggestion and folder shown
  int saves = 0;                       // how often the Save As question came

  static TestHost& now() {
    static TestHost h;
    return h;
  }
  static void install() {
    static const UiHost host = {
        [] { return false; }, [] {},
        [](UiWindow*, const char*, const char* text, UiBoxKind) {
          now().boxes.push_back(text);
          return 0;
        },
        [](UiWindow*, const char*, const char* text) {
          now().questions.push_back(text);
          return now().yesno;
        },
        [](UiWindow*, const char*, char* path, int size, const char* dir) {
          TestHost& h = now();
          h.saves++;
          h.saveasked = path;
          h.savedir = dir ? dir : "";
          if (h.saveas == 1 && (int)h.savepath.size() < size)
            memcpy(path, h.savepath.c_str(), h.savepath.size() + 1);
          return h.saveas;
        },
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    now() = TestHost{};
    uisethost(&host);
  }
  std::string allboxes() const {
    std::string s;
    for (const std::string& b : boxes) s += b + "\n";
    return s;
  }
};
