// libFuzzer target: arbitrary bytes as a picture file, taken the whole way
// the picture cycle takes a picture on the emulated PC: DecodePicture, then
// FinishRows and DrawRows into the emulated display memory, then the store
// is closed. The settings (scaling, mode row, loading display, dithering,
// gamma) are picked from the input so that every path is reached.
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The JPEG library's header needs stdio's FILE first.
#include <jpeglib.h>

#include "common/adapters.h"
#include "common/mode_table.h"
#include "common/viewer_settings.h"
#include "display/finish_rows.h"
#include "display/geometry.h"
#include "display/image_store.h"
#include "platform/pc.h"
#include "tests/fuzz/fuzz_machine.h"
#include "platform/settings.h"
#include "video/video.h"
#include "viewer/decode.h"

namespace {

// Single-scan pictures larger than this are left out: decoding them takes
// time in proportion to their size and finds nothing new. Pictures of
// several scans are taken at any size: the memory limit (JPEGMEM, set small
// below) and the scan limit refuse the giant ones before they take long.
constexpr unsigned long MaxPixels = 1UL << 22;

char picture_path[256];

struct PeekErrors {
  jpeg_error_mgr pub;
  jmp_buf resume;
};

void PeekErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<PeekErrors*>(cinfo->err)->resume, 1);
}
void PeekSilent(j_common_ptr, int) {}

// Whether the header announces a single-scan picture too large to be worth
// decoding.
bool TooLarge(const uint8_t* data, size_t size) {
  jpeg_decompress_struct d;
  PeekErrors err;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = PeekErrorExit;
  err.pub.emit_message = PeekSilent;
  bool large = false;
  if (setjmp(err.resume) == 0) {
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK) {
      const bool several_scans = d.progressive_mode || d.comps_in_scan < d.num_components;
      large = !several_scans &&
              static_cast<unsigned long>(d.image_width) * d.image_height > MaxPixels;
    }
  }
  jpeg_destroy_decompress(&d);
  return large;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A bound for the library's whole-picture buffers (files of several
  // scans): headers that ask for more are refused before decoding.
  setenv("JPEGMEM", "64m", 1);
  const char* tmp = std::getenv("TMPDIR");
  std::snprintf(picture_path, sizeof picture_path, "%s/mirvo-fuzz-%d.jpg",
                tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", static_cast<int>(getpid()));
  ResetModeTable();
  for (int i = 1; i < ModeRows; ++i) {
    ModeTable[i].mode_number = static_cast<uint16_t>(0x10F + i);
    ModeTable[i].granularity = 64;
  }
  Settings = ViewerSettings{};
  Settings.adapter = AdapterVesa;
  pc::MachineSettings settings;
  settings.screen = "none";
  settings.xms_kb = 65536;
  fuzz::BootMachine(settings);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (TooLarge(data, size)) return 0;
  FILE* f = std::fopen(picture_path, "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  const uint32_t pick = static_cast<uint32_t>(size) * 2654435761u ^
                        (size > 0 ? data[size / 2] * 40503u : 0u);
  Settings.scaling = static_cast<int16_t>(pick % 4);  // 3: an unknown scaling
  Settings.requested_mode = Settings.mode = static_cast<int16_t>((pick >> 2) % 10);
  Settings.loading = static_cast<int16_t>((pick >> 6) % 3);
  Settings.dithering = static_cast<int16_t>((pick >> 8) % 2);
  Settings.gamma = static_cast<int16_t>(10 + (pick >> 9) % 400);

  // As the picture cycle shows a picture.
  if (DecodePicture(picture_path) != 0) {
    const int32_t rows = Geometry.resized_height;
    if (Settings.loading != 2) {
      FinishRows(Settings.dithering, 0, rows);
      DrawRows(0, rows);
    }
    StoreClose();
    StoreIsOpen = 0;
  }
  std::remove(picture_path);
  return 0;
}
