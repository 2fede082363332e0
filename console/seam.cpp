#include "console/seam.h"

namespace Console {

Tty_Calls tty_calls;

}  // namespace Console
