// Placement of the three resonator poles at the dominant poles of the bells' parts of the
// analog model: a per-bell Newton search, a check for cut-bell poles that crowd each other,
// and a joint refinement of one such pole with the others divided out.
#pragma once

#include "design/complex_math.h"

namespace design {

struct DesignJob;

// Pole function of bell 1..3 at complex frequency F (Hz), with the loading of the other cut
// bells when this bell is a cut.
Complex bellPoleFunction(const DesignJob& job, int bell, Complex frequencyHz);

// Sub-step k (0..5) of the search for bell 1..3, working on job.poleEstimate. Returns the
// z-plane pole, or 0 until sub-step 5 and whenever no pole is accepted.
Complex searchPole(DesignJob& job, int bell, int k);

// Sets job.refineIndex (or -1), job.refinePoint and job.poleSPlane from job.result.poles.
void checkConflicts(DesignJob& job);

// One refinement iteration; may write job.result.poles[refineIndex] and ends the refinement
// by setting refineIndex to -1.
void refinePole(DesignJob& job);

}  // namespace design
