// A product program for the tests: writes its folder and arguments, one a line, to record.txt in
// the folder it runs in. "--exit=N" makes it exit with N, "--signal" ends it by SIGKILL.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 90;
  FILE* f = fopen("record.txt", "w");
  if (!f) return 91;
  fprintf(f, "cwd=%s\n", cwd);
  for (int i = 0; i < argc; i++) fprintf(f, "arg%d=%s\n", i, argv[i]);
  fclose(f);
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--exit=", 7) == 0) return atoi(argv[i] + 7);
    if (strcmp(argv[i], "--signal") == 0) kill(getpid(), SIGKILL);
  }
  return 0;
}
