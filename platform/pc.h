// The emulated PC that mirvo and mirvocfg run on: the only way the system's
// code reaches video BIOS, adapter ports, display memory, extended memory,
// keyboard, timer, speaker and DOS services. One machine per process,
// configured from the environment (see README: MIRVO_SCREEN, MIRVO_TRACE,
// MIRVO_XMS_KB, MIRVO_VESA, MIRVO_TEXT_DUMP, MIRVO_EXIF).
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

// ---- machine ---------------------------------------------------------------

enum class Program { Viewer, ConfigProgram };

// The machine's settings (platform/settings.h): main reads them from the
// environment with ReadSettingsFromEnvironment.
struct MachineSettings;

// Hands each device its part of the settings, opens the trace, installs
// the handlers that restore the terminal on every way out (normal exit,
// error exit, signals). Call once at the start of main; calling another
// function of the machine first is a programming error (it aborts).
void Boot(const MachineSettings& settings);

// Shows the final screen, writes the text dump, restores the terminal.
// Runs by itself at exit; safe to call more than once.
void Shutdown();

// Whether pictures are shown as the camera held them (MIRVO_EXIF=apply, the
// default) or as their rows are stored (MIRVO_EXIF=ignore).
bool ApplyExifOrientation();

// The picture that is about to be shown: its name (the last part of the
// path is used) and its place among count pictures (count 0 or 1: no
// place). A window says it in its title.
void ShowingPicture(const char* name, int32_t place, int32_t count);

// Writes one line (no newline in fmt) to the hardware trace, when one is on.
void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- CPU registers for BIOS calls -----------------------------------------

enum : uint8_t { RegAX = 1, RegBX = 2, RegCX = 4, RegDX = 8 };

struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  void* es_di = nullptr;  // far buffer for the VESA information calls
  uint8_t set = 0;        // which registers the caller gave (for the trace)
  void SetAX(uint16_t v) { ax = v; set |= RegAX; }
  void SetBX(uint16_t v) { bx = v; set |= RegBX; }
  void SetCX(uint16_t v) { cx = v; set |= RegCX; }
  void SetDX(uint16_t v) { dx = v; set |= RegDX; }
};

// ---- video adapter -----------------------------------------------------------

// Interrupt 10h: legacy mode set (AH = 00h) and the VESA BIOS functions
// 4F00h, 4F01h, 4F02h, 4F05h.
void Int10(Regs& r);

// A 16-bit output to an I/O port (low byte to port, high byte to port + 1).
void OutPortWord(uint16_t port, uint16_t value);

// The 64 KB display window at segment A000h: a pointer to display memory at
// the current bank's base. Re-read it after every bank change. At least
// 65536 bytes are addressable from it.
uint8_t* DisplayWindow();

// A real-mode far pointer (segment:offset) that the video BIOS handed out,
// such as the mode list pointer at bytes 14-17 of the 4F00h controller
// information (offset first, then segment): the 16-bit words it points to,
// readable up to the end of the BIOS's memory area (a mode list ends with
// FFFFh). nullptr when the address is not in that area or is odd.
const uint16_t* FarPointer(uint16_t segment, uint16_t offset);

// ---- BIOS timer, clock, speaker ---------------------------------------------

// Interrupt 1Ah, AH = 00h: ticks since midnight in CX:DX (18.2 a second).
void Int1A(Regs& r);

// The clock in whole seconds.
int32_t ClockSeconds();

// PC speaker: a tone at hz until SpeakerOff.
void SpeakerOn(uint16_t hz);
void SpeakerOff();

// ---- keyboard -----------------------------------------------------------------

constexpr int EndOfInput = -1;

// Whether a key is waiting (never true at end of input).
bool KeyWaiting();

// One key, without echo: its character code, or 0 followed (on the next
// call) by the scan code for an extended key. EndOfInput once input has
// ended; a viewer's key wait then returns at once.
int ReadKey();

// ---- extended memory (XMS) -----------------------------------------------------

// Whether an XMS driver is installed, and its version (BCD, 0x0300 = 3.00).
bool XmsPresent();
uint16_t XmsVersion();

// Allocates a block of kb kilobytes. Returns false when it cannot.
bool XmsAllocate(uint16_t kb, uint16_t* handle);

// Function 0Bh, Move Extended Memory Block. A handle of 0 means conventional
// memory, and the offset is then the address of the buffer.
struct XmsMoveRecord {
  uint32_t length;  // must be even
  uint16_t source_handle;
  uint64_t source_offset;
  uint16_t dest_handle;
  uint64_t dest_offset;
};
bool XmsMove(const XmsMoveRecord& move);

bool XmsFree(uint16_t handle);

// ---- DOS services ---------------------------------------------------------------

constexpr size_t FoundNameSize = 256;

// Directory search for ordinary files matching a pattern with '*' and '?'
// in its last component (case-insensitive, as DOS), in name order. A
// pattern without '*' and '?' that names an ordinary file exactly finds
// that file alone, also in a folder that cannot be listed.
struct FindData {
  char name[FoundNameSize];  // the bare name of the match
  void* search;              // the search in progress
  uint32_t matches;          // how many names the search found in all
};
// Returns true and the first match; false when nothing matches.
bool FindFirst(const char* pattern, FindData* data);
// Returns true and the next match; false (and the search is ended) after
// the last one.
bool FindNext(FindData* data);
// Ends a search early.
void FindClose(FindData* data);

// The program's own full path, '/'-separated and zero-terminated. Returns
// false, with out empty, when it cannot be had or does not fit: the path
// is never cut.
bool ProgramPath(char* out, size_t size);

// Opens each of standard input, output and error that is closed on
// /dev/null, as DOS always gave a program its standard handles: a file the
// program opens later never takes their place and receives program text.
// Call first thing in main.
void OpenStandardHandles();

}  // namespace pc
