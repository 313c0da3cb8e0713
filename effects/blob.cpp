// Placeholder bodies; replaced by the real implementation.
#include "effects/blob.h"


void InitBlobEngine(SceneInfo*, BlobState*) { }
void UpdateBlobs(Camera*, BlobState*) { }
