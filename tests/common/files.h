// What the editor's tests and the end-to-end tests both read and make of the
// files the program works on: whole files as bytes, the names in a directory,
// and the listing built from a data file's raw bytes.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Test_Files {

inline std::vector<uint8_t> Read_File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

inline void Write_File(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The names in the directory, sorted, between blanks.
inline std::string Names_In(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& n : names) all += (all.empty() ? "" : " ") + n;
  return all;
}

// The listing built here from the raw bytes of the file, independently of
// the program's own code.
inline std::string Expected_Listing(const std::vector<uint8_t>& file) {
  std::string out;
  auto text = [&](const uint8_t* t, int max) {
    int n = t[0] > max ? max : t[0];
    return std::string(reinterpret_cast<const char*>(t + 1), static_cast<size_t>(n));
  };
  for (int n = 1; n <= 200; ++n) {
    const uint8_t* r = file.data() + n * 195;
    const int price = static_cast<int16_t>(r[32] | (r[33] << 8));
    const int prob = static_cast<int16_t>(r[34] | (r[35] << 8));
    out += "Rec   : " + std::to_string(n) + "\r\n";
    out += "Name1 : " + text(r, 15) + "\r\n";
    out += "Name2 : " + text(r + 16, 15) + "\r\n";
    out += "Price : " + std::to_string(price) + "\r\n";
    out += "Prob  : " + std::to_string(prob) + "\r\n";
    out += std::string("?     : ") + static_cast<char>(r[36]) + "\r\n";
    out += "Des1  : " + text(r + 37, 78) + "\r\n";
    out += "Des2  : " + text(r + 116, 78) + "\r\n";
    out += "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n";
  }
  return out;
}

}  // namespace Test_Files
