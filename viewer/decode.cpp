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
// Colour pictures in the common layouts are read as planes instead
// (jpeg_read_raw_data) when every batch has a row some output row needs:
// the library then stops after the inverse DCT, and only the pixels that
// resampling keeps are turned into RGB here (viewer/ycc_rows.cpp, the same
// bytes as the library's), where the library would upsample every row and
// convert every needed row whole. Rows are stored, finished, counted and
// drawn as before, and the library reads the planes in the same order as
// it reads them itself (for chroma halved down, one row of MCUs ahead), so
// its messages come out where they did.
//
// Every fatal error, the library's and the viewer's own, goes through one
// error exit: it prints the message, closes the store, releases the
// library's memory and jumps back into DecodePicture, which closes the file
// and reports failure. The jump skips the frames of the library and of the
// steps below, so none of them may hold an object with a destructor: this
// file is plain C-style code on purpose.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The JPEG library's header needs stdio's FILE first.
#include <jpeglib.h>

#include "common/viewer_settings.h"
#include "display/finish_rows.h"
#include "display/geometry.h"
#include "display/image_store.h"
#include "video/video.h"
#include "viewer/decode.h"
#include "viewer/exif.h"
#include "viewer/orientation.h"
#include "viewer/resample.h"
#include "viewer/ycc_rows.h"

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

// One decoded row resampled to the resized width, before finishing (a row
// stored more than once gets its own noise each time).
uint8_t ResampledRow[RowBufferPixels * 3];

// Where the decoded rows of the current batch are put by the library.
JSAMPARRAY Batch = nullptr;

// Photos as cameras and editors write them: the picture's orientation
// (1 is as stored; 2 to 8 go through viewer/orientation.cpp), whether the
// library delivers CMYK samples that are turned into RGB here, and whether
// they are stored inverted (as files with an Adobe marker keep them).
int16_t Orientation = 1;
bool CmykRows = false;
bool CmykInverted = false;
// Samples a pixel of a decoded row as resampled: 3 (RGB, also after the
// CMYK conversion) or 1 (grey).
int32_t RowComponents = 3;
// Whether a picture drawn while loading is drawn only when its last row is
// in: its rows do not arrive from the top of the picture as shown.
bool DrawAtEnd = false;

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

// Marks the decoded rows that some output row or column is made from. The
// geometry describes the picture as shown: shown row Y is decoded row Y
// (orientations 1, 2) or H-1-Y (3, 4); for a picture turned a quarter turn
// the decoded rows are shown columns, so the column map names them: shown
// column X is decoded row X (5, 8) or H-1-X (6, 7).
void MarkNeededRows(int32_t decoded_height) {
  std::memset(NeededRows, 0, sizeof NeededRows);
  const bool as_columns = Orientation >= 5;
  const bool from_bottom = Orientation == 3 || Orientation == 4 || Orientation == 6 ||
                           Orientation == 7;
  const int32_t* map = as_columns ? Geometry.column_map : Geometry.row_map;
  const int32_t size = as_columns ? Geometry.resized_width : Geometry.resized_height;
  const int32_t limit = as_columns ? MaxMapColumns : MaxMapRows;
  const int32_t count = size < limit ? size : limit;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t r = from_bottom ? decoded_height - 1 - map[i] : map[i];
    if (r >= 0 && r < MaxDecodedRows) NeededRows[r >> 3] |= static_cast<uint8_t>(1u << (r & 7));
  }
}

// ---- rows read as planes ---------------------------------------------------

// Whether this picture's rows are read as planes and converted here.
bool PlaneRows = false;
YccLayout Layout{};
// The planes of three consecutive batches: the one being stored, the one
// before (the chroma row above its first row) and the one after (the
// chroma row below its last row), as the library writes them:
// Planes[slot][component][row].
constexpr int PlaneSlots = 3;
JSAMPARRAY Planes[PlaneSlots][3];
// Rows a batch has in the luma plane and in each chroma plane.
int32_t LumaBatchRows = 0;
int32_t ChromaBatchRows = 0;
// The chroma planes' height: rows below it repeat the last one, as the
// library's upsampling does at the picture's bottom edge.
int32_t ChromaHeight = 0;
// The batch being stored, and the conversion's scratch.
int32_t PlaneBatch = 0;
uint8_t* PlaneScratch = nullptr;

// The input file's buffer: the library asks for 4 KB at a time, and reading
// the file in larger pieces saves most of the system calls.
constexpr size_t InputBufferSize = 1 << 16;
char InputBuffer[InputBufferSize];

// Prints one message on the standard error stream, followed by a newline.
// What went to standard output before is flushed first, so that the two
// streams keep their order when they go to one file.
void MessageRoutine(const char* text) {
  std::fflush(stdout);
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

// After the header: grey output for grey files, CMYK for CMYK and YCCK
// files (turned into RGB row by row here), RGB for everything else.
void d_ui_method_selection(j_decompress_ptr cinfo) {
  CmykRows = false;
  if (cinfo->jpeg_color_space == JCS_GRAYSCALE) {
    cinfo->out_color_space = JCS_GRAYSCALE;
  } else if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
    cinfo->out_color_space = JCS_CMYK;
    CmykRows = true;
    CmykInverted = cinfo->saw_Adobe_marker != 0;
  } else {
    cinfo->out_color_space = JCS_RGB;
  }
}

// Whether to read the picture as planes: a layout converted here, upright,
// and a row some output row needs in every batch but the last (a batch
// without one is skipped by the library, inverse DCT and all, which planes
// cannot do; the last row is always read). Decided before the library
// starts, from the geometry as it will be.
uint8_t BatchUsed[MaxDecodedRows / 8];
int32_t ForecastSteps[MaxMapColumns];

bool ChoosePlaneRows(j_decompress_ptr cinfo) {
  if (!YccRowsSuit(*cinfo) || PictureOrientation() != 1) return false;
  MapForecast forecast{};
  const auto width = static_cast<int32_t>(cinfo->image_width);
  const auto height = static_cast<int32_t>(cinfo->image_height);
  if (height > MaxDecodedRows || !ForeseeMaps(width, height, &forecast)) return false;
  const int32_t rows = cinfo->max_v_samp_factor * DCTSIZE;
  const int32_t batches = (height + rows - 1) / rows;
  std::memset(BatchUsed, 0, static_cast<size_t>(batches));
  for (int32_t i = 0; i < forecast.rows; ++i) {
    const int32_t r = ForecastRow(forecast, i);
    if (r >= 0 && r < height) BatchUsed[r / rows] = 1;
  }
  BatchUsed[batches - 1] = 1;
  for (int32_t b = 0; b < batches; ++b) {
    if (BatchUsed[b] == 0) return false;
  }
  // The columns must fit the conversion's plan (a picture shrunk more
  // than about four times across does not).
  for (int32_t x = 0; x + 1 < forecast.columns; ++x) {
    ForecastSteps[x] = ForecastColumn(forecast, x + 1) - ForecastColumn(forecast, x);
  }
  return PlanYccRows(YccLayoutOf(*cinfo), ForecastSteps, forecast.columns);
}

// Allocates the planes and the conversion's scratch.
void SetUpPlanes(j_decompress_ptr cinfo) {
  auto* common = reinterpret_cast<j_common_ptr>(cinfo);
  LumaBatchRows = cinfo->max_v_samp_factor * DCTSIZE;
  ChromaBatchRows = cinfo->comp_info[1].v_samp_factor * DCTSIZE;
  ChromaHeight = static_cast<int32_t>(cinfo->comp_info[1].downsampled_height);
  for (auto& slot : Planes) {
    for (int c = 0; c < 3; ++c) {
      const jpeg_component_info& comp = cinfo->comp_info[c];
      // The rows of a slot follow each other in one allocation; a row
      // after the last, and rows at least YccSlack long, give every row
      // the slack the conversion may read past its end.
      const JDIMENSION samples = comp.width_in_blocks * DCTSIZE;
      slot[c] = (*cinfo->mem->alloc_sarray)(
          common, JPOOL_IMAGE, samples > YccSlack ? samples : YccSlack,
          static_cast<JDIMENSION>(comp.v_samp_factor * DCTSIZE) + 1);
    }
  }
  const auto bytes = static_cast<size_t>(YccScratchBytes(Layout));
  PlaneScratch = static_cast<uint8_t*>((*cinfo->mem->alloc_large)(common, JPOOL_IMAGE, bytes));
  std::memset(PlaneScratch, 0, bytes);
}

// The chroma rows decoded row y is made from: the nearer and the far one,
// which repeat the edge rows beyond the picture's top and bottom.
void ChromaRowsOf(int32_t y, int32_t* near, int32_t* far) {
  *near = *far = y;
  if (!Layout.half_down) return;
  *near = y / 2;
  *far = (y & 1) != 0 ? *near + 1 : *near - 1;
  if (*far < 0) *far = 0;
  if (*far > ChromaHeight - 1) *far = ChromaHeight - 1;
}

// Chroma row r of component c, from whichever batch's planes hold it.
const JSAMPLE* ChromaRow(int c, int32_t r) {
  const int32_t batch = r / ChromaBatchRows;
  return Planes[batch % PlaneSlots][c][r % ChromaBatchRows];
}

// Converts decoded row j of the batch being stored, resampled, into out.
void ConvertPlaneRow(uint8_t* out, int32_t j, const uint8_t* lookup) {
  const int32_t y = PlaneBatch * LumaBatchRows + j;
  int32_t near = 0;
  int32_t far = 0;
  ChromaRowsOf(y, &near, &far);
  YccRowSources from{};
  from.luma = Planes[PlaneBatch % PlaneSlots][0][j];
  from.cb_near = ChromaRow(1, near);
  from.cb_far = ChromaRow(1, far);
  from.cr_near = ChromaRow(2, near);
  from.cr_far = ChromaRow(2, far);
  YccToResampledRow(out, from, (y & 1) != 0, lookup, PlaneScratch);
}

// Before the first row: the geometry, the store, and the step table.
void output_init(j_decompress_ptr cinfo) {
  // A turned picture is shown, and its mode chosen, as wide as it is high.
  Orientation = PictureOrientation();
  const bool turns = OrientationTurns(Orientation);
  Geometry.image_width = static_cast<int32_t>(turns ? cinfo->output_height : cinfo->output_width);
  Geometry.image_height = static_cast<int32_t>(turns ? cinfo->output_width : cinfo->output_height);
  const char* message = ComputeGeometry();
  if (message != nullptr) ErrorExit(message);

  const int32_t width = Geometry.resized_width;
  const int32_t height = Geometry.resized_height;
  StoreIsOpen = StoreOpen(StoreBytes(width, height));
  if (StoreIsOpen == 0) ErrorExit("no memory for RGB image!\n");

  const int32_t components = CmykRows ? 3 : cinfo->output_components;
  RowComponents = components;
  // Rows read as planes are resampled as they are converted.
  if (!PlaneRows) {
    for (int32_t x = 0; x + 1 < width; ++x) {
      SampleSteps[x] = Geometry.column_steps[x] * components;
    }
    if (width > 0) SampleSteps[width - 1] = 0;
    PlanResampling(SampleSteps, width, components == 1);
  }
  DrawAtEnd = false;
  if (Orientation != 1) {
    BeginOrientedRows(cinfo, Orientation, static_cast<int32_t>(cinfo->output_width),
                      static_cast<int32_t>(cinfo->output_height), components);
    DrawAtEnd = Orientation != 2;
  }

  BatchRows = static_cast<JDIMENSION>(cinfo->max_v_samp_factor * DCTSIZE);
  MarkNeededRows(static_cast<int32_t>(cinfo->output_height));
  // Upright pictures store their rows from the top down, each once: they
  // are finished on the way into the store.
  BeginFinishingAsStored(Settings.dithering, Orientation == 1);
  if (PlaneRows) {
    // Planned again from the columns as they are: the same as foreseen.
    Layout = YccLayoutOf(*cinfo);
    if (!PlanYccRows(Layout, Geometry.column_steps, width)) {
      ErrorExit("Resampling could not be planned");
    }
    SetUpPlanes(cinfo);
    return;
  }

  // The batch rows start one byte past the library's alignment. On aligned
  // rows the library's colour conversion writes with non-temporal stores,
  // which bypass the cache, and resampling would then read every row it
  // needs from main memory; unaligned rows stay in the cache.
  const JDIMENSION row_samples =
      cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components);
  Batch = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                      row_samples + 1 + ResampleSlack, BatchRows);
  for (JDIMENSION i = 0; i < BatchRows; ++i) Batch[i] += 1;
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

// One batch of n decoded rows: stores each row as often as the row map asks,
// then shows the progress or draws the new rows.
void put_pixel_rows(j_decompress_ptr cinfo, JDIMENSION n) {
  const int32_t first = RowsStored;
  const int32_t width = Geometry.resized_width;
  const int32_t height = Geometry.resized_height;
  const int32_t row_bytes = width * 3;
  for (JDIMENSION j = 0; j < n; ++j) {
    if (Orientation != 1) {
      if (CmykRows) CmykToRgb(Batch[j], cinfo->output_width, CmykInverted);
      OrientedRow(Batch[j], RowsDecoded);
      ++RowsDecoded;
      continue;
    }
    // A row that no output row maps to is not resampled at all.
    if (RowsStored < height && Geometry.row_map[RowsStored] == RowsDecoded) {
      const uint8_t* lookup = FinishingLookup();
      if (PlaneRows) {
        ConvertPlaneRow(ResampledRow, static_cast<int32_t>(j), lookup);
      } else {
        if (CmykRows) CmykToRgb(Batch[j], cinfo->output_width, CmykInverted);
        ResamplePlanned(ResampledRow, Batch[j], lookup);
      }
      do {
        const uint8_t* row =
            FinishRowAsStored(RowBuffer, ResampledRow, RowsStored, lookup != nullptr);
        if (row_bytes > 0) StoreWrite(RowsStored * row_bytes, row, row_bytes);
        ++RowsStored;
      } while (RowsStored < height && Geometry.row_map[RowsStored] == RowsDecoded);
    }
    ++RowsDecoded;
  }
  // A picture resized to no rows has no percentage to show. A turned
  // picture counts its output columns.
  const bool columns = OrientationTurns(Orientation);
  const int32_t done = columns ? ColumnsStored : RowsStored;
  const int32_t total = columns ? width : height;
  if (Settings.loading == 1 && total > 0) {
    std::printf("\r%3ld%%", static_cast<long>((done * 100 + 1) / total));
    std::fflush(stdout);
  }
  if (Settings.loading == 2 && !DrawAtEnd) {
    FinishRows(Settings.dithering, first, RowsStored);
    DrawRows(first, RowsStored);
  }
}

// Reads the planes of batch b into their slot; false only if the library
// delivers nothing.
bool ReadPlanes(j_decompress_ptr cinfo, int32_t b) {
  return jpeg_read_raw_data(cinfo, Planes[b % PlaneSlots],
                            static_cast<JDIMENSION>(LumaBatchRows)) != 0;
}

// The batch loop for pictures read as planes. With chroma halved down the
// last row of a batch needs the next batch's first chroma row, so that
// batch is read before the batch is stored, as the library's own
// upsampling reads one row of MCUs ahead; otherwise each batch is read
// just before it is stored.
void DecodePlanes(j_decompress_ptr cinfo) {
  const auto height = static_cast<int32_t>(cinfo->output_height);
  const int32_t batches = (height + LumaBatchRows - 1) / LumaBatchRows;
  if (!ReadPlanes(cinfo, 0)) return;
  for (PlaneBatch = 0; PlaneBatch < batches; ++PlaneBatch) {
    const int32_t next = PlaneBatch + 1;
    if (Layout.half_down && next < batches && !ReadPlanes(cinfo, next)) return;
    const int32_t left = height - PlaneBatch * LumaBatchRows;
    put_pixel_rows(cinfo, static_cast<JDIMENSION>(left < LumaBatchRows ? left : LumaBatchRows));
    if (!Layout.half_down && next < batches && !ReadPlanes(cinfo, next)) return;
  }
}

// ---- limits against hostile files ----------------------------------------
//
// A progressive file may hold any number of scans, and each refinement scan
// walks the whole picture again: a few hundred kilobytes of scans can keep
// the decoder busy for minutes. Real encoders write a few dozen scans at
// most (ten for the library's own progression), so a picture with more
// than MaxScans is refused as soon as its scan count passes the limit.
constexpr int MaxScans = 100;

// The library's memory limit when JPEGMEM does not set one: about 1 GiB,
// far above what a photo needs (a 5640 x 3172 progressive photo needs
// about 77 MB), far below what a forged header can ask for. In the units
// of JPEGMEM ("1000m").
constexpr long DefaultMemoryLimit = 1000L * 1000 * 1000;

jpeg_progress_mgr Progress;
char LimitMessage[JMSG_LENGTH_MAX + 64];

// Called by the library while it reads the file: refuses a picture whose
// scans pass the limit.
void progress_monitor(j_common_ptr cinfo) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > MaxScans) {
    std::snprintf(LimitMessage, sizeof LimitMessage,
                  "Progressive picture with more than %d scans: refused", MaxScans);
    ErrorExit(LimitMessage);
  }
}

// The memory the library will ask for: the coefficients of the whole
// picture when the file has more than one scan (two bytes for each of the
// 64 coefficients of every block), and a generous allowance for its row
// buffers. Known after the header, before anything large is allocated.
unsigned long long MemoryNeeded(const jpeg_decompress_struct& cinfo) {
  unsigned long long bytes = 0;
  const bool whole_picture =
      cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const unsigned long long h = static_cast<unsigned long long>(comp.h_samp_factor);
    const unsigned long long v = static_cast<unsigned long long>(comp.v_samp_factor);
    const unsigned long long wide = (comp.width_in_blocks + h - 1) / h * h;
    const unsigned long long high = (comp.height_in_blocks + v - 1) / v * v;
    if (whole_picture) bytes += wide * high * DCTSIZE2 * sizeof(JCOEF);
    // Row buffers: a few rows of samples an iMCU row high, per component.
    bytes += wide * DCTSIZE * v * DCTSIZE * 8;
  }
  return bytes;
}

// Sets the library's memory limit (JPEGMEM, as the library read it, else
// the default) and refuses a picture that needs more, saying how to raise
// the limit. A JPEGMEM of 0 means no limit, as for the library; one the
// library could not read leaves the default.
void CheckMemory(j_decompress_ptr cinfo) {
  const char* setting = std::getenv("JPEGMEM");
  char* end = nullptr;
  const bool no_limit = setting != nullptr && std::strtol(setting, &end, 10) == 0 && end != setting;
  if (cinfo->mem->max_memory_to_use == 0 && !no_limit) {
    cinfo->mem->max_memory_to_use = DefaultMemoryLimit;
  }
  const long limit = cinfo->mem->max_memory_to_use;
  const unsigned long long needed = MemoryNeeded(*cinfo);
  if (limit <= 0 || needed <= static_cast<unsigned long long>(limit)) return;
  // In JPEGMEM's units: 1 KB is 1000 bytes, 1 MB a million.
  const unsigned long long mb = 1000 * 1000;
  const unsigned long long needed_mb = (needed + mb - 1) / mb;
  const unsigned long long limit_bytes = static_cast<unsigned long long>(limit);
  char limit_text[32];
  if (limit_bytes >= mb) {
    std::snprintf(limit_text, sizeof limit_text, "%llu MB", limit_bytes / mb);
  } else {
    std::snprintf(limit_text, sizeof limit_text, "%llu KB", limit_bytes / 1000);
  }
  std::snprintf(LimitMessage, sizeof LimitMessage,
                "Picture needs %llu MB to decode, more than the limit of %s "
                "(JPEGMEM=%llum raises it)",
                needed_mb, limit_text, needed_mb);
  ErrorExit(LimitMessage);
}

}  // namespace

bool DecodedAsPlanes() { return PlaneRows; }

int DecodePicture(const char* name) {
  FILE* input = std::fopen(name, "rb");
  if (input == nullptr) {
    std::fflush(stdout);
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
  PlaneRows = false;
  SetStoreFailureHandler(StoreFailed);

  if (setjmp(ResumePoint) != 0) {
    SetStoreFailureHandler(nullptr);
    Decoder = nullptr;
    std::fclose(input);
    return 0;
  }

  jpeg_create_decompress(&cinfo);
  Progress.progress_monitor = progress_monitor;
  cinfo.progress = &Progress;
  jpeg_stdio_src(&cinfo, input);
  WatchOrientation(&cinfo);
  jpeg_read_header(&cinfo, TRUE);
  CheckMemory(&cinfo);
  d_ui_method_selection(&cinfo);
  PlaneRows = ChoosePlaneRows(&cinfo);
  cinfo.raw_data_out = PlaneRows ? TRUE : FALSE;
  jpeg_start_decompress(&cinfo);
  output_init(&cinfo);
  if (PlaneRows) {
    DecodePlanes(&cinfo);
  } else {
    while (cinfo.output_scanline < cinfo.output_height) {
      const JDIMENSION n = FillBatch(&cinfo);
      if (n == 0) break;
      put_pixel_rows(&cinfo, n);
    }
  }
  // output_term: a turned picture goes into the store now (from the
  // library's pool, which finishing releases), and one drawn while loading
  // whose rows did not come from the top is drawn whole. The store stays
  // open for the caller.
  if (Orientation != 1) {
    EndOrientedRows();
    if (Settings.loading == 2 && DrawAtEnd) {
      FinishRows(Settings.dithering, 0, RowsStored);
      DrawRows(0, RowsStored);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);

  SetStoreFailureHandler(nullptr);
  Decoder = nullptr;
  std::fclose(input);
  return 1;
}
