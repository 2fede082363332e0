#include "terminal/seam.h"

namespace Terminal {

TerminalSeam Seam;

}  // namespace Terminal
