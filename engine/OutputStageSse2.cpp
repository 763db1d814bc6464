// The output stage's residue path for SSE2, the x86-64 baseline.
#include "OutputStageKernel.h"

namespace trv::stagekernels
{

TRV_STAGE_KERNELS_FOR(, vecmath::kernels::Baseline)

} // namespace trv::stagekernels
