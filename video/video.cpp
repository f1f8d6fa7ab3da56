// Frame buffer output: video modes, bank selection and the pixel writers.
//
// The picture is written into the 64 KB display window one pixel at a
// time. One test per screen row decides whether the whole row lies in the
// current bank; only rows that cross a bank boundary take the per-pixel
// path, which selects a new bank when (and only when) the bank number of
// the next address changes.
#include "video/video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/adapters.h"
#include "common/cpu_features.h"
#include "common/mode_table.h"
#include "common/viewer_settings.h"
#include "display/geometry.h"
#include "display/image_store.h"
#include "platform/pc.h"

namespace {

const ModeEntry& CurrentMode() {
  int row = Settings.mode;
  if (row < 0 || row >= ModeRows) row = 0;
  return ModeTable[row];
}

// Packs one stored pixel (red, blue, green) at dst.
template <int Bits>
inline void PutPixel(uint8_t* dst, const uint8_t* src) {
  if constexpr (Bits == 15) {
    uint16_t v = static_cast<uint16_t>((src[0] >> 3) << 10 | (src[2] >> 3) << 5 | (src[1] >> 3));
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
  } else if constexpr (Bits == 16) {
    uint16_t v = static_cast<uint16_t>((src[0] >> 3) << 11 | (src[2] >> 2) << 5 | (src[1] >> 3));
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
  } else {
    dst[0] = src[1];  // blue
    dst[1] = src[2];  // green
    dst[2] = src[0];  // red
  }
}

// The bank the display window shows, and the window itself.
struct Bank {
  uint16_t number;
  uint8_t* window;
};

void ShowBank(Bank& bank, uint16_t number) {
  bank.number = number;
  SelectBank(number);
  bank.window = pc::DisplayWindow();
}

// Where display byte `address` is in the window; its bank is selected
// first when (and only when) it is not the one shown.
inline uint8_t* Reach(Bank& bank, uint32_t address) {
  const uint16_t number = static_cast<uint16_t>(address >> 16);
  if (number != bank.number) ShowBank(bank, number);
  return bank.window + static_cast<uint16_t>(address);
}

#if defined(__x86_64__)
// Five 24-bit pixels a step with one byte shuffle: each 3-byte group (red,
// blue, green) turns into (blue, green, red). A step writes 16 bytes of
// which the next step overwrites the last, so it stops while 18 bytes of
// the row are left; returns the pixels written.
__attribute__((target("ssse3"))) int32_t ShuffleRow24(uint8_t* dst, const uint8_t* src,
                                                      int32_t width) {
  const __m128i order = _mm_setr_epi8(1, 2, 0, 4, 5, 3, 7, 8, 6, 10, 11, 9, 13, 14, 12, 15);
  int32_t c = 0;
  for (; c + 6 <= width; c += 5, src += 15, dst += 15) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, order));
  }
  return c;
}
#endif

// A row that lies wholly in the bank shown, starting at dst in the window.
template <int Bits>
void WriteRowInOneBank(uint8_t* dst, const uint8_t* src, int32_t width) {
  constexpr int32_t B = Bits == 24 ? 3 : 2;
  int32_t c = 0;
  if constexpr (Bits == 24) {
#if defined(__x86_64__)
    if (HaveByteShuffles()) {
      c = ShuffleRow24(dst, src, width);
      src += 3 * c;
      dst += 3 * c;
    }
#endif
    // Two pixels a step, as one 8-byte word, the same turn of each group.
    // A step writes 8 bytes of which the next step overwrites the last 2.
    for (; c + 3 <= width; c += 2, src += 6, dst += 6) {
      uint64_t v;
      std::memcpy(&v, src, 8);
      const uint64_t w = ((v >> 8) & 0x0000FFFF00FFFFull) | ((v << 16) & 0x0000FF0000FF0000ull);
      std::memcpy(dst, &w, 8);
    }
  }
  for (; c < width; ++c, src += 3, dst += B) PutPixel<Bits>(dst, src);
}

// A row that crosses a bank boundary, starting at display byte `address`.
// Each byte is placed by its own address, so a 24-bit pixel that straddles
// a 64 KB boundary is split across the two banks (a 2-byte pixel starts at
// an even address and never straddles one). A row is shorter than a bank,
// so it crosses one boundary: the whole pixels on either side of it are
// written as rows in one bank, and a bank is selected when the first byte
// in it is written, as byte by byte.
template <int Bits>
void WriteRowAcrossBanks(Bank& bank, uint32_t address, const uint8_t* src, int32_t width) {
  constexpr int B = Bits == 24 ? 3 : 2;
  int32_t c = 0;
  while (c < width) {
    const uint32_t bank_end = ((address >> 16) + 1) << 16;
    int32_t whole = static_cast<int32_t>((bank_end - address) / B);
    if (whole > width - c) whole = width - c;
    if (whole > 0) {
      WriteRowInOneBank<Bits>(Reach(bank, address), src, whole);
      c += whole;
      src += 3 * whole;
      address += static_cast<uint32_t>(whole) * B;
      continue;
    }
    // The pixel that straddles the boundary.
    uint8_t bytes[B];
    PutPixel<Bits>(bytes, src);
    for (int k = 0; k < B; ++k, ++address) *Reach(bank, address) = bytes[k];
    ++c;
    src += 3;
  }
}

template <int Bits>
void WriteRows(int32_t first, int32_t last) {
  constexpr int32_t B = Bits == 24 ? 3 : 2;
  const int32_t sw = Geometry.screen_width;
  const int32_t rw = Geometry.resized_width;
  const int16_t xoff = static_cast<int16_t>((sw - rw) / 2);
  const int16_t yoff = static_cast<int16_t>((Geometry.screen_height - Geometry.resized_height) / 2);
  const uint32_t line = static_cast<uint32_t>(sw) * B;
  // A row wider than the row buffer cannot be read; nothing sane to draw.
  if (rw < 0 || rw > RowBufferPixels) return;

  Bank bank;
  ShowBank(bank, static_cast<uint16_t>((static_cast<uint32_t>(yoff + first) * line) >> 16));

  for (int32_t r = first; r < last; ++r) {
    const uint32_t y = static_cast<uint32_t>(yoff + r);
    StoreRead(RowBuffer, r * rw * 3, rw * 3);
    const uint32_t start = (y * static_cast<uint32_t>(sw) + static_cast<uint32_t>(xoff)) * B;
    const uint16_t next_row_bank = static_cast<uint16_t>(((y + 1) * line) >> 16);

    // (The second test only matters for a picture wider than the screen:
    // the fast path never writes past the window.)
    if (bank.number == next_row_bank &&
        static_cast<uint32_t>(static_cast<uint16_t>(start)) + static_cast<uint32_t>(rw) * B <= 0x10000) {
      WriteRowInOneBank<Bits>(bank.window + static_cast<uint16_t>(start), RowBuffer, rw);
    } else {
      WriteRowAcrossBanks<Bits>(bank, start, RowBuffer, rw);
    }
  }
}

}  // namespace

bool SetVideoMode(uint16_t mode_number) {
  const AdapterDescription* adapter = FindAdapter(Settings.adapter);
  if (adapter == nullptr) {
    std::fputs("What? Unknown adapter\n", stdout);
    return false;
  }
  pc::Regs r;
  if (adapter->mode_set == ModeSetCall::Vesa) {
    r.SetAX(0x4F02);
    r.SetBX(mode_number);
    pc::Int10(r);
    return r.ax == 0x004F;  // the VESA BIOS's "done"
  }
  r.SetAX(mode_number);
  pc::Int10(r);
  // The legacy mode set answers nothing. The adapter's own numbers and the
  // text mode are the ones it is known to set; any other number comes from
  // a damaged record.
  if (mode_number == 0x0003) return true;
  for (uint16_t known : adapter->mode_numbers) {
    if (known != 0 && known == mode_number) return true;
  }
  return false;
}

void SelectBank(uint16_t bank) {
  const AdapterDescription* adapter = FindAdapter(Settings.adapter);
  if (adapter == nullptr) return;
  if (adapter->bank_call == BankCall::Vesa) {
    pc::Regs r;
    r.SetAX(0x4F05);
    r.SetBX(0x0000);
    r.SetDX(VesaWindowPosition(bank, CurrentMode().granularity));
    pc::Int10(r);
  } else {
    pc::OutPortWord(adapter->bank_port, RegisterBankWord(*adapter, bank));
  }
}

void DrawRows(int32_t first, int32_t last) {
  const ModeEntry& mode = CurrentMode();
  if (first == 0 && !SetVideoMode(mode.mode_number)) {
    // Nothing could be shown: the run ends here, with status 2. An unknown
    // adapter has been named already.
    if (Settings.adapter >= AdapterVesa && Settings.adapter <= AdapterParadise) {
      std::fprintf(stderr, "Can't set video mode %Xh (row %d: %ldx%ld, %d bits)!\n",
                   mode.mode_number, Settings.mode >= 0 && Settings.mode < ModeRows ? Settings.mode : 0,
                   static_cast<long>(mode.width), static_cast<long>(mode.height), mode.bits);
    }
    std::fflush(stdout);
    std::exit(2);
  }
  switch (mode.bits) {
    case 15: WriteRows<15>(first, last); break;
    case 16: WriteRows<16>(first, last); break;
    case 24: WriteRows<24>(first, last); break;
    default: std::printf("unsupported number of bits (%d)!\n", mode.bits); break;
  }
}
