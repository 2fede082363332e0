// Compiled against one layer's headers by the layering tests: the header
// named by QV_PROBE_HEADER is found when the layer may use it, and missing
// when it belongs to a layer above.
#include QV_PROBE_HEADER

int main() {
  return 0;
}
