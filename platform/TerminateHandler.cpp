// Every handler runs under a guard, so nothing should ever reach
// std::terminate. Replacing the run-time's verbose terminate handler keeps its
// symbol demangler (some 45 KB) out of the program; the outcome is the same
// abnormal end, without the message on a console that a GUI program lacks.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
