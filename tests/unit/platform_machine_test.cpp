// The emulated PC's settings read from the environment: each variable's
// accepted values, the ones refused with a warning (and the default kept),
// and empty values taken as unset; the record tests boot with; and the
// machine used before it boots.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "platform/pc.h"
#include "platform/settings.h"
#include "tests/support/fixtures.h"

namespace {

// Every variable the cases set. Each case unsets all of them first, so nothing from an earlier
// case or from the runner's environment reaches the next one.
const char* const Variables[] = {"MIRVO_SCREEN",    "MIRVO_XMS_KB", "MIRVO_VESA",
                                 "MIRVO_TRACE",     "MIRVO_TEXT_DUMP", "MIRVO_EXIF"};

// The fields a case looks at, with the defaults as initial values.
struct Expected {
  std::string screen = "auto";
  std::string protocol;
  // The XMS size kept when the variable is unset, empty or refused; the refusal warnings below
  // quote the same 65536.
  long xms_kb = 65536;
  bool vesa = true;
  size_t vesa_modes = 20;  // the built-in list
  std::string trace;
  std::string text_dump;
  bool exif = true;
  std::string warning;  // standard error, "" when silent
};

// One row of the table: a label for SCOPED_TRACE, the variables to set, and the settings and
// warning the read must give.
struct Case {
  const char* name;
  std::map<std::string, std::string> env;  // "@" in a value: the case's folder
  Expected want;
};

// Starts from the defaults and applies only the fields a case changes, so each row states just its
// difference; a case that expects every default writes {} instead.
Expected With(std::function<void(Expected&)> change) {
  Expected e;
  change(e);
  return e;
}

// Searches again after the inserted text, so a replacement that contains the searched text cannot
// loop; "@/trace" with folder "/tmp/d" becomes "/tmp/d/trace".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(MachineSettings, EnvironmentValuesAndTheirWarnings) {
  // Booted once with no screen, so that the warnings are all a case says.
  pc::MachineSettings quiet;
  quiet.screen = "none";
  // Boot writes nothing more to standard error after this, so the captures below hold only what
  // each read prints.
  pc::Boot(quiet);

  test::TempDir dir;
  // The blank line between the two entries is skipped, so this list gives two modes; the second
  // ends with the fail flag checked after the loop.
  test::WriteFile(dir / "modes", "110 640 480 15 64\n\n112 640 480 24 4 fail\n");
  test::WriteFile(dir / "bad", "110 640 480 15 64\n112 640 480\n");
  // One byte past 64 KB, so it is the size alone that is refused.
  test::WriteFile(dir / "big", std::string(64 * 1024 + 1, ' '));
  // A folder, given where a regular file is wanted.
  mkdir((dir / "folder").c_str(), 0755);

  // Ends every mode-list warning; those cases keep the built-in list and so still expect 20 modes.
  const std::string list_default = "; using the built-in list\n";
  const Case cases[] = {
      {"nothing set", {}, {}},
      {"all empty", {{"MIRVO_SCREEN", ""}, {"MIRVO_XMS_KB", ""}, {"MIRVO_VESA", ""},
                     {"MIRVO_TRACE", ""}, {"MIRVO_TEXT_DUMP", ""}, {"MIRVO_EXIF", ""}}, {}},

      {"screen window", {{"MIRVO_SCREEN", "window"}}, With([](Expected& e) { e.screen = "window"; })},
      {"screen none", {{"MIRVO_SCREEN", "none"}}, With([](Expected& e) { e.screen = "none"; })},
      {"screen png folder", {{"MIRVO_SCREEN", "png:/tmp/shots"}},
       With([](Expected& e) { e.screen = "png:/tmp/shots"; })},
      {"screen sixel", {{"MIRVO_SCREEN", "terminal:sixel"}},
       With([](Expected& e) { e.screen = "terminal"; e.protocol = "sixel"; })},
      {"screen symbols", {{"MIRVO_SCREEN", "terminal:symbols"}},
       With([](Expected& e) { e.screen = "terminal"; e.protocol = "symbols"; })},
      {"screen png without folder", {{"MIRVO_SCREEN", "png:"}},
       With([](Expected& e) {
         // "png:" with no folder is refused whole, so the screen stays at the default "auto".
         e.warning = "mirvo: MIRVO_SCREEN='png:' is not auto, window, terminal, terminal:sixel, "
                     "terminal:kitty, terminal:iterm, terminal:symbols, png:DIR or none; using auto\n";
       })},
      {"screen in capitals", {{"MIRVO_SCREEN", "Window"}},
       With([](Expected& e) {
         // Values are matched with their case: "Window" is not "window".
         e.warning = "mirvo: MIRVO_SCREEN='Window' is not auto, window, terminal, terminal:sixel, "
                     "terminal:kitty, terminal:iterm, terminal:symbols, png:DIR or none; using auto\n";
       })},
      {"screen unknown protocol", {{"MIRVO_SCREEN", "terminal:vt100"}},
       With([](Expected& e) {
         e.warning = "mirvo: MIRVO_SCREEN='terminal:vt100' is not auto, window, terminal, "
                     "terminal:sixel, terminal:kitty, terminal:iterm, terminal:symbols, png:DIR or "
                     "none; using auto\n";
       })},

      {"no XMS", {{"MIRVO_XMS_KB", "0"}}, With([](Expected& e) { e.xms_kb = 0; })},
      {"XMS at its limit", {{"MIRVO_XMS_KB", "4194304"}},
       With([](Expected& e) { e.xms_kb = 4194304; })},
      {"XMS past its limit", {{"MIRVO_XMS_KB", "4194305"}},
       With([](Expected& e) {
         // One past the upper bound is refused, and the default is kept rather than the bound.
         e.warning = "mirvo: MIRVO_XMS_KB='4194305' is not a number of KB from 0 to 4194304; "
                     "using 65536\n";
       })},
      {"XMS negative", {{"MIRVO_XMS_KB", "-1"}},
       With([](Expected& e) {
         e.warning = "mirvo: MIRVO_XMS_KB='-1' is not a number of KB from 0 to 4194304; using 65536\n";
       })},
      {"XMS with a unit", {{"MIRVO_XMS_KB", "64k"}},
       With([](Expected& e) {
         e.warning = "mirvo: MIRVO_XMS_KB='64k' is not a number of KB from 0 to 4194304; using 65536\n";
       })},
      {"XMS past 64 bits", {{"MIRVO_XMS_KB", "99999999999999999999"}},
       With([](Expected& e) {
         // A number too large even for 64 bits must be refused, not wrapped into the range.
         e.warning = "mirvo: MIRVO_XMS_KB='99999999999999999999' is not a number of KB from 0 to "
                     "4194304; using 65536\n";
       })},

      {"no VESA BIOS", {{"MIRVO_VESA", "off"}}, With([](Expected& e) { e.vesa = false; })},
      {"VESA mode list", {{"MIRVO_VESA", "@/modes"}},
       With([](Expected& e) { e.vesa_modes = 2; })},
      {"VESA list missing", {{"MIRVO_VESA", "@/missing"}},
       With([&](Expected& e) {
         // The "@" here is replaced with the folder as well, so the message quotes the path as it
         // was set; the system's error text follows the colon.
         e.warning = "mirvo: MIRVO_VESA: cannot read the mode list '@/missing': No such file or "
                     "directory" + list_default;
       })},
      {"VESA list malformed", {{"MIRVO_VESA", "@/bad"}},
       With([&](Expected& e) {
         e.warning = "mirvo: MIRVO_VESA: @/bad: line 2 is not 'MODE WIDTH HEIGHT BITS GRANULARITY "
                     "[fail]' (mode in hex)" + list_default;
       })},
      {"VESA list a folder", {{"MIRVO_VESA", "@/folder"}},
       With([&](Expected& e) {
         e.warning = "mirvo: MIRVO_VESA: the mode list '@/folder' is not a regular file" + list_default;
       })},
      {"VESA list too large", {{"MIRVO_VESA", "@/big"}},
       With([&](Expected& e) {
         e.warning = "mirvo: MIRVO_VESA: the mode list '@/big' is larger than 64 KB" + list_default;
       })},

      {"trace", {{"MIRVO_TRACE", "@/trace"}}, With([](Expected& e) { e.trace = "@/trace"; })},
      {"text dump", {{"MIRVO_TEXT_DUMP", "@/dump"}},
       With([](Expected& e) { e.text_dump = "@/dump"; })},

      {"Exif applied", {{"MIRVO_EXIF", "apply"}}, {}},
      {"Exif ignored", {{"MIRVO_EXIF", "ignore"}}, With([](Expected& e) { e.exif = false; })},
      {"Exif other", {{"MIRVO_EXIF", "no"}},
       With([](Expected& e) {
         // Only "apply" and "ignore" are accepted; "apply" itself expects every default.
         e.warning = "mirvo: MIRVO_EXIF='no' is not apply or ignore; using apply\n";
       })},

      {"each variable read on its own",
       {{"MIRVO_SCREEN", "bogus"}, {"MIRVO_XMS_KB", "1024"}, {"MIRVO_EXIF", "ignore"}},
       With([](Expected& e) {
         // A refused MIRVO_SCREEN does not stop the other variables from being taken.
         e.xms_kb = 1024;
         e.exif = false;
         e.warning = "mirvo: MIRVO_SCREEN='bogus' is not auto, window, terminal, terminal:sixel, "
                     "terminal:kitty, terminal:iterm, terminal:symbols, png:DIR or none; using auto\n";
       })},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing all of them first makes a case that sets nothing see an empty environment.
    for (const char* v : Variables) unsetenv(v);
    // "@" in a value becomes the case's temporary folder; the last argument overwrites any value
    // already there.
    for (const auto& [name, value] : c.env) setenv(name.c_str(), Replace(value, "@", dir.path()).c_str(), 1);
    Expected want = c.want;
    // The expected paths and warning get the same substitution, so both sides name the same
    // folder.
    want.trace = Replace(want.trace, "@", dir.path());
    want.text_dump = Replace(want.text_dump, "@", dir.path());
    want.warning = Replace(want.warning, "@", dir.path());

    // Only the read is inside the capture, so the warning compared is exactly what this read
    // printed.
    testing::internal::CaptureStderr();
    const pc::MachineSettings got = pc::ReadSettingsFromEnvironment(pc::Program::Viewer);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), want.warning);

    EXPECT_EQ(got.screen, want.screen);
    EXPECT_EQ(got.terminal_protocol, want.protocol);
    EXPECT_EQ(got.xms_kb, want.xms_kb);
    EXPECT_EQ(got.vesa, want.vesa);
    EXPECT_EQ(got.trace_path, want.trace);
    EXPECT_EQ(got.text_dump, want.text_dump);
    EXPECT_EQ(got.exif_orientation, want.exif);
    // ASSERT, so the indexing below never reaches past the list.
    ASSERT_EQ(got.vesa_modes.size(), want.vesa_modes);
    // Only the "VESA mode list" case expects exactly two modes.
    if (want.vesa_modes == 2) {
      // "112 640 480 24 4 fail": hexadecimal mode, decimal sizes, the failing flag.
      EXPECT_EQ(got.vesa_modes[0].mode, 0x110);
      EXPECT_FALSE(got.vesa_modes[0].info_fails);
      EXPECT_EQ(got.vesa_modes[1].mode, 0x112);
      EXPECT_EQ(got.vesa_modes[1].bits, 24);
      EXPECT_EQ(got.vesa_modes[1].granularity, 4);
      EXPECT_TRUE(got.vesa_modes[1].info_fails);
    }
  }
}

// A record made in code is what an empty environment gives, so tests that
// boot with one run the machine the programs run; the configuration
// program's warnings carry its own name.
TEST(MachineSettings, RecordDefaultsAndTheProgramsName) {
  // With nothing set, the read must give the same record as a default-constructed one.
  for (const char* v : Variables) unsetenv(v);
  const pc::MachineSettings made;
  const pc::MachineSettings read = pc::ReadSettingsFromEnvironment(pc::Program::Viewer);
  EXPECT_EQ(made.screen, read.screen);
  EXPECT_EQ(made.xms_kb, read.xms_kb);
  EXPECT_EQ(made.vesa, read.vesa);
  ASSERT_EQ(made.vesa_modes.size(), read.vesa_modes.size());
  // Per entry only mode and bits are compared.
  for (size_t i = 0; i < made.vesa_modes.size(); ++i) {
    EXPECT_EQ(made.vesa_modes[i].mode, read.vesa_modes[i].mode);
    EXPECT_EQ(made.vesa_modes[i].bits, read.vesa_modes[i].bits);
  }
  EXPECT_EQ(made.exif_orientation, read.exif_orientation);

  // A refused value, to see which program name starts the warning.
  setenv("MIRVO_EXIF", "sideways", 1);
  testing::internal::CaptureStderr();
  const pc::MachineSettings config = pc::ReadSettingsFromEnvironment(pc::Program::ConfigProgram);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mirvocfg: MIRVO_EXIF='sideways' is not apply or ignore; using apply\n");
  EXPECT_EQ(config.program, pc::Program::ConfigProgram);
  // Unset again so that later tests in this program see no leftover variable.
  unsetenv("MIRVO_EXIF");
}

// A device used before the machine boots is a programming error: the
// program stops with a message that says which, instead of booting a
// machine of its own. Each case runs in a fresh process.
TEST(MachineBoot, DevicesUsedBeforeBootStopTheProgram) {
  // In this style the child runs the test program again with only this test, instead of forking,
  // so it has not booted the machine the earlier test booted; the deaths below depend on that.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A video BIOS call before boot is reported as the hardware trace being used first.
  EXPECT_DEATH(
      {
        pc::Regs r;
        r.SetAX(0x4F00);
        pc::Int10(r);
      },
      "^mirvo: the hardware trace used before the machine booted \\(pc::Boot comes first\\)\n");
  // The same stop for extended memory and the keyboard; these expressions match part of the
  // message only.
  EXPECT_DEATH(pc::XmsPresent(), "extended memory used before the machine booted");
  EXPECT_DEATH(pc::ReadKey(), "the keyboard used before the machine booted");
}

}  // namespace
