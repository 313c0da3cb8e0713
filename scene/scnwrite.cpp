// Placeholder until the writer lands.
#include "scene/scnwrite.h"

ScnTrack ScnFloatTrack(uint32_t, const std::vector<std::pair<uint32_t, float>>&) { return {}; }
ScnTrack ScnVectorTrack(uint32_t, const std::vector<std::pair<uint32_t, Vec3>>&) { return {}; }
ScnTrack ScnRotationTrack(uint32_t, const std::vector<ScnRotation>&) { return {}; }
ScnTrack ScnStepTrack(uint32_t, const std::vector<std::pair<uint32_t, uint32_t>>&) { return {}; }
ScnTrack ScnMorphTrack(const std::vector<std::pair<uint32_t, uint32_t>>&) { return {}; }
void AddEffectTrack(ScnScene&, const std::string&, uint32_t, const std::vector<std::pair<uint32_t, float>>&) { }
std::vector<uint8_t> WriteSCN(const ScnScene&, std::string*) { return {}; }
bool WriteSCNFile(const ScnScene&, const std::string&, std::string*) { return false; }
