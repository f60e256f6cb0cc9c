#include "engine/values/encoding.h"
