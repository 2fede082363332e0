#include "terminal/seam.h"

namespace Terminal {

Seam seam;

}  // namespace Terminal
