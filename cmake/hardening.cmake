# The hardening a distribution gives its packages, in the optimised builds (Release,
# RelWithDebInfo, the default and the package's, and MinSizeRel): checked variants of the
# C library's buffer functions (_FORTIFY_SOURCE needs optimisation, so Debug builds go
# without), stack canaries where a frame holds an array or an address taken, position-
# independent programs, and relocations made read-only after the start, every symbol
# bound at that start (-z now binds all 170 of the door's imports before main(), where a
# run would bind about 40 lazily: most of the 4% more time from the start to the first
# welcome byte that the hardening costs, bench/startup_bench.py --before; the
# instructions a byte grow 0.3%).
# Off under the sanitizers and for the fuzz targets, whose runtimes intercept the same
# functions and do the checking themselves.
option(QUORVEL_HARDEN "Harden the optimised builds (fortified functions, stack protector, PIE, full RELRO)" ON)

if(QUORVEL_HARDEN AND NOT QUORVEL_SANITIZE AND NOT QUORVEL_FUZZ)
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  # A compiler that already defines _FORTIFY_SOURCE would warn about the redefinition.
  add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
  # Programs and the static libraries linked into them are compiled for a PIE; the module
  # is compiled as PIC already, and -fPIC rather than -fPIE in the static libraries would
  # let every global function be interposed, and so not inlined.
  set(shared "$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>")
  add_compile_options("$<$<AND:${optimised},$<NOT:${shared}>>:-fPIE>")
  add_link_options("$<$<AND:${optimised},$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-pie>"
                   "$<${optimised}:LINKER:-z,relro,-z,now>")
endif()
