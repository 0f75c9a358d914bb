// Prints the packager picture of "Quarterly report.docx" as "WIDTHxHEIGHT SOURCE", or "empty", for
// the tests that run it in a process whose fonts they chose.
#include "Shared.Ole.Pictures.h"

#include <cstdio>
#include <string>

int main() {
  const Shared::TOlePicture picture = Shared::PackagerIconPicture(L"Quarterly report.docx");
  if (picture.IsEmpty()) {
    std::printf("empty\n");
    return 0;
  }
  const std::string source(picture.Source.begin(), picture.Source.end());  // ASCII
  std::printf("%dx%d %s\n", static_cast<int>(picture.Width), static_cast<int>(picture.Height), source.c_str());
  return 0;
}
