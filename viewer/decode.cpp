// Decoding of one JPEG file into the image store.
//
// libjpeg reads the file; the viewer asks for grey output for grey files and
// RGB otherwise, learns the picture's size before the first row, and then
// pulls the decoded rows in batches. Each row that some output row maps to
// is resampled to the resized width through the column steps and written to
// the store once for every output row that maps to it.
//
// Decoded rows that no output row needs are skipped by the library
// (jpeg_skip_scanlines): it then does no colour conversion for them and, for
// whole rows of MCUs, no inverse DCT either. The rows that are read are the
// same pixels as in a full decode. Batches, counters and percentages do not
// change: a skipped row is counted as decoded like any other.
//
// Every fatal error, the library's and the viewer's own, goes through one
// error exit: it prints the message, closes the store, releases the
// library's memory and jumps back into DecodePicture, which closes the file
// and reports failure. The jump skips the frames of the library and of the
// steps below, so none of them may hold an object with a destructor: this
// file is plain C-style code on purpose.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// The JPEG library's header needs stdio's FILE first.
#include <jpeglib.h>

#include "common/viewer_settings.h"
#include "display/finish_rows.h"
#include "display/geometry.h"
#include "display/image_store.h"
#include "video/video.h"
#include "viewer/picture_cycle.h"

namespace {

// Rows of one batch: a whole row of MCUs (8 rows, 16 with vertical
// subsampling), the last batch of a picture whatever is left. The library
// hands out one row group (one to four rows) a call, so a batch is
// gathered from several calls. Set in output_init.
JDIMENSION BatchRows = 0;

// The resume point of DecodePicture, used by the error exit.
jmp_buf ResumePoint;

// The picture being decoded; its error record is reached through it. Valid
// only while DecodePicture runs.
jpeg_decompress_struct* Decoder = nullptr;

// Column steps in samples of a decoded row (a step of one pixel is three
// samples in RGB output, one in grey), worked out once per picture so that
// resampling does no multiplication per pixel. The entry of the last
// column is 0: no step follows it.
int32_t SampleSteps[MaxMapColumns];

// Where the decoded rows of the current batch are put by the library.
JSAMPARRAY Batch = nullptr;

// One bit per decoded row: set when some output row is made from it. Filled
// in output_init from the row map (a picture may be 65500 rows high).
constexpr int32_t MaxDecodedRows = 65536;
uint8_t NeededRows[MaxDecodedRows / 8];

// Whether decoded row r is made into any output row. Rows beyond the
// table (cannot happen with a valid JPEG) count as needed.
bool DecodedRowNeeded(int32_t r) {
  if (r < 0 || r >= MaxDecodedRows) return true;
  return (NeededRows[r >> 3] >> (r & 7) & 1) != 0;
}

// Marks the decoded rows that the row map assigns to output rows. (Where
// output rows were made from decoded columns, as for a picture turned a
// quarter turn, the column map would name the decoded rows needed.)
void MarkNeededRows() {
  std::memset(NeededRows, 0, sizeof NeededRows);
  const int32_t rows = Geometry.resized_height < MaxMapRows ? Geometry.resized_height : MaxMapRows;
  for (int32_t i = 0; i < rows; ++i) {
    const int32_t r = Geometry.row_map[i];
    if (r >= 0 && r < MaxDecodedRows) NeededRows[r >> 3] |= static_cast<uint8_t>(1u << (r & 7));
  }
}

// The input file's buffer: the library asks for 4 KB at a time, and reading
// the file in larger pieces saves most of the system calls.
constexpr size_t InputBufferSize = 1 << 16;
char InputBuffer[InputBufferSize];

// Prints one message on the standard error stream, followed by a newline.
void MessageRoutine(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
}

// The error exit, given the message text: prints it, closes the store if it
// is open, releases everything the library holds and resumes DecodePicture.
[[noreturn]] void ErrorExit(const char* text) {
  MessageRoutine(text);
  if (StoreIsOpen != 0) {
    StoreClose();
    StoreIsOpen = 0;
  }
  jpeg_destroy_decompress(Decoder);
  std::longjmp(ResumePoint, 1);
}

// The library's fatal errors: formatted as the library formats them.
void error_exit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  ErrorExit(text);
}

// The library's warnings and trace messages that its emit_message lets
// through (at trace level 0 only the first corrupt-data warning of a
// picture).
void output_message(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  MessageRoutine(text);
}

// A failed store transfer while decoding ends the picture like any other
// fatal error.
void StoreFailed(const char* message) { ErrorExit(message); }

// After the header: grey output for grey files, RGB for everything else. A
// colour space the library cannot turn into RGB (CMYK, YCCK) makes it raise
// its conversion error when decompression starts.
void d_ui_method_selection(j_decompress_ptr cinfo) {
  if (cinfo->jpeg_color_space == JCS_GRAYSCALE) {
    cinfo->out_color_space = JCS_GRAYSCALE;
  } else {
    cinfo->out_color_space = JCS_RGB;
  }
}

// Before the first row: the geometry, the store, and the step table.
void output_init(j_decompress_ptr cinfo) {
  Geometry.image_width = static_cast<int32_t>(cinfo->output_width);
  Geometry.image_height = static_cast<int32_t>(cinfo->output_height);
  const char* message = ComputeGeometry();
  if (message != nullptr) ErrorExit(message);

  const int32_t width = Geometry.resized_width;
  const int32_t height = Geometry.resized_height;
  StoreIsOpen = StoreOpen((height + 1) * width * 3);
  if (StoreIsOpen == 0) ErrorExit("no memory for RGB image!\n");

  const int32_t components = cinfo->output_components;
  for (int32_t x = 0; x + 1 < width; ++x) SampleSteps[x] = Geometry.column_steps[x] * components;
  if (width > 0) SampleSteps[width - 1] = 0;

  // The batch rows start one byte past the library's alignment. On aligned
  // rows the library's colour conversion writes with non-temporal stores,
  // which bypass the cache, and resampling would then read every row it
  // needs from main memory; unaligned rows stay in the cache.
  const JDIMENSION row_samples =
      cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components);
  BatchRows = static_cast<JDIMENSION>(cinfo->max_v_samp_factor * DCTSIZE);
  Batch = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                      row_samples + 1, BatchRows);
  for (JDIMENSION i = 0; i < BatchRows; ++i) Batch[i] += 1;
  MarkNeededRows();
}

// Fills the next batch: the needed rows are read into their places in
// Batch, the others skipped. Returns the batch's number of rows (those
// read and those skipped); 0 only if the library delivers nothing.
//
// The picture's last row is always read, never skipped: skipping to the end
// would leave the rest of the file unread, and a damaged or cut-off end
// would then go unreported.
JDIMENSION FillBatch(j_decompress_ptr cinfo) {
  const JDIMENSION first = cinfo->output_scanline;
  JDIMENSION end = first + BatchRows;
  if (end > cinfo->output_height || end < first) end = cinfo->output_height;
  const JDIMENSION last = cinfo->output_height - 1;
  while (cinfo->output_scanline < end) {
    const JDIMENSION row = cinfo->output_scanline;
    JDIMENSION run = row + 1;
    if (DecodedRowNeeded(static_cast<int32_t>(row)) || row == last) {
      while (run < end && (DecodedRowNeeded(static_cast<int32_t>(run)) || run == last)) ++run;
      while (cinfo->output_scanline < run) {
        const JDIMENSION at = cinfo->output_scanline;
        const JDIMENSION got = jpeg_read_scanlines(cinfo, Batch + (at - first), run - at);
        if (got == 0) return at - first;  // cannot happen with a file source; never spin
      }
    } else {
      while (run < end && !DecodedRowNeeded(static_cast<int32_t>(run)) && run != last) ++run;
      const JDIMENSION skipped = jpeg_skip_scanlines(cinfo, run - row);
      if (skipped == 0) return row - first;
    }
  }
  return end - first;
}

// Resamples one decoded RGB row into the RowBuffer, stored order red, blue,
// green.
void ResampleRgb(const JSAMPLE* p, int32_t width) {
  uint8_t* out = RowBuffer;
  for (int32_t x = 0; x < width; ++x) {
    out[0] = p[0];
    out[1] = p[2];
    out[2] = p[1];
    out += 3;
    p += SampleSteps[x];
  }
}

// Resamples one decoded grey row: three equal bytes a pixel.
void ResampleGrey(const JSAMPLE* p, int32_t width) {
  uint8_t* out = RowBuffer;
  for (int32_t x = 0; x < width; ++x) {
    out[0] = out[1] = out[2] = p[0];
    out += 3;
    p += SampleSteps[x];
  }
}

// One batch of n decoded rows: stores each row as often as the row map asks,
// then shows the progress or draws the new rows.
void put_pixel_rows(j_decompress_ptr cinfo, JDIMENSION n) {
  const int32_t first = RowsStored;
  const int32_t width = Geometry.resized_width;
  const int32_t height = Geometry.resized_height;
  const int32_t row_bytes = width * 3;
  const bool grey = cinfo->output_components == 1;
  for (JDIMENSION j = 0; j < n; ++j) {
    // A row that no output row maps to is not resampled at all.
    if (RowsStored < height && Geometry.row_map[RowsStored] == RowsDecoded) {
      if (grey) {
        ResampleGrey(Batch[j], width);
      } else {
        ResampleRgb(Batch[j], width);
      }
      do {
        if (row_bytes > 0) StoreWrite(RowsStored * row_bytes, RowBuffer, row_bytes);
        ++RowsStored;
      } while (RowsStored < height && Geometry.row_map[RowsStored] == RowsDecoded);
    }
    ++RowsDecoded;
  }
  // A picture resized to no rows has no percentage to show.
  if (Settings.loading == 1 && height > 0) {
    std::printf("\r%3ld%%", static_cast<long>((RowsStored * 100 + 1) / height));
    std::fflush(stdout);
  }
  if (Settings.loading == 2) {
    FinishRows(Settings.dithering, first, RowsStored);
    DrawRows(first, RowsStored);
  }
}

}  // namespace

int DecodePicture(const char* name) {
  FILE* input = std::fopen(name, "rb");
  if (input == nullptr) {
    std::fprintf(stderr, "can't open %s\n", name);
    return 0;
  }
  std::setvbuf(input, InputBuffer, _IOFBF, InputBufferSize);

  jpeg_error_mgr errors;
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&errors);
  errors.error_exit = error_exit;
  errors.output_message = output_message;
  errors.trace_level = 0;
  errors.num_warnings = 0;
  Decoder = &cinfo;
  Batch = nullptr;
  SetStoreFailureHandler(StoreFailed);

  if (setjmp(ResumePoint) != 0) {
    SetStoreFailureHandler(nullptr);
    Decoder = nullptr;
    std::fclose(input);
    return 0;
  }

  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, input);
  jpeg_read_header(&cinfo, TRUE);
  d_ui_method_selection(&cinfo);
  jpeg_start_decompress(&cinfo);
  output_init(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION n = FillBatch(&cinfo);
    if (n == 0) break;
    put_pixel_rows(&cinfo, n);
  }
  // output_term has nothing to do: the store stays open for the caller.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);

  SetStoreFailureHandler(nullptr);
  Decoder = nullptr;
  std::fclose(input);
  return 1;
}
