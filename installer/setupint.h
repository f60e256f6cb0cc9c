// Inside the installer's support library: the package header and the pieces the entry points
// are made of, declared here for the tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct UiWindow;

// A package file starts with records of an 8-hex-digit tag, an 8-hex-digit length and that many
// bytes of value; the end record (tag 99) holds the check value, and the payload follows it.
enum PkgTag : int {
  PT_METHOD = 0,   // 0 stored as is; 1 and 2 scrambled forms this installer does not read
  PT_PRODUCT = 1,  // product number
  PT_NAME = 2,     // product name
  PT_OUTPUT = 3,   // output path
  PT_RUN = 4,      // 2: the extracted file is run
  PT_EXTRA = 5,    // a number covered by the check value only
  PT_COMMAND = 6,  // post-install command
  PT_DELETE = 7,   // 1: the extracted file is removed at the end
  PT_END = 99,     // the check value
};

// A header as read: the texts are empty when absent; hdrlen counts the record bytes read.
struct PackageHeader {
  long hdrlen = 0;
  uint32_t method = 0, product = 0, run = 0, extra = 0, del = 0;
  std::string name, output, command;
};

// Reads the header records up to the end record. False on failure, the reason (if any besides
// the damage itself) already shown.
bool ReadPackageHeader(FILE* f, PackageHeader& h, UiWindow* owner);
// Size of the record read (16 plus its value), -1 at a valid end record, 0 on failure.
long ReadHeaderRecord(FILE* f, PackageHeader& h, UiWindow* owner);
// The sum of the numbers and of the texts' bytes (each a signed byte), shifted right by 4.
uint32_t HeaderCheckValue(const PackageHeader& h);

// The warning box captioned "Tarvel Installer" (standard error without a display).
void InstallerWarning(const char* text, UiWindow* owner);
void InstallerWarningf(UiWindow* owner, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The temporary folder: TMPDIR when it names an absolute path, else /tmp; empty when too long.
std::string GetTempDir();

// The absolute form of path, with "." and ".." taken out; the file need not exist. False (errno
// set) when the current folder cannot be found.
bool fullpath(const std::string& path, std::string& full);

// Splits a command text into words by the rule ExecuteHostCommand documents.
std::vector<std::string> hostsplit(const char* text);
// Runs argv[0] with its arguments in folder (empty: here) and waits; see ExecuteHostCommand.
int hostrun(const std::vector<std::string>& argv, const std::string& folder, UiWindow* owner);
