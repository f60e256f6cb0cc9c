// The installer's product list: the INF file that names the products, the requirements between
// them, and the install loop that hands each selected product to the support library.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

struct UiWindow;

// One [products] line. Texts are empty when absent; paths have '/' for '\'.
struct InfProduct {
  bool selected = false;
  int requiredby = -1;  // index of the selected product that requires this one, or -1
  int reqkind = 0;      // 0 required outright, 1 one of alternatives
  int number = 0;
  std::string name;
  int kind = 0;         // 0 packaged file, anything else a program
  std::string folder;   // the package file (kind 0) or the program's folder, from the INF folder
  std::string output;   // output path of a packaged file
  std::string program;  // program to start (programs)
  std::string needs;    // requires list: product numbers separated by single blanks; "*n" an alternative
  std::string extra;    // kept, not used
};
struct InfBundle {
  int number = 0;
  std::string products;
};
struct InfScript {
  std::string first, second;
};
// The three lists of an INF file, in file order.
struct InfLists {
  std::vector<InfProduct> products;
  std::vector<InfBundle> bundles;
  std::vector<InfScript> scripts;
};

// Reads the INF file's sections into lists (cleared first). 0 read; -1 failed, the failure shown.
int ReadInf(FILE* f, InfLists& lists, UiWindow* owner);
// The next field of an INF line: up to the next ',', '=', line feed or the end. The separator is
// replaced by the end of the text and cur moves past it; at the end every call gives "".
char* NextInfField(char*& cur);
// The next item of a requires list: up to the next blank, which is consumed.
std::string NextRequiresItem(const char*& cur);
// Index of the first product with that number, or -1.
int FindProduct(int number, const InfLists& lists);

// The requirement links of the selected products, made anew.
void ResolveRequires(InfLists& lists, UiWindow* owner);
// True when a starred product of the requiring product's list is selected.
bool AnyAlternativeSelected(int requiring, const InfLists& lists, UiWindow* owner);
// Asks about each required product that is not selected; Yes selects it. Returns 0.
int PromptMissingRequired(UiWindow* owner, InfLists& lists);
// Installs the selected products in list order through the support library.
void InstallSelected(UiWindow* owner, InfLists& lists, const std::string& inffolder);

// The INF file: the one the first argument names, else VINDLE.INF beside the program's own
// executable (found through /proc/self/exe); empty when that cannot be found.
std::string FindInfFile(int argc, char** argv);
// The folder of an INF path, or "." when it has none.
std::string InfFolder(const std::string& path);
// Opens and reads the INF file and checks that its packaged products' target folders can be
// written. 0 ready; -1 failed, the failure shown.
int LoadInf(const std::string& path, InfLists& lists, UiWindow* owner);

// The Yes/No question and the warning box captioned "Tarvel Installer".
bool AskYesNo(UiWindow* owner, const std::string& text);
void ShowInstallerError(const std::string& text, UiWindow* owner);
