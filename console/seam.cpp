#include "console/seam.h"

namespace Console {

Seam seam;

}  // namespace Console
