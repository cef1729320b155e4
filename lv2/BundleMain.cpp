// Writes the bundle's manifest.ttl and vimbrel.ttl into a folder, at build time.
#include <cstdio>
#include <cstring>
#include <string>

#include "lv2/BundleText.h"

namespace {
bool writeFile(const std::string& path, const std::string& text) {
  // Binary mode keeps each newline as the single byte it is in the text, and an existing file is
  // replaced.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The close comes first so that it runs even after a short write; its result counts because
  // buffered bytes may fail to reach the disk only then.
  return std::fclose(f) == 0 && ok;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--with-ui") != 0)) {
    std::fprintf(stderr, "usage: %s FOLDER [--with-ui]\n", argv[0]);
    return 2;
  }
  const bool withUi = argc == 3;
  const std::string folder = argv[1];
  // A failed manifest stops the second write.
  if (!writeFile(folder + "/manifest.ttl", manifestText(withUi)) ||
      !writeFile(folder + "/vimbrel.ttl", pluginText(withUi))) {
    std::perror(folder.c_str());
    return 1;
  }
  return 0;
}
