// A module the curses module loader must refuse, built in one of three ways:
//   QUORVEL_STAND_IN_OTHER_VERSION: the entry gives a table of the next interface version;
//   QUORVEL_STAND_IN_OTHER_SIZE: a table of the program's version but of a larger size, as
//     a module built from a header with one more function would give;
//   QUORVEL_STAND_IN_NO_ENTRY: a table the program could use, but not under the entry's
//     name.
// None of its functions may ever be called: a loader that did would end the test's process.
#include <stdlib.h>

#include "host/console/curses_module.h"

#define STAND_IN_EXPORT __attribute__((visibility("default")))

#if defined(QUORVEL_STAND_IN_OTHER_VERSION)
#define STAND_IN_VERSION (QUORVEL_CURSES_MODULE_VERSION + 1u)
#else
#define STAND_IN_VERSION QUORVEL_CURSES_MODULE_VERSION
#endif

static int CanDrive(int fd, const char* terminal_type) {
  (void)fd;
  (void)terminal_type;
  abort();
}

// The table, and for a table of another size one more field after it.
static const struct {
  QuorvelCursesModule table;
#if defined(QUORVEL_STAND_IN_OTHER_SIZE)
  int (*one_more)(void);
#endif
} kStandIn = {
    .table =
        {
#if defined(QUORVEL_STAND_IN_OTHER_SIZE)
            .size = sizeof kStandIn,
#else
            .size = sizeof(QuorvelCursesModule),
#endif
            .version = STAND_IN_VERSION,
            .can_drive = CanDrive,
        },
};

#if defined(QUORVEL_STAND_IN_NO_ENTRY)
STAND_IN_EXPORT const QuorvelCursesModule* quorvel_curses_module_of_another_name(void) { return &kStandIn.table; }
#else
STAND_IN_EXPORT const QuorvelCursesModule* quorvel_curses_module(void) { return &kStandIn.table; }
#endif
