// The keyboard reading a script of keys from standard input: escape
// sequences of any length, floods of sequences that make no key, and input
// that never ends. Each case runs in a child process of its own, with the
// input as its standard input, since the keyboard is started once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/pc.h"
#include "tests/support/fixtures.h"

namespace {

// Makes path the standard input of this (child) process.
void InputFrom(const std::string& path) {
  setenv("MIRVO_SCREEN", "none", 1);
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) std::_Exit(100);
  close(fd);
}


// Sequences with numbers too long for any key are dropped (the number never
// overflows); an endless one is given up and the rest is read as keys; a
// flood of unknown sequences is read past without recursion.
TEST(Keyboard, LongAndUnknownSequences) {
  struct Case {
    const char* name;
    std::string input;
    int first_key;
  } cases[] = {
      // 2^32 + 2 would wrap to 2, the Insert key.
      {"number past 32 bits", "\x1b[4294967298~x", 'x'},
      {"endless digits", "\x1b[" + std::string(100000, '9') + "~", '9'},
      {"endless modifiers", "\x1b[1" + std::string(100000, ';') + "x", ';'},
      {"300 KB of unknown sequences", [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "\x1b[Z";
         return s + "q";
       }(), 'q'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::WriteFile(dir / "keys", c.input);
    EXPECT_EXIT(
        {
          InputFrom(dir / "keys");
          // The key checks of a drain, then the key wait.
          for (int i = 0; i < 1000 && !pc::KeyWaiting(); ++i) {
          }
          std::_Exit(pc::ReadKey() == c.first_key ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Input that never ends: the key checks of a drain say "no key" after a
// bounded number of keys, so the drain ends and the key wait takes the
// next key.
TEST(Keyboard, DrainOfEndlessInputEnds) {
  EXPECT_EXIT(
      {
        InputFrom("/dev/zero");
        long drained = 0;
        while (pc::KeyWaiting() && drained < 1000000) {
          pc::ReadKey();
          ++drained;
        }
        std::_Exit(drained == 4096 && pc::ReadKey() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
