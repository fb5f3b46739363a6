// Native versions of the seven standard filter programs. RunStandardFilter (filter_vm.h) picks
// one by kind; each works on the block at address 0 of VM memory.
#pragma once
#include <cstdint>

namespace qiz {

void FilterE8(uint8_t* memory, const uint32_t* registers, bool alsoE9);
void FilterItanium(uint8_t* memory, const uint32_t* registers);
void FilterDelta(uint8_t* memory, const uint32_t* registers);
void FilterRgb(uint8_t* memory, const uint32_t* registers);
void FilterAudio(uint8_t* memory, const uint32_t* registers);
void FilterUpcase(uint8_t* memory, const uint32_t* registers);

}  // namespace qiz
