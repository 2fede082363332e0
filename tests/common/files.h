// What the editor's tests and the end-to-end tests both read and make of the
// files the program works on: whole files as bytes, the names in a directory,
// and the literal fixtures under tests/fixtures.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// A file of tests/fixtures in the source tree (the build gives every test
// QV_SOURCE_DIR); empty when the variable is not set.
inline std::string Fixture_Path(const std::string& name) {
  const char* src = std::getenv("QV_SOURCE_DIR");
  return src ? std::string(src) + "/tests/fixtures/" + name : std::string();
}

inline std::string Read_Text(const std::string& path) {
  const std::vector<uint8_t> b = Read_File(path);
  return std::string(b.begin(), b.end());
}

// The listing of the sample data (the data generator's default seed), kept
// as a literal file and compared byte for byte.
inline std::string Sample_Listing() {
  return Read_Text(Fixture_Path("listing/sample.txt"));
}

// The listing with the line `label` ("Name1 : ", "Des2  : ", ...) of record
// `record` holding `text` after its label: a listing of the sample data in
// which that one text was changed. The listing's texts must be free of line
// ends (those of the sample data are).
inline std::string With_Listing_Line(std::string listing, int record, const std::string& label,
                                     const std::string& text) {
  const size_t rec = listing.find("Rec   : " + std::to_string(record) + "\r\n");
  if (rec == std::string::npos) return "no record " + std::to_string(record) + " in the listing";
  const size_t at = listing.find("\r\n" + label, rec);
  if (at == std::string::npos) return "no line " + label + " in the listing";
  const size_t from = at + 2 + label.size();
  listing.replace(from, listing.find("\r\n", from) - from, text);
  return listing;
}

}  // namespace Test_Files
