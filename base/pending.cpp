#include "base/pending.h"



// Empty until their subsystems land; see pending.h.



