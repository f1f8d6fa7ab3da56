// The DOS file search over a real folder: '*' matches any run of
// characters, '?' exactly one, letters match in either case, "*.*" also
// finds names without an extension; folders and hidden files are never
// found, and the names come in name order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/pc.h"
#include "tests/support/fixtures.h"

namespace {

// The names a search finds, in the order it gives them.
std::vector<std::string> Found(const std::string& pattern, uint32_t* matches) {
  std::vector<std::string> names;
  pc::FindData data;
  *matches = 0;
  for (bool more = pc::FindFirst(pattern.c_str(), &data); more; more = pc::FindNext(&data)) {
    names.push_back(data.name);
    *matches = data.matches;
  }
  return names;
}

TEST(FindFiles, WildcardsCaseAndOrder) {
  test::TempDir dir;
  for (const char* name : {"beach.jpg", "Beach2.JPG", "sunset.jpeg", "a.b.c", "noext", "x",
                           ".hidden.jpg"}) {
    test::WriteFile(dir / name, "");
  }
  mkdir((dir / "folder.jpg").c_str(), 0755);

  using Names = std::vector<std::string>;
  const Names all = {"a.b.c", "beach.jpg", "Beach2.JPG", "noext", "sunset.jpeg", "x"};
  const struct {
    const char* pattern;
    Names names;
  } cases[] = {
      {"*.jpg", {"beach.jpg", "Beach2.JPG"}},        // not the folder, not the hidden file
      {"*.JPG", {"beach.jpg", "Beach2.JPG"}},        // either case
      {"BEACH.JPG", {"beach.jpg"}},                  // no wildcard, other case
      {"beach.jpg", {"beach.jpg"}},                  // the name itself
      {"beach?.jpg", {"Beach2.JPG"}},                // '?' is exactly one character
      {"?", {"x"}},
      {"??", {}},
      {"*", all},
      {"*.*", all},                                  // with or without an extension
      {"*.*.*", {"a.b.c"}},
      {"*g", {"beach.jpg", "Beach2.JPG", "sunset.jpeg"}},  // '*' gives back what it took
      {"*a*b*", {"a.b.c"}},
      {"b*h*.j?g", {"beach.jpg", "Beach2.JPG"}},
      {"*.jpe?", {"sunset.jpeg"}},
      {"*.jp", {}},                                  // the pattern must reach the name's end
      {"sunset.jpeg*", {"sunset.jpeg"}},             // '*' may match nothing
      {"missing.jpg", {}},
      {"folder.jpg", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    uint32_t matches = 0;
    Names got = Found(dir / c.pattern, &matches);
    EXPECT_EQ(got, c.names);
    EXPECT_EQ(matches, c.names.size());
  }
}

}  // namespace
