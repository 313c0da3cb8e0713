// The four scene files of the show, built with the SCN writer.
#pragma once
#include <vector>

#include "scene/scnwrite.h"
#include "tools/lib/pictures.h"

ScnScene MakeZoomerScene();
ScnScene MakeScene01();
ScnScene MakeScene02();
ScnScene MakeScene03();
// Appends "data/zoomer.scn", "data/01.scn", "data/02.scn", "data/03.scn".
void MakeScenes(std::vector<NamedFile>& files);
