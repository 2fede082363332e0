#include "console/seam.h"

namespace Console {

ConsoleSeam Seam;

}  // namespace Console
