// The one form of the calls the emulated PC's parts make to whoever is wired to them:
// after each port access (the bus), after each STI (the processor), on each edge of an
// interrupt output (the UART). A plain function and the object it works on rather than a
// std::function, as these calls come several times for every byte a line carries.
#pragma once

namespace quorvel::machine::pc {

template <typename... Args>
struct Hook {
  // What a hook wired to nobody runs: nothing. A function rather than a null pointer, so
  // a call costs no test.
  static void Nothing(void* /*context*/, Args... /*args*/) {}

  void (*run)(void* context, Args... args) = &Nothing;
  void* context = nullptr;

  void operator()(Args... args) const { run(context, args...); }
};

}  // namespace quorvel::machine::pc
