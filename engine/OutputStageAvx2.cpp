// The output stage's residue path for AVX2 with fused multiply-adds (built with -mavx2 -mfma).
#include "OutputStageKernel.h"

namespace trv::stagekernels
{

TRV_STAGE_KERNELS_FOR(, vecmath::kernels::Wide)

} // namespace trv::stagekernels
