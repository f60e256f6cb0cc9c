// zelwv: the report viewer. zelwv [-ZIF<file>] [-ZEN<encoding>] [-ZMF<file>] [file.lpf]
#include "viewer/wvapp.h"

int main(int argc, char** argv) { return wvmain(argc, argv); }
