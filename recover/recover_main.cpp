#include "recover/recover_main.h"

namespace kavri::recover {

uint32_t recover_main() { return 87; }

}  // namespace kavri::recover
