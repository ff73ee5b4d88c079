// Built with AVX2 enabled; called only where the processor has it.
#define XXH_VECTOR XXH_AVX2
#define MORVANE_HASH_SUFFIX Avx2
#include "cipher/NoteHashVariant.inc"
