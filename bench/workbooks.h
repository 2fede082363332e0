// The workbooks of the benchmark's memory rows: each one a shape that once
// made the workbook import hold far more than the workbook, made here part by
// part through minizip (Debian libminizip-dev).
#pragma once

#include <string>
#include <vector>

namespace Bench {

struct Memory_Workbook {
  std::string key;   // the figure's name: batch.KEY.peak_kb
  std::string file;  // in the scratch folder
  std::string what;  // the row's words
  int code;          // the import's exit code
};

// The workbooks written into `dir`; empty when one cannot be made.
std::vector<Memory_Workbook> Write_Memory_Workbooks(const std::string& dir);

}  // namespace Bench
