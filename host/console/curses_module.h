// The boundary between the program and its curses module, quorvel-curses.so.
//
// The module holds only what calls ncurses: an ncurses session that draws a screen of
// cells, reads the keyboard and decodes its keys into the PC's form. Everything else of
// the terminal console (its modes, signals, waiter, screen model, final screen, ending
// break) lives in the program, once. The program loads the module with dlopen(3) only when
// a terminal is the console, so a door whose console is redirected or detached never maps
// ncurses.
//
// The two sides are built apart, each with its own C++ runtime, so nothing of C++ crosses:
// this is a C interface of plain data. The module's one exported function returns a
// pointer to a constant table of functions; the program checks the table's size and
// version before it calls anything in it and refuses a module built for another
// interface. No object, exception or allocation passes from one side to the other: a
// session is an opaque handle that the module makes and frees, strings and keys are
// copied into the caller's storage, and every function catches what fails inside and
// tells it by its value.
//
// Change anything below and raise QUORVEL_CURSES_MODULE_VERSION. The first two fields of
// the table, size and version, stay first in every version, so a loader can read them
// from any module.
//
// This header is valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUORVEL_CURSES_MODULE_VERSION 1u

// The name of the module's one exported function (QuorvelCursesModuleEntry).
#define QUORVEL_CURSES_MODULE_ENTRY "quorvel_curses_module"

// The number of bytes of the PC character set, and so of code points given at start.
#define QUORVEL_CURSES_GLYPH_COUNT 256

// One ncurses session, made by start and freed by end; opaque to the program.
typedef struct QuorvelCursesSession QuorvelCursesSession;

// What the screen shows: `row_count` by `column_count` bytes of the PC character set, row
// by row, and the cursor's place (1-based). (Not `columns`: ncurses' term.h makes that
// word a macro.)
typedef struct QuorvelCursesFrame {
  const uint8_t* cells;
  int row_count;
  int column_count;
  int cursor_row;
  int cursor_column;
} QuorvelCursesFrame;

// The kinds of a decoded key, as the PC's keyboard services give keys.
enum {
  QUORVEL_CURSES_KEY_CHARACTER = 0,     // `value` is the character byte (Enter 13, ...)
  QUORVEL_CURSES_KEY_NO_CHARACTER = 1,  // `value` is the key code (F1 59, Up 72, ...)
  QUORVEL_CURSES_KEY_UNMAPPED = 2,      // a key the PC has no form for; `value` is 0
};

typedef struct QuorvelCursesKey {
  uint32_t kind;
  uint32_t value;
} QuorvelCursesKey;

typedef struct QuorvelCursesModule {
  // sizeof(QuorvelCursesModule) and QUORVEL_CURSES_MODULE_VERSION as the module was
  // built.
  uint32_t size;
  uint32_t version;

  // 1 when ncurses knows `terminal_type` (NULL or empty: the process's TERM) well enough
  // to place the cursor on the terminal at `fd`; else 0. Writes nothing and leaves no
  // session behind.
  int (*can_drive)(int fd, const char* terminal_type);

  // Starts ncurses drawing on `output_fd` and reading keys from `input_fd` (-1: no
  // keyboard, no key is ever read), for `terminal_type` (NULL or empty: TERM). Both
  // descriptors stay the caller's. `code_points` holds the Unicode code point of each of
  // the QUORVEL_CURSES_GLYPH_COUNT bytes of the PC set: the glyphs the screen shows and
  // the characters typed keys stand for; the session keeps its own copy. NULL when
  // ncurses cannot start there; then nothing was written to the terminal.
  QuorvelCursesSession* (*start)(int output_fd, int input_fd, const char* terminal_type,
                                 const uint32_t* code_points);

  // Takes the terminal out of full-screen mode and frees the session; NULL: nothing. The
  // handle is gone afterwards.
  void (*end)(QuorvelCursesSession* session);

  // Writes to `out` the bytes that leave full-screen mode as end does (normal attributes,
  // the cursor shown, the keypad back in its normal mode, the alternate screen left), for
  // a signal handler that may not call ncurses; bytes beyond `room` are dropped. Returns
  // how many it wrote; 0, and `out` unchanged, when it fails.
  size_t (*leave_bytes)(const QuorvelCursesSession* session, char* out, size_t room);

  // Draws the part of `frame` that fits the terminal from its top-left corner and puts
  // the cursor where the frame has it (on the terminal's last row or column when it lies
  // beyond). `everything` non-zero sends every cell again instead of only the changes.
  // Returns 1; 0 when it failed, and then the terminal may show part of the frame.
  int (*draw)(QuorvelCursesSession* session, const QuorvelCursesFrame* frame, int everything);

  // Takes the terminal's current window size: 1 when it changed, 0 when not or when the
  // terminal does not tell (ncurses keeps the size it had).
  int (*follow_window_size)(QuorvelCursesSession* session);

  // Reads what the keyboard holds now, never waiting beyond ncurses' short wait for the
  // rest of an escape sequence, and puts the keys it decodes in `keys`. It stops once
  // `room` keys are there and no sequence is half read; keys decoded beyond the room are
  // kept for the next call, before anything read then. Returns how many keys it put
  // there; 0 when none waits or the read failed.
  size_t (*read_keys)(QuorvelCursesSession* session, QuorvelCursesKey* keys, size_t room);
} QuorvelCursesModule;

// The module's exported function: its table, which lives as long as the module stays
// loaded; never NULL. The program finds it by name with dlsym(3) and never links to it.
const QuorvelCursesModule* quorvel_curses_module(void);
typedef const QuorvelCursesModule* (*QuorvelCursesModuleEntry)(void);

#ifdef __cplusplus
}
#endif

