// The run kernels this target builds (platform/isa.h names its family), the one list of them:
// BaselineKernel, which the run entries build for the target's baseline, and where the target
// has a wider unit (ORVANE_WIDE_UNIT), WideKernel, which filter_block_wide.cpp builds again for
// it.
//   64-bit ARM   Arm64Kernel (filter_block_arm64.h): NEON intrinsics, both channels in one vector
//   32-bit ARM   ArmhfKernelOf<2> (filter_block_armhf.h): the plain-double recursion for sixteen
//                double registers, its direct path in VFP code; ArmhfKernelOf<4> for the 32
//                double registers of NEON processors, four frames a recursion step
//   x86-64       X86Kernel (filter_block_x86.h): generic vectors, for SSE2 and again for AVX2
//   any other    PortableKernel (filter_block_portable.h): plain doubles
//
// [audio thread]
#pragma once

#include "platform/isa.h"

#if ORVANE_ISA_ARM64
#include "filter/filter_block_arm64.h"
#elif ORVANE_ISA_ARMHF
#include "filter/filter_block_armhf.h"
#elif ORVANE_ISA_X86_64
#include "filter/filter_block_x86.h"
#else
#include "filter/filter_block_portable.h"
#endif

namespace filter {

namespace {

#if ORVANE_ISA_ARM64
using BaselineKernel = Arm64Kernel;
#elif ORVANE_ISA_ARMHF
using BaselineKernel = ArmhfKernelOf<2>;
using WideKernel = ArmhfKernelOf<4>;
#elif ORVANE_ISA_X86_64
using BaselineKernel = X86Kernel;
using WideKernel = X86Kernel;
#else
using BaselineKernel = PortableKernel;
#endif

}  // namespace

}  // namespace filter
