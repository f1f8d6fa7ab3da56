// mirvocfg driven with keys on standard input, as a user would: the file it
// writes, byte for byte, and the screen it leaves (from the text dump).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "platform/text_screen.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace {

using Modes = std::array<uint16_t, ModeRows>;
using Grans = std::array<int16_t, ModeRows>;

constexpr Modes NoModes = {};
constexpr Modes TridentModes = {0, 0x74, 0x75, 0x6C, 0x76, 0x77, 0, 0, 0, 0};
constexpr Modes ParadiseModes = {0, 0x62, 0, 0, 0x63, 0, 0, 0, 0, 0};
constexpr Grans AllGran64 = {64, 64, 64, 64, 64, 64, 64, 64, 64, 64};

ConfigRecord Record(int16_t adapter, const Modes& modes, const Grans& grans) {
  ConfigRecord r = {};
  std::memcpy(r.signature, ConfigSignature, 8);
  r.adapter = adapter;
  r.dithering = 1;
  r.scaling = 1;
  r.loading = 2;
  r.gamma = 100;
  r.default_mode = 0;
  for (int i = 0; i < ModeRows; ++i) {
    r.mode_number[i] = modes[i];
    r.granularity[i] = grans[i];
  }
  return r;
}

// The new record of a machine without VESA.
ConfigRecord NewTridentRecord() { return Record(AdapterTrident, NoModes, AllGran64); }

// The final screen: 25 rows of 80 code page 437 bytes and their attributes.
struct Screen {
  std::vector<std::string> rows;
  std::vector<std::string> attrs;  // two hex digits a cell

  // Columns from..to (1-based) of row y.
  std::string Text(int y, int from, int to) const {
    return rows[y - 1].substr(from - 1, to - from + 1);
  }
  std::string Attr(int x, int y) const { return attrs[y - 1].substr(2 * (x - 1), 2); }
  // The message window's lines, right-trimmed.
  std::vector<std::string> Messages() const {
    std::vector<std::string> lines;
    for (int y = 14; y <= 24; ++y) {
      std::string line = Text(y, 2, 79);
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(line);
    }
    return lines;
  }
  // The screen row of the first message line containing text, or 0.
  int MessageRow(const std::string& text) const {
    for (int y = 14; y <= 24; ++y) {
      if (Text(y, 2, 79).find(text) != std::string::npos) return y;
    }
    return 0;
  }
  // Where text starts in the message window read as one run of lines, so
  // that a message wrapped at the window's edge is found too: the screen
  // column and row, or {0, 0}.
  std::pair<int, int> FindWrapped(const std::string& text) const {
    std::string all;
    for (int y = 14; y <= 24; ++y) all += Text(y, 2, 79);
    size_t at = all.find(text);
    if (at == std::string::npos) return {0, 0};
    return {2 + static_cast<int>(at % 78), 14 + static_cast<int>(at / 78)};
  }
  // The values column, right-trimmed.
  std::string Value(int y) const {
    std::string v = Text(y, 52, 79);
    return v.erase(v.find_last_not_of(' ') + 1);
  }
};

// Turns the UTF-8 dump back into code page 437 cells.
Screen ParseDump(const std::string& dump) {
  std::map<std::string, char> cp437;
  for (int c = 255; c >= 0; --c) cp437[pc::text::Cp437ToUtf8(static_cast<uint8_t>(c))] = static_cast<char>(c);
  cp437[" "] = ' ';
  Screen s;
  size_t pos = 0;
  for (int line = 0; line < 50 && pos < dump.size(); ++line) {
    size_t end = dump.find('\n', pos);
    std::string text = dump.substr(pos, end - pos);
    pos = end + 1;
    if (line >= 25) {
      s.attrs.push_back(text);
      continue;
    }
    std::string row;
    for (size_t i = 0; i < text.size();) {
      unsigned char lead = static_cast<unsigned char>(text[i]);
      size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      auto it = cp437.find(text.substr(i, n));
      row += it != cp437.end() ? it->second : '?';
      i += n;
    }
    s.rows.push_back(row);
  }
  return s;
}

class ConfigProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(prog_dir);
    std::filesystem::create_directory(work_dir);
    // A copy of the program, so that a file written beside it lands here.
    std::filesystem::copy_file(test::MirvocfgPath(), program);
  }

  struct Result {
    test::RunResult run;
    Screen screen;
  };

  // Runs the program in work_dir with keys on standard input. vesa:
  // "builtin" for the built-in mode list, "off", or the text of a mode-list
  // file.
  Result Run(const std::string& keys, const std::string& vesa) {
    test::RunOptions options;
    options.cwd = work_dir;
    options.input = keys;
    options.input_is_devnull = false;
    options.timeout_seconds = 30;
    options.env["MIRVO_TEXT_DUMP"] = tmp / "dump.txt";
    options.env["MIRVO_SCREEN"] = "none";
    for (const auto& [k, v] : extra_env) options.env[k] = v;
    options.unset_env = extra_unset;
    if (vesa == "builtin") {
      options.unset_env.push_back("MIRVO_VESA");
    } else if (vesa == "off") {
      options.env["MIRVO_VESA"] = "off";
    } else {
      test::WriteFile(tmp / "modes.txt", vesa);
      options.env["MIRVO_VESA"] = tmp / "modes.txt";
    }
    Result r;
    r.run = test::Run({program}, options);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.run.out, "");
    r.screen = ParseDump(test::ReadFile(tmp / "dump.txt"));
    EXPECT_EQ(r.screen.rows.size(), 25u);
    EXPECT_EQ(r.screen.attrs.size(), 25u);
    if (r.screen.rows.size() != 25u || r.screen.attrs.size() != 25u) {
      r.screen.rows.assign(25, std::string(80, ' '));
      r.screen.attrs.assign(25, std::string(160, '0'));
    }
    return r;
  }

  std::map<std::string, std::string> extra_env;  // added to every run
  std::vector<std::string> extra_unset;           // removed in every run
  test::TempDir tmp;
  std::string prog_dir = tmp / "prog";
  std::string work_dir = tmp / "work";
  std::string program = prog_dir + "/mirvocfg";
  std::string prog_cfg = prog_dir + "/mirvo.cfg";
  std::string work_cfg = work_dir + "/mirvo.cfg";
};

TEST_F(ConfigProgram, NewRecordWithoutVesa) {
  Result r = Run("MC\x1b", "off");
  EXPECT_EQ(test::ReadFile(prog_cfg), test::ConfigBytes(NewTridentRecord()));
  EXPECT_FALSE(test::FileExists(work_cfg));

  const Screen& s = r.screen;
  int checking = s.MessageRow("Checking for existing configuration file.");
  int making = s.MessageRow("Making new mirvo.cfg.");
  int vesa = s.MessageRow("VESA not detected.");
  int writing = s.MessageRow("Writing configuration file '" + prog_cfg + "'...OK");
  EXPECT_GT(checking, 0);
  EXPECT_EQ(making, checking + 2);
  EXPECT_EQ(vesa, making + 2);
  EXPECT_EQ(writing, vesa + 2);
  EXPECT_EQ(s.Attr(2, vesa), "0A");
  EXPECT_EQ(s.Value(3), "Trident");
  EXPECT_EQ(s.Value(4), "none");  // M found no row switched on
  EXPECT_EQ(s.Value(5), "random");
  EXPECT_EQ(s.Value(6), "fit");
  EXPECT_EQ(s.Value(7), "100");
  EXPECT_EQ(s.Value(8), "display");
  EXPECT_EQ(s.Text(4, 2, 31), " 1  640x480  15    $074    N  ");
  EXPECT_EQ(s.Text(8, 2, 31), " 5  800x600  16    $077    N  ");
  EXPECT_EQ(s.Text(9, 2, 31), " 6  800x600  24               ");
  EXPECT_EQ(s.Attr(2, 8), "0B");
  EXPECT_EQ(s.Attr(2, 9), "03");
}

// The emulated PC's warnings carry the name of the program that runs.
TEST_F(ConfigProgram, MachineWarningsNameTheProgram) {
  extra_env["MIRVO_SCREEN"] = "nowhere";
  extra_env["MIRVO_XMS_KB"] = "lots";
  Result r = Run("\x1b", "off");
  EXPECT_EQ(r.run.err.rfind("mirvocfg: MIRVO_SCREEN='nowhere' is not auto, window, terminal, "
                            "terminal:sixel, terminal:kitty, terminal:iterm, terminal:symbols, "
                            "png:DIR or none; using auto\nmirvocfg: MIRVO_XMS_KB='lots'",
                            0),
            0u)
      << r.run.err;
  EXPECT_EQ(r.run.err.find("mirvo: "), std::string::npos) << r.run.err;
}

struct VesaCase {
  const char* name;
  const char* list;  // a mode-list file, or "builtin"
  const char* keys;
  Modes modes;
  Grans grans;
};

TEST_F(ConfigProgram, NewRecordTakesTheVesaModeList) {
  constexpr Grans Found9 = {0, 64, 64, 64, 64, 64, 64, 64, 64, 64};
  const VesaCase cases[] = {
      {"16-bit answered y", "builtin", "yyy",
       {0, 0x110, 0x111, 0x112, 0x113, 0x114, 0x115, 0x116, 0x117, 0x118}, Found9},
      {"16-bit answered n: the later mode wins the 15-bit row", "builtin", "nnn",
       {0, 0x111, 0, 0x112, 0x114, 0, 0x115, 0x117, 0, 0x118},
       {0, 64, 0, 64, 64, 0, 64, 64, 0, 64}},
      {"upper-case answer after ignored keys; own granularities; no 0x0 row",
       "110 640 480 15 64\n111 640 480 16 4\n10E 320 200 16 64\n112 640 480 24 16\n"
       "120 0 0 0 64\n",
       "x\x1b[AY", {0, 0x110, 0x111, 0x112, 0, 0, 0, 0, 0, 0}, {0, 64, 4, 16, 0, 0, 0, 0, 0, 0}},
      // An empty list: the BIOS's list starts with FFFFh.
      {"empty list", "", "", NoModes, {}},
      {"duplicates: the last one wins", "112 640 480 24 64\n212 640 480 24 4\n", "",
       {0, 0, 0, 0x212, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 4, 0, 0, 0, 0, 0, 0}},
  };
  for (const VesaCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(prog_cfg);
    Result r = Run(std::string(c.keys) + "C", c.list);
    EXPECT_EQ(test::ReadFile(prog_cfg), test::ConfigBytes(Record(AdapterVesa, c.modes, c.grans)));
    EXPECT_EQ(r.screen.Value(3), "VESA");
    EXPECT_GT(r.screen.MessageRow("VESA detected."), 0);
  }
}

TEST_F(ConfigProgram, VesaDialogueLines) {
  Result r = Run("Y",
                 "110 640 480 15 64\n111 640 480 16 4\n10E 320 200 16 64\n112 640 480 24 16\n"
                 "120 0 0 0 64\n11B 1280 1024 24 64\n");
  const Screen& s = r.screen;
  const std::vector<std::string> expected = {
      "$110:   640x480     15   Added",
      "$111:   640x480     16  REALLY 16 bit mode (or 15) [y/n]? y  Added",
      "$10E:   320x200     16   Unsupported",
      "$112:   640x480     24   Added",
      "$120:     0x0        0   Unsupported",
      "$11B:  1280x1024    24   Unsupported",
      "",
      "",
      "VESA detected.",
      "",
      "",
  };
  std::vector<std::string> lines = s.Messages();
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(s.Attr(2, 14), "02");   // the mode's line
  EXPECT_EQ(s.Attr(60, 15), "0A");  // the echoed answer
  EXPECT_EQ(s.Attr(63, 15), "0B");  // "  Added"
  EXPECT_EQ(s.Attr(27, 16), "04");  // "  Unsupported"
  EXPECT_EQ(s.Text(4, 2, 31), " 1  640x480  15    $110    Y  ");
  EXPECT_EQ(s.Text(5, 2, 31), " 2  640x480  16    $111    Y  ");
  EXPECT_EQ(s.Text(7, 2, 31), " 4  800x600  15               ");

  // A 0 x 0 mode reported with 16 bits is asked about, but no 0 x 0 mode
  // is ever recorded.
  r = Run("nC", "120 0 0 0 64\n121 0 0 16 64\n");
  EXPECT_GT(r.screen.MessageRow("$120:     0x0        0   Unsupported"), 0);
  EXPECT_GT(r.screen.MessageRow(
                "$121:     0x0       16  REALLY 16 bit mode (or 15) [y/n]? n  Unsupported"),
            0);
  EXPECT_EQ(test::ReadFile(prog_cfg), test::ConfigBytes(Record(AdapterVesa, NoModes, {})));
  std::filesystem::remove(prog_cfg);

  // Only a mode reported with 16 bits is asked about: one reported with 255
  // bits is unsupported. A mode whose 4F01h call fails is unsupported and
  // shows zeros, never the previous mode's values (which would have put it
  // in row 1 in place of 110h).
  std::filesystem::remove(prog_cfg);
  r = Run("yC",
          "110 640 480 15 64\n111 640 480 255 64\n112 640 480 24 16 fail\n"
          "113 800 600 16 4\n");
  lines = r.screen.Messages();
  const std::vector<std::string> odd_bits = {
      "$110:   640x480     15   Added",
      "$111:   640x480     255   Unsupported",
      "$112:     0x0        0   Unsupported",
      "$113:   800x600     16  REALLY 16 bit mode (or 15) [y/n]? y  Added",
  };
  const int first = r.screen.MessageRow("$110:");
  ASSERT_GT(first, 0);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + (first - 14), lines.begin() + (first - 10)),
            odd_bits);
  EXPECT_EQ(test::ReadFile(prog_cfg),
            test::ConfigBytes(Record(AdapterVesa, {0, 0x110, 0, 0, 0, 0x113, 0, 0, 0, 0},
                                     {0, 64, 0, 0, 0, 4, 0, 0, 0, 0})));
  std::filesystem::remove(prog_cfg);

  // An empty list shows the heads and nothing else; U then finds no row.
  r = Run("U", "");
  lines = r.screen.Messages();
  const std::vector<std::string> empty_list = {
      "mode  screen size  Bits", "-----------------------", "", "", "VESA detected.", "",
      "No available modes!", "", ""};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), empty_list);
  EXPECT_EQ(r.screen.Attr(2, 22), "04");
}

TEST_F(ConfigProgram, AdapterKeyAlternatesTridentAndParadiseWithoutVesa) {
  struct Case {
    const char* keys;
    const char* name;
    Modes modes;
  };
  const Case cases[] = {
      {"A", "Paradise", ParadiseModes},
      {"aA", "Trident", TridentModes},
      {"AaA", "Paradise", ParadiseModes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::filesystem::remove(prog_cfg);
    Result r = Run(std::string(c.keys) + "C", "off");
    EXPECT_EQ(r.screen.Text(3, 52, 61), (std::string(c.name) + "          ").substr(0, 10));
    ConfigRecord expected = Record(c.name[0] == 'P' ? AdapterParadise : AdapterTrident, c.modes,
                                   AllGran64);
    EXPECT_EQ(test::ReadFile(prog_cfg), test::ConfigBytes(expected));
    // Every row the adapter has is switched on.
    EXPECT_EQ(r.screen.Text(4, 2, 31), std::string(" 1  640x480  15    $0") +
                                            (c.name[0] == 'P' ? "62" : "74") + "    Y  ");
  }
}

TEST_F(ConfigProgram, GammaEntry) {
  struct Case {
    const char* typed;
    int16_t gamma;
    const char* shown;  // the prompt line as it stays on the screen
  };
  const Case cases[] = {
      {"10", 10, "10"},
      {"400", 400, "400"},
      {"9", 100, "9"},
      {"401", 100, "401"},
      {"", 100, "100"},  // nothing typed: the current value is shown
      {"abc", 100, "abc"},
      {" 25", 25, " 25"},
      {"1234", 123, "123"},          // the fourth character is not taken
      {"45\x7f" "0", 40, "40"},      // Backspace
      {"45\x1b[D0", 40, "40"},       // Left arrow
      {"4\x7f\x7f\x7f", 100, "100"},  // erased to nothing
      {"+50", 50, "+50"},
      {"-50", 100, "-50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::filesystem::remove(prog_cfg);
    Result r = Run(std::string("G") + c.typed + "\rC", "off");
    ConfigRecord expected = NewTridentRecord();
    expected.gamma = c.gamma;
    EXPECT_EQ(test::ReadFile(prog_cfg), test::ConfigBytes(expected));
    EXPECT_EQ(r.screen.Value(7), std::to_string(c.gamma));
    int row = r.screen.MessageRow("New gamma (10-400, 100=1.0):");
    ASSERT_GT(row, 0);
    std::string line = r.screen.Text(row, 2, 79);
    EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1),
              std::string("New gamma (10-400, 100=1.0):") + c.shown);
    EXPECT_EQ(r.screen.Attr(2, row), "0A");
    EXPECT_EQ(r.screen.Attr(30, row), "0B");
    EXPECT_EQ(r.screen.Text(row + 1, 2, 79), std::string(78, ' '));
  }
}

TEST_F(ConfigProgram, WritesWhereTheFileWasFound) {
  ConfigRecord loaded = test::VesaRecord();
  loaded.gamma = 150;

  // Found in the current directory: written back there.
  test::WriteFile(work_cfg, test::ConfigBytes(loaded));
  Result r = Run("DC", "off");
  EXPECT_GT(r.screen.MessageRow("Loading 'mirvo.cfg'...OK"), 0);
  EXPECT_GT(r.screen.MessageRow("Writing configuration file 'mirvo.cfg'...OK"), 0);
  EXPECT_EQ(r.screen.Value(3), "VESA");  // shown as such without a VESA BIOS
  EXPECT_EQ(r.screen.Value(7), "150");
  ConfigRecord expected = loaded;
  expected.dithering = 1;
  EXPECT_EQ(test::ReadFile(work_cfg), test::ConfigBytes(expected));
  EXPECT_FALSE(test::FileExists(prog_cfg));

  // Found beside the program only: written back there.
  std::filesystem::rename(work_cfg, prog_cfg);
  r = Run("SC", "off");
  EXPECT_GT(r.screen.MessageRow("Loading '" + prog_cfg + "'...OK"), 0);
  expected.scaling = 2;
  EXPECT_EQ(test::ReadFile(prog_cfg), test::ConfigBytes(expected));
  EXPECT_FALSE(test::FileExists(work_cfg));
}

TEST_F(ConfigProgram, WriteFailuresAreReportedAndTheProgramCarriesOn) {
  // A directory in the way beside the program: it is no configuration file,
  // so a new record is made, and it cannot be written over.
  std::filesystem::create_directory(prog_cfg);
  Result r = Run("CC", "off");
  EXPECT_EQ(r.screen.MessageRow("Loading"), 0);
  EXPECT_GT(r.screen.MessageRow("Making new mirvo.cfg."), 0);
  // Written twice, each time a failure in red after the path in green.
  const std::string failed = "Writing configuration file '" + prog_cfg + "'...Can't open file!";
  auto [x, y] = r.screen.FindWrapped(failed + std::string(78 - failed.size() % 78, ' ') + " ");
  ASSERT_GT(y, 0) << "the message twice, an empty line between";
  EXPECT_EQ(r.screen.Attr(x, y), "0A");
  auto [fx, fy] = r.screen.FindWrapped("Can't open file!");
  EXPECT_EQ(r.screen.Attr(fx - 1, fy), "0A");
  EXPECT_EQ(r.screen.Attr(fx, fy), "04");
  std::filesystem::remove(prog_cfg);

  // A link to a device: a device is never replaced by a file.
  if (!test::FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_symlink("/dev/full", prog_cfg);
  r = Run("C", "off");
  auto [wx, wy] = r.screen.FindWrapped("'" + prog_cfg + "'...Can't open file!");
  ASSERT_GT(wy, 0);
  auto [ex, ey] = r.screen.FindWrapped("Can't open file!");
  EXPECT_EQ(r.screen.Attr(ex, ey), "04");
  EXPECT_TRUE(std::filesystem::is_symlink(prog_cfg));
}

// A save that fails half-way never costs the file that was there: with a
// file-size limit of 0 nothing can be written, so the save is refused and
// the old record stays byte for byte, with no temporary file left behind.
TEST_F(ConfigProgram, FailedSaveKeepsTheOldFile) {
  ConfigRecord old_record = test::VesaRecord();
  old_record.gamma = 150;
  const std::string old_bytes = test::ConfigBytes(old_record);
  test::WriteFile(work_cfg, old_bytes);

  test::RunOptions options;
  options.cwd = work_dir;
  options.input = "DC";
  options.input_is_devnull = false;
  options.timeout_seconds = 30;
  // The screen goes to standard error (a pipe knows no file-size limit).
  options.env["MIRVO_TEXT_DUMP"] = "/dev/stderr";
  options.env["MIRVO_SCREEN"] = "none";
  options.env["MIRVO_VESA"] = "off";
  test::RunResult r = test::Run(
      {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\"", program}, options);
  EXPECT_NE(r.err.find("Writing configuration file 'mirvo.cfg'...Write error!"), std::string::npos)
      << r.err;
  EXPECT_EQ(test::ReadFile(work_cfg), old_bytes);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(work_dir))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"mirvo.cfg"});
}

// A save replaces the file whole: its permissions stay, and a link to the
// file is followed, so the link stays a link.
TEST_F(ConfigProgram, SaveKeepsPermissionsAndLinks) {
  const std::string real = tmp / "real.cfg";
  test::WriteFile(real, test::ConfigBytes(test::VesaRecord()));
  std::filesystem::permissions(real, std::filesystem::perms(0640));
  std::filesystem::create_symlink(real, work_cfg);
  Run("DC", "off");
  ConfigRecord expected = test::VesaRecord();
  expected.dithering = 1;
  EXPECT_TRUE(std::filesystem::is_symlink(work_cfg));
  EXPECT_EQ(test::ReadFile(real), test::ConfigBytes(expected));
  EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0640));
}

// The default mode never names a row that is switched off: switching its
// row off (U), changing to an adapter without that row or loading such a
// file sets it to none, and the value column shows it at once.
TEST_F(ConfigProgram, DefaultModeFollowsTheRowsInUse) {
  struct Case {
    const char* name;
    const char* keys;
    int16_t adapter;
    const char* value;
    int16_t saved;
    int16_t start_default = 2;
  } cases[] = {
      // Trident, default row 2: U, space on row 1 (still on), down, space.
      {"row switched off", "U" "2 \r" "C", AdapterTrident, "none", 0},
      {"another row switched off", "U" " \r" "C", AdapterTrident, "2", 2},
      // Trident to Paradise: Paradise has no row 2.
      {"adapter without the row", "A" "C", AdapterParadise, "none", 0},
      // A loaded file whose default row is off (Trident has no row 7).
      {"loaded without the row", "C", AdapterTrident, "none", 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigRecord start = Record(AdapterTrident, TridentModes, AllGran64);
    start.default_mode = c.start_default;
    test::WriteFile(work_cfg, test::ConfigBytes(start));
    Result r = Run(c.keys, "off");
    EXPECT_EQ(r.screen.Value(4), c.value);
    uint8_t bytes[ConfigFileSize];
    std::string file = test::ReadFile(work_cfg);
    ASSERT_EQ(file.size(), ConfigFileSize);
    std::memcpy(bytes, file.data(), ConfigFileSize);
    ConfigRecord saved;
    DecodeConfigRecord(bytes, saved);
    EXPECT_EQ(saved.adapter, c.adapter);
    EXPECT_EQ(saved.default_mode, c.saved);
  }
}

// Only a regular file counts as found: a folder, a pipe or a device named
// mirvo.cfg in the current folder is passed over without blocking, and the
// search goes on beside the program and in the user's own folder.
TEST_F(ConfigProgram, OnlyARegularFileIsFound) {
  ConfigRecord loaded = test::VesaRecord();
  loaded.gamma = 170;
  test::WriteFile(prog_cfg, test::ConfigBytes(loaded));
  std::filesystem::create_directory(work_cfg);
  Result r = Run("C", "off");
  EXPECT_GT(r.screen.MessageRow("Loading '" + prog_cfg + "'...OK"), 0);
  std::filesystem::remove(work_cfg);
  ASSERT_EQ(mkfifo(work_cfg.c_str(), 0644), 0);
  r = Run("C", "off");
  EXPECT_GT(r.screen.MessageRow("Loading '" + prog_cfg + "'...OK"), 0);
  EXPECT_EQ(test::ReadFile(prog_cfg), test::ConfigBytes(loaded));
}

// The user's own configuration folder is the third place: found there,
// the file is written back there; the current folder and the program's
// folder come first.
TEST_F(ConfigProgram, PerUserPlace) {
  const std::string conf = tmp / "conf";
  const std::string user_cfg = conf + "/mirvo/mirvo.cfg";
  std::filesystem::create_directories(conf + "/mirvo");
  ConfigRecord loaded = test::VesaRecord();
  loaded.gamma = 120;
  test::WriteFile(user_cfg, test::ConfigBytes(loaded));
  extra_env["XDG_CONFIG_HOME"] = conf;
  Result r = Run("DC", "off");
  EXPECT_GT(r.screen.MessageRow("Loading '" + user_cfg + "'...OK"), 0);
  EXPECT_GT(r.screen.MessageRow("Writing configuration file '" + user_cfg + "'...OK"), 0);
  ConfigRecord expected = loaded;
  expected.dithering = 1;
  EXPECT_EQ(test::ReadFile(user_cfg), test::ConfigBytes(expected));
  EXPECT_FALSE(test::FileExists(prog_cfg));
  EXPECT_FALSE(test::FileExists(work_cfg));

  // HOME's .config when XDG_CONFIG_HOME is unset.
  extra_env.erase("XDG_CONFIG_HOME");
  extra_unset.push_back("XDG_CONFIG_HOME");
  extra_env["HOME"] = tmp / "home";
  std::filesystem::create_directories(tmp / "home/.config/mirvo");
  test::WriteFile(tmp / "home/.config/mirvo/mirvo.cfg", test::ConfigBytes(loaded));
  r = Run("", "off");
  EXPECT_GT(r.screen.MessageRow("Loading '" + tmp / "home/.config/mirvo/mirvo.cfg" + "'...OK"), 0);

  // Beside the program comes first.
  test::WriteFile(prog_cfg, test::ConfigBytes(test::VesaRecord()));
  r = Run("", "off");
  EXPECT_GT(r.screen.MessageRow("Loading '" + prog_cfg + "'...OK"), 0);
}

// A program in a folder with a long path takes its whole path: it finds
// the file beside itself and writes there, never into a folder named by a
// cut path.
TEST_F(ConfigProgram, LongProgramPathIsTakenWhole) {
  std::string folder = tmp.path();
  while (folder.size() < 290) folder += "/" + std::string(40, 'B');
  folder.resize(290);
  std::filesystem::create_directories(folder);
  program = folder + "/mirvocfg";
  ASSERT_GE(program.size(), 299u);
  std::filesystem::copy_file(test::MirvocfgPath(), program);

  // No file anywhere: written beside the program.
  Result r = Run("C", "off");
  EXPECT_EQ(test::ReadFile(folder + "/mirvo.cfg"), test::ConfigBytes(NewTridentRecord()));
  // Found there and written back there.
  r = Run("DC", "off");
  ConfigRecord expected = NewTridentRecord();
  expected.dithering = 0;
  EXPECT_EQ(test::ReadFile(folder + "/mirvo.cfg"), test::ConfigBytes(expected));
  EXPECT_EQ(r.screen.MessageRow("Making new"), 0);
  // Nothing was written anywhere else.
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path())) {
    if (e.path().filename() == "mirvo.cfg") ++files;
  }
  EXPECT_EQ(files, 1u);

  // The viewer beside it finds the same file.
  test::WriteFile(folder + "/mirvo", test::ReadFile(test::MirvoPath()));
  std::filesystem::permissions(folder + "/mirvo", std::filesystem::perms::owner_all);
  test::RunOptions o;
  o.cwd = work_dir;
  o.env["MIRVO_SCREEN"] = "none";
  test::RunResult viewer = test::Run({folder + "/mirvo", "-c"}, o);
  EXPECT_EQ(viewer.status, 1) << viewer.out;
  EXPECT_NE(viewer.out.find("Dithering    :none\n"), std::string::npos) << viewer.out;
}

TEST_F(ConfigProgram, LoadedFiles) {
  struct Case {
    const char* name;
    std::string file;
    ConfigRecord written;  // after C
    const char* verdict;
  };
  std::string good = test::ConfigBytes(test::VesaRecord());
  std::string other_version = good;
  other_version[7] = '4';

  ConfigRecord wild = test::VesaRecord();
  wild.adapter = 5;
  wild.dithering = 2;
  wild.scaling = -1;
  wild.loading = 3;
  wild.gamma = 9;
  wild.default_mode = 10;
  ConfigRecord tamed = wild;
  tamed.adapter = AdapterTrident;  // no VESA BIOS
  tamed.dithering = 1;
  tamed.scaling = 1;
  tamed.loading = 2;
  tamed.gamma = 100;
  tamed.default_mode = 0;
  ConfigRecord high = test::VesaRecord();
  high.adapter = -1;
  high.gamma = 401;
  high.default_mode = -3;
  ConfigRecord high_tamed = high;
  high_tamed.adapter = AdapterTrident;
  high_tamed.gamma = 100;
  high_tamed.default_mode = 0;

  const Case cases[] = {
      {"59 bytes", good.substr(0, 59), NewTridentRecord(), "INVALID"},
      {"another version", other_version, NewTridentRecord(), "INVALID"},
      {"longer than 60 bytes", good + "extra", test::VesaRecord(), "OK"},
      {"fields out of range", test::ConfigBytes(wild), tamed, "OK"},
      {"fields out of range the other way", test::ConfigBytes(high), high_tamed, "OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(work_cfg, c.file);
    Result r = Run("C", "off");
    EXPECT_EQ(test::ReadFile(work_cfg), test::ConfigBytes(c.written));
    EXPECT_GT(r.screen.MessageRow(std::string("Loading 'mirvo.cfg'...") + c.verdict), 0);
    EXPECT_EQ(r.screen.MessageRow("Making new mirvo.cfg.") > 0, std::string(c.verdict) == "INVALID");
  }

  // Paradise's own rows are offered even where the record has them off.
  ConfigRecord paradise = Record(AdapterParadise, NoModes, AllGran64);
  test::WriteFile(work_cfg, test::ConfigBytes(paradise));
  Result r = Run("", "off");
  EXPECT_EQ(r.screen.Text(3, 52, 61), "Paradise  ");
  EXPECT_EQ(r.screen.Text(4, 2, 31), " 1  640x480  15    $062    N  ");
  EXPECT_EQ(r.screen.Text(7, 2, 31), " 4  800x600  15    $063    N  ");
  EXPECT_EQ(r.screen.Text(5, 2, 31), " 2  640x480  16               ");
}

TEST_F(ConfigProgram, MenuKeys) {
  // Letters in either case; each option wraps round.
  Result r = Run("dDsSSwWwW" "C", "off");
  ConfigRecord expected = NewTridentRecord();
  expected.scaling = 1;
  expected.loading = 0;
  EXPECT_EQ(test::ReadFile(prog_cfg), test::ConfigBytes(expected));
  EXPECT_EQ(r.screen.Value(8), "be quiet");

  // Default mode steps through the rows switched on and wraps to none.
  std::filesystem::remove(prog_cfg);
  r = Run("yyy" "MMM" "C" "MMMMMMM" "M", "builtin");
  EXPECT_EQ(static_cast<uint8_t>(test::ReadFile(prog_cfg)[18]), 3);
  EXPECT_EQ(r.screen.Value(4), "1");

  // Cursor and function keys do nothing, though their second codes are
  // the letters M (right), G (home) and S (delete).
  std::filesystem::remove(prog_cfg);
  r = Run("yyy" "\x1b[C\x1b[H\x1b[3~\x1bOP" "C", "builtin");
  std::string bytes = test::ReadFile(prog_cfg);
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(bytes[12], 1);  // scaling
  EXPECT_EQ(bytes[18], 0);  // default mode
  EXPECT_EQ(r.screen.MessageRow("New gamma"), 0);

  // ESC, or the end of input anywhere, ends the program without writing.
  const char* quits[] = {"D\x1b" "C", "D", "G12", "U "};
  for (const char* keys : quits) {
    SCOPED_TRACE(keys);
    std::filesystem::remove(prog_cfg);
    Run(keys, "off");
    EXPECT_FALSE(test::FileExists(prog_cfg));
    EXPECT_FALSE(test::FileExists(work_cfg));
  }
  // End of input at the first 16-bit question.
  r = Run("", "builtin");
  EXPECT_FALSE(test::FileExists(prog_cfg));
  EXPECT_NE(r.screen.Messages()[10].find("REALLY 16 bit mode (or 15) [y/n]?"), std::string::npos);
}

TEST_F(ConfigProgram, ModeSelection) {
  struct Case {
    const char* keys;
    Modes modes;
  };
  const Case cases[] = {
      // on, down, 2, on, 8, up, off: only row 3 stays on
      {" \x1b[B" "2 8\x1b[A \r", {0, 0, 0, 0x6C, 0, 0, 0, 0, 0, 0}},
      // up from row 1 wraps past the unavailable rows 9-6 to row 5
      {"\x1b[A \r", {0, 0, 0, 0, 0, 0x77, 0, 0, 0, 0}},
      // 8 from row 1 wraps to row 5, 2 from row 5 back to row 1; ESC and
      // other keys are ignored
      {"8\x1b x2 \r", {0, 0x74, 0, 0, 0, 0x77, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::filesystem::remove(prog_cfg);
    Result r = Run(std::string("U") + c.keys + "C", "off");
    EXPECT_EQ(test::ReadFile(prog_cfg),
              test::ConfigBytes(Record(AdapterTrident, c.modes, AllGran64)));
    EXPECT_GT(r.screen.MessageRow("Select with arrow keys, space toggles, enter to accept"), 0);
    for (int i = 1; i <= 9; ++i) {
      EXPECT_NE(r.screen.Attr(2, i + 3), "1B") << "row " << i << " still highlighted";
      if (i <= 5) {
        EXPECT_EQ(r.screen.Text(i + 3, 29, 29), c.modes[i] != 0 ? "Y" : "N") << i;
      }
    }
  }

  // With one available row the highlight stays on it.
  ConfigRecord one = Record(AdapterVesa, NoModes, AllGran64);
  one.mode_number[5] = 0x114;
  test::WriteFile(work_cfg, test::ConfigBytes(one));
  Run("U\x1b[B\x1b[B" "8 \rC", "off");
  EXPECT_EQ(test::ReadFile(work_cfg), test::ConfigBytes(Record(AdapterVesa, NoModes, AllGran64)));

  // The default mode becomes none when its row is switched off.
  std::filesystem::remove(work_cfg);
  std::filesystem::remove(prog_cfg);
  Run("yyy" "MMM" "U22 \r" "C", "builtin");
  ConfigRecord expected = Record(
      AdapterVesa, {0, 0x110, 0x111, 0, 0x113, 0x114, 0x115, 0x116, 0x117, 0x118},
      {0, 64, 64, 64, 64, 64, 64, 64, 64, 64});
  expected.default_mode = 0;
  EXPECT_EQ(test::ReadFile(prog_cfg), test::ConfigBytes(expected));
}

TEST_F(ConfigProgram, SwitchingToVesaAsksToReadTheModeList) {
  const std::string list = "110 640 480 15 64\n112 640 480 24 16\n";
  test::WriteFile(work_cfg, test::ConfigBytes(Record(AdapterParadise, ParadiseModes, AllGran64)));

  // The list was not read in this run: no VESA row is available.
  Result r = Run("An" "C", list);
  EXPECT_EQ(test::ReadFile(work_cfg), test::ConfigBytes(Record(AdapterVesa, NoModes, AllGran64)));
  int row = r.screen.MessageRow("Read VESA mode information [y/n]? n");
  ASSERT_GT(row, 0);
  EXPECT_EQ(r.screen.Attr(2, row), "0A");
  EXPECT_EQ(r.screen.Attr(36, row), "0B");
  EXPECT_EQ(r.screen.Text(4, 2, 31), " 1  640x480  15               ");

  // Read once, then away to Trident and Paradise and back: the numbers of
  // that reading come back.
  test::WriteFile(work_cfg, test::ConfigBytes(Record(AdapterParadise, ParadiseModes, AllGran64)));
  r = Run("Ay" "AA" "An" "C", list);
  EXPECT_EQ(test::ReadFile(work_cfg),
            test::ConfigBytes(Record(AdapterVesa, {0, 0x110, 0, 0x112, 0, 0, 0, 0, 0, 0},
                                     {64, 64, 64, 16, 64, 64, 64, 64, 64, 64})));
  EXPECT_EQ(r.screen.Text(6, 2, 31), " 3  640x480  24    $112    Y  ");
}

}  // namespace

namespace {

// The viewer accepts what the configuration program writes.
TEST_F(ConfigProgram, ViewerAcceptsTheWrittenFile) {
  test::WriteFile(work_cfg, "");  // found here, so written here
  Run("AWC", "off");
  test::RunOptions options;
  options.cwd = work_dir;
  options.env["MIRVO_SCREEN"] = "none";
  test::RunResult viewer = test::Run({test::MirvoPath(), "-c"}, options);
  EXPECT_EQ(viewer.status, 1) << viewer.out << viewer.err;
  EXPECT_NE(viewer.out.find("Current configuration:\n"), std::string::npos) << viewer.out;
  EXPECT_NE(viewer.out.find("Gamma        :100\n\nVIDEO MODES (Paradise)\n"), std::string::npos)
      << viewer.out;
  EXPECT_EQ(viewer.out.find("Run mirvocfg first!"), std::string::npos);
}

}  // namespace
