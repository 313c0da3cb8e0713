#include "tools/lib/scenes.h"
ScnScene MakeZoomerScene() { return {}; }
ScnScene MakeScene01() { return {}; }
ScnScene MakeScene02() { return {}; }
ScnScene MakeScene03() { return {}; }
void MakeScenes(std::vector<NamedFile>&) {}
