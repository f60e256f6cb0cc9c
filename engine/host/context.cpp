#include "engine/host/host.h"
