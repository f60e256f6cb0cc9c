// zelwv: the report viewer. zelwv [-ZIF<file>] [-ZEN<encoding>] [-ZMF<file>] [file.lpf]
#include "engine/host/host.h"
#include "platform/os/os.h"
#include "platform/os/osguard.h"
#include "viewer/wvapp.h"

int main(int argc, char** argv) {
  // The fatal signals wait until the handler that ends the files being saved is in place.
  sigset_t held;
  ossignalshold(&held);
  ossignalslet(&held);
  try {
    return wvmain(argc, argv);
  } catch (const ZelAbort&) {
    // A stop that no step of the viewer catches (its text shown in its box) still ends the
    // program with a status, and takes away the files not yet named.
    osoutgone();
    return 1;
  }
}
