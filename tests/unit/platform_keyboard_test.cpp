// The keyboard reading a script of keys from standard input: the escape
// sequences of the keys a terminal sends, sequences of any length, floods of sequences that make no key, and input
// that never ends. Each case runs in a child process of its own, with the
// input as its standard input, since the keyboard is started once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/pc.h"
#include "platform/settings.h"
#include "tests/support/fixtures.h"

namespace {

// Makes path the standard input of this (child) process and boots its
// machine, with no screen.
void InputFrom(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) std::_Exit(100);
  close(fd);
  pc::MachineSettings settings;
  settings.screen = "none";
  pc::Boot(settings);
}


// The keys a script of input gives, read until it ends, as "0 72 97 ".
std::string KeysOf(const std::string& input) {
  test::TempDir dir;
  test::WriteFile(dir / "keys", input);
  EXPECT_EXIT(
      {
        InputFrom(dir / "keys");
        std::string keys;
        for (int i = 0; i < 100; ++i) {
          int key = pc::ReadKey();
          if (key == pc::EndOfInput) break;
          keys += std::to_string(key) + " ";
        }
        test::WriteFile(dir / "read", keys);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  return test::ReadFile(dir / "read");
}

// Escape sequences of the keys a terminal sends in its two cursor modes and
// with modifiers become 0 and the PC's scan code; ESC alone stays 27; a
// sequence that names no key gives nothing, and the keys around it are kept.
TEST(Keyboard, EscapeSequencesBecomeExtendedKeys) {
  const struct {
    const char* name;
    std::string input;
    std::string keys;
  } cases[] = {
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", "0 72 0 80 0 77 0 75 "},
      {"arrows, cursor key mode", "\x1bOA\x1bOB\x1bOC\x1bOD", "0 72 0 80 0 77 0 75 "},
      {"Home", "\x1b[H\x1bOH\x1b[1~\x1b[7~", "0 71 0 71 0 71 0 71 "},
      {"End", "\x1b[F\x1bOF\x1b[4~\x1b[8~", "0 79 0 79 0 79 0 79 "},
      {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "0 82 0 83 0 73 0 81 "},
      {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", "0 59 0 60 0 61 0 62 "},
      {"F1-F4 as numbers", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", "0 59 0 60 0 61 0 62 "},
      {"F5-F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       "0 63 0 64 0 65 0 66 0 67 0 68 0 133 0 134 "},
      {"with modifiers", "\x1b[1;5A\x1b[3;2~\x1b[1;2P", "0 72 0 83 0 59 "},
      {"ESC alone", "\x1b", "27 "},
      {"ESC then a letter", "\x1bx", "27 120 "},
      {"ESC then a sequence", "\x1b\x1b[A\x1b\x1b", "27 0 72 27 27 "},
      {"unknown sequences", "a\x1b[Z\x1b[16~\x1b[99~\x1b[0~\x1bOZb", "97 98 "},
      {"keys around a sequence", "a\x1b[Ab", "97 0 72 98 "},
      {"Enter and Backspace", "\n\r\x7f\b", "13 13 8 8 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeysOf(c.input), c.keys);
  }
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
