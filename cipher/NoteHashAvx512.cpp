// Built with AVX-512 enabled; called only where the processor has it.
#define XXH_VECTOR XXH_AVX512
#define MORVANE_HASH_SUFFIX Avx512
#include "cipher/NoteHashVariant.inc"
