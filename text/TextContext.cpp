// Run-wide state of the text transform.
#include "text/TextContext.h"
