// Hostile files and hostile conditions: pictures made to take minutes or
// gigabytes, endless key input, special files and outputs that cannot be
// written. Each ends quickly with a clear message and the right status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/viewer_picture_model.h"

namespace {

using Bytes = std::string;

// A flat grey progressive picture of size x size pixels (size a multiple
// of 128), as the library writes it.
Bytes FlatGreyProgressive(int size, const test::TempDir& dir) {
  test::Picture grey;
  grey.width = grey.height = size;
  grey.components = 1;
  grey.samples.assign(static_cast<size_t>(size) * size, 128);
  test::WriteJpeg(dir / "flat.jpg", grey, false, true);
  return test::ReadFile(dir / "flat.jpg");
}

// The flat picture followed by extra AC refinement scans that change
// nothing: each is a Huffman table with a single one-bit code for an
// end-of-band run of 16384 blocks, and the runs that cover the picture.
// Tiny scans, each one walking the whole picture again.
Bytes ManyScans(int size, int extra, const test::TempDir& dir) {
  Bytes base = FlatGreyProgressive(size, dir);
  const int runs = (size / 8) * (size / 8) / 16384;
  Bytes table = {'\xFF', '\xC4', 0, 2 + 1 + 16 + 1, 0x10, 1};
  table += Bytes(15, '\0');
  table += '\xE0';  // end-of-band run 16384 + 14 bits
  const Bytes scan_header = {'\xFF', '\xDA', 0, 8, 1, 1, 0, 1, 63, 0x10};
  const int bits = 15 * runs;
  Bytes data(static_cast<size_t>((bits + 7) / 8), '\0');
  const int pad = static_cast<int>(data.size()) * 8 - bits;
  if (pad > 0) data.back() = static_cast<char>((1 << pad) - 1);
  const Bytes scan = table + scan_header + data;
  const size_t end = base.rfind("\xFF\xD9");
  Bytes out = base.substr(0, end);
  for (int i = 0; i < extra; ++i) out += scan;
  return out + base.substr(end);
}

// A header that declares a size x size progressive picture, cut after its
// first scan's data: a few hundred bytes that ask for the coefficients of
// the whole picture.
Bytes GiantHeader(int size, const test::TempDir& dir) {
  test::Picture grey;
  grey.width = grey.height = 16;
  grey.components = 1;
  grey.samples.assign(256, 0);
  test::WriteJpeg(dir / "small.jpg", grey, false, true);
  Bytes b = test::ReadFile(dir / "small.jpg");
  const size_t sof = b.find("\xFF\xC2");
  for (size_t at : {sof + 5, sof + 7}) {
    b[at] = static_cast<char>(size >> 8);
    b[at + 1] = static_cast<char>(size & 0xFF);
  }
  const size_t second_scan = b.find("\xFF\xDA", b.find("\xFF\xDA") + 2);
  return b.substr(0, second_scan) + "\xFF\xD9";
}

class ViewerHostile : public ::testing::Test {
 protected:
  test::TempDir dir;
  model::Run Show(const Bytes& picture, std::map<std::string, std::string> env = {}) {
    test::WriteVesaConfig(dir.path());
    test::WriteFile(dir / "pic.jpg", picture);
    return model::RunMirvo(dir.path(), {"pic.jpg"}, env);
  }
  static std::string LastLine(const std::string& text) {
    size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n') --end;
    size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
  }
};

// A progressive picture with more scans than any encoder writes is refused
// with one line and status 2, before anything is drawn; one under the
// limit is shown.
TEST_F(ViewerHostile, TooManyScansAreRefused) {
  model::Run run = Show(ManyScans(1024, 2000, dir));
  EXPECT_EQ(run.result.status, 2);
  EXPECT_EQ(LastLine(run.result.err), "Progressive picture with more than 100 scans: refused");
  EXPECT_EQ(run.trace, "");
  EXPECT_TRUE(run.pngs.empty());

  // The library writes 6 scans for a grey picture: 94 more make 100.
  run = Show(ManyScans(1024, 94, dir));
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.pngs.size(), 1u);
  run = Show(ManyScans(1024, 95, dir));
  EXPECT_EQ(run.result.status, 2);
}

// A header that asks for more memory than the limit is refused before
// decoding starts, saying how much it needs and how to raise the limit;
// JPEGMEM sets the limit instead of the default.
TEST_F(ViewerHostile, PicturesNeedingTooMuchMemoryAreRefused) {
  model::Run run = Show(GiantHeader(30000, dir));
  EXPECT_EQ(run.result.status, 2);
  EXPECT_EQ(run.result.err,
            "Picture needs 1802 MB to decode, more than the limit of 1000 MB "
            "(JPEGMEM=1802m raises it)\n");
  EXPECT_EQ(run.trace, "");

  // A JPEGMEM the library cannot read leaves the default.
  run = Show(GiantHeader(30000, dir), {{"JPEGMEM", "lots"}});
  EXPECT_EQ(run.result.err,
            "Picture needs 1802 MB to decode, more than the limit of 1000 MB "
            "(JPEGMEM=1802m raises it)\n");

  run = Show(GiantHeader(30000, dir), {{"JPEGMEM", "1500m"}});
  EXPECT_EQ(run.result.err,
            "Picture needs 1802 MB to decode, more than the limit of 1500 MB "
            "(JPEGMEM=1802m raises it)\n");

  // 8000 x 8000 grey needs 128 MB: under the default, over a JPEGMEM of 100m.
  run = Show(GiantHeader(8000, dir), {{"JPEGMEM", "100m"}});
  EXPECT_EQ(run.result.status, 2);
  EXPECT_EQ(run.result.err,
            "Picture needs 129 MB to decode, more than the limit of 100 MB "
            "(JPEGMEM=129m raises it)\n");
  run = Show(GiantHeader(8000, dir));
  EXPECT_EQ(LastLine(run.result.err).find("Picture needs"), std::string::npos) << run.result.err;
}

// Input that never ends still ends every key wait: the typed-ahead keys
// thrown away before a wait are bounded, and the wait takes the next key.
TEST_F(ViewerHostile, EndlessInputEndsEveryKeyWait) {
  test::WriteVesaConfig(dir.path());
  test::WriteFile(dir / "pic.jpg", test::ReadFile(model::Fixture("colour.jpg")));
  for (const char* input : {"exec \"$0\" pic.jpg pic.jpg </dev/zero",
                            "yes | \"$0\" pic.jpg pic.jpg"}) {
    SCOPED_TRACE(input);
    test::RunOptions options;
    options.cwd = dir.path();
    options.env["MIRVO_SCREEN"] = "none";
    options.timeout_seconds = 30;
    test::RunResult r = test::Run({"/bin/sh", "-c", input, test::MirvoPath()}, options);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// Closed standard descriptors are opened on /dev/null at start, so the
// trace (the first file opened) never takes one's place and receives the
// program's text.
TEST_F(ViewerHostile, ClosedStandardDescriptors) {
  test::WriteVesaConfig(dir.path());
  test::WriteFile(dir / "pic.jpg", test::ReadFile(model::Fixture("colour.jpg")));
  for (const char* closing : {">&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(closing);
    test::RunOptions options;
    options.cwd = dir.path();
    options.env["MIRVO_SCREEN"] = "none";
    options.env["MIRVO_TRACE"] = dir / "trace";
    test::RunResult r = test::Run(
        {"/bin/sh", "-c", std::string("exec \"$0\" pic.jpg ") + closing, test::MirvoPath()},
        options);
    EXPECT_EQ(r.status, 0);
    const std::string trace = test::ReadFile(dir / "trace");
    EXPECT_EQ(trace.rfind("int10 AX=4F02 BX=", 0), 0u) << trace.substr(0, 200);
    EXPECT_EQ(trace.find("MIRVO"), std::string::npos);
  }
}

// Output asked for and not written (a trace, PNG screens, the text dump)
// is said once on standard error, and the run ends with status 2.
TEST_F(ViewerHostile, OutputThatCannotBeWrittenIsSaid) {
  test::WriteVesaConfig(dir.path());
  test::WriteFile(dir / "pic.jpg", test::ReadFile(model::Fixture("colour.jpg")));
  test::WriteFile(dir / "big.jpg", test::ReadFile(model::Fixture("large.jpg")));
  const std::string missing = dir / "missing";
  const std::string shots = dir / "shots";
  ASSERT_EQ(system(("mkdir " + shots).c_str()), 0);
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string limit;  // a shell command run first
    bool config_program;
    std::string err;
  } cases[] = {
      {"trace to a full device", {{"MIRVO_TRACE", "/dev/full"}}, "", false,
       "mirvo: MIRVO_TRACE: cannot write '/dev/full': No space left on device\n"},
      {"trace in a missing folder", {{"MIRVO_TRACE", missing + "/trace"}}, "", false,
       "mirvo: MIRVO_TRACE: cannot write '" + missing + "/trace': No such file or directory\n"},
      {"PNG screens in a missing folder", {{"MIRVO_SCREEN", "png:" + missing}}, "", false,
       "mirvo: cannot write screens to " + missing + ": no such directory\n"},
      // Two pictures, three screens: the first failure is said.
      {"PNG screens over a size limit", {{"MIRVO_SCREEN", "png:" + shots}}, "ulimit -f 1; ", false,
       "mirvo: cannot write " + shots + "/screen-001.png: File too large\n"},
      {"dump to a full device", {{"MIRVO_TEXT_DUMP", "/dev/full"}}, "", true,
       "mirvocfg: MIRVO_TEXT_DUMP: cannot write '/dev/full': No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RunOptions options;
    options.cwd = dir.path();
    options.env = {{"MIRVO_SCREEN", "none"}};
    options.unset_env = {"MIRVO_VESA"};
    for (const auto& [k, v] : c.env) options.env[k] = v;
    const std::string program = c.config_program ? test::MirvocfgPath() : test::MirvoPath();
    const std::string args = c.config_program ? "" : " big.jpg big.jpg";
    test::RunResult r = test::Run(
        {"/bin/sh", "-c", "trap '' XFSZ; " + c.limit + "exec \"$0\"" + args, program}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
}

// A mode-list file must be a regular file of at most 64 KB: anything else
// gets a message at once and the built-in list.
TEST_F(ViewerHostile, ModeListMustBeARegularFileOfBoundedSize) {
  test::WriteVesaConfig(dir.path());
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  test::WriteFile(dir / "big", std::string(64 * 1024 + 1, '\n'));
  test::WriteFile(dir / "just", std::string(64 * 1024, '\n'));
  const std::string not_regular = "' is not a regular file; using the built-in list\n";
  struct Case {
    std::string list;
    std::string err;
  } cases[] = {
      {"/dev/zero", "mirvo: MIRVO_VESA: the mode list '/dev/zero" + not_regular},
      {fifo, "mirvo: MIRVO_VESA: the mode list '" + fifo + not_regular},
      {dir.path(), "mirvo: MIRVO_VESA: the mode list '" + dir.path() + not_regular},
      {dir / "big", "mirvo: MIRVO_VESA: the mode list '" + (dir / "big") +
                        "' is larger than 64 KB; using the built-in list\n"},
      {dir / "none", "mirvo: MIRVO_VESA: cannot read the mode list '" + (dir / "none") +
                         "': No such file or directory; using the built-in list\n"},
      {dir / "just", ""},  // empty lines: an empty list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    test::RunOptions options;
    options.cwd = dir.path();
    options.env = {{"MIRVO_SCREEN", "none"}, {"MIRVO_VESA", c.list}};
    options.timeout_seconds = 10;
    test::RunResult r = test::Run({test::MirvoPath(), "-c"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

// A mode that cannot be set ends the run with a message and status 2
// instead of showing nothing and printing the timing.
TEST_F(ViewerHostile, ModeThatCannotBeSetIsReported) {
  struct Case {
    const char* name;
    int16_t adapter;
    uint16_t mode;  // in row 2 (640 x 480 x 16), the only row
    std::map<std::string, std::string> env;
    std::string out;  // after the banner
    std::string err;
  } cases[] = {
      {"8-bit VESA mode", AdapterVesa, 0x101, {}, "",
       "Can't set video mode 101h (row 2: 640x480, 16 bits)!\n"},
      {"unknown VESA mode", AdapterVesa, 0x1FF, {}, "",
       "Can't set video mode 1FFh (row 2: 640x480, 16 bits)!\n"},
      {"larger than display memory", AdapterVesa, 0x120,
       {{"MIRVO_VESA", dir / "modes"}}, "", "Can't set video mode 120h (row 2: 640x480, 16 bits)!\n"},
      {"no VESA BIOS", AdapterVesa, 0x111, {{"MIRVO_VESA", "off"}}, "",
       "Can't set video mode 111h (row 2: 640x480, 16 bits)!\n"},
      {"Trident mode the card lacks", AdapterTrident, 0x5C, {}, "",
       "Can't set video mode 5Ch (row 2: 640x480, 16 bits)!\n"},
      {"unknown adapter", 5, 0x111, {}, "What? Unknown adapter\n", ""},
  };
  test::WriteFile(dir / "modes", "120 4096 4096 16 64\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigRecord record = test::VesaRecord();
    record.adapter = c.adapter;
    for (int i = 0; i < ModeRows; ++i) record.mode_number[i] = i == 2 ? c.mode : 0;
    test::WriteFile(dir / "mirvo.cfg", test::ConfigBytes(record));
    test::WriteFile(dir / "pic.jpg", test::ReadFile(model::Fixture("colour.jpg")));
    model::Run run = model::RunMirvo(dir.path(), {"pic.jpg"}, c.env);
    EXPECT_EQ(run.result.status, 2);
    EXPECT_EQ(run.after_banner, c.out);
    EXPECT_EQ(run.result.err, c.err);
  }
}

}  // namespace
