// The program: the item editor on the terminal, or the batch listing.
#include "cli/cli.h"

int main(int argc, char** argv) {
  return Cli::Run(argc, argv);
}
