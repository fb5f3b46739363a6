// The symbol coding steps of the PPM model, shared by the decoder (RangeDecoder) and the encoder
// (RangeEncoder in pack/). A coder offers:
//   bool beginCount(scale)        divide the range by scale (decoder: take the count, false when
//                                 it is not below the scale)
//   void beginBinary()            the same for the 14-bit scale of single-state contexts
//   bool selects(high, symbol)    is this the coded symbol? (decoder: count < high; encoder:
//                                 symbol == the one being coded). States are offered with rising
//                                 interval ends, so both answer the same question.
//   bool selectsBinary(b, symbol) the same question after beginBinary
//   intervalLow/High/Scale, narrow(), normalise()
// Included at the end of ppm_model.h.
#pragma once

namespace qiz {

template <class Coder>
int PpmModel::codeSymbol(Coder& coder) QIZ_PPM_RESTRICT {
  if (!isLiveContext(curContext)) return -1;
  // The parent is read after an escape and by updateAfterSymbol.
  heap.prefetch(parentOf(curContext));
  if (stateCountOf(curContext) != 1) {
    if (!isLiveStates(statesOf(curContext), stateCountOf(curContext))) return -1;
    if (!codeInMultiContext(coder)) return -1;
  } else if (!codeInBinaryContext(coder)) {
    return -1;
  }
  coder.narrow();
  while (found == 0) {
    coder.normalise();
    do {
      ++orderDrop;
      curContext = parentOf(curContext);
      if (!isLiveContext(curContext)) return -1;
    } while (stateCountOf(curContext) == maskedCount);
    // Its parent is read by a further escape or by updateAfterSymbol.
    heap.prefetch(parentOf(curContext));
    if (!codeAfterEscape(coder)) return -1;
    coder.narrow();
  }
  int symbol = symbolOf(found);
  uint32_t child = childOf(found);
  if (orderDrop == 0 && child > heap.textTop) {
    curContext = topContext = child;
  } else {
    updateAfterSymbol();
    if (maskTag == 0) clearMask();
  }
  coder.normalise();
  return symbol;
}

// First try in a context with several states, sorted by falling frequency.
template <class Coder>
bool PpmModel::codeInMultiContext(Coder& coder) QIZ_PPM_RESTRICT {
  uint32_t ctx = curContext;
  uint32_t sum = freqSumOf(ctx);
  if (!coder.beginCount(sum)) return false;
  uint32_t state = statesOf(ctx);
  uint32_t high = freqOf(state);
  if (coder.selects(high, symbolOf(state))) {
    heap.prefetch(childOf(state));  // usually the next context
    coder.intervalLow = 0;
    coder.intervalHigh = high;
    lastHit = 2 * high > sum;
    runCount = static_cast<int32_t>(static_cast<uint32_t>(runCount) + lastHit);
    found = state;
    high += 4;
    setFreq(state, high);
    setFreqSum(ctx, sum + 4);
    if (high > 124) halveCounts();
    return true;
  }
  if (found == 0) return false;
  lastHit = 0;
  uint32_t count = stateCountOf(ctx);
  for (uint32_t i = 1; i < count; ++i) {
    state += 6;
    uint32_t freq = freqOf(state);
    high += freq;
    if (coder.selects(high, symbolOf(state))) {
      heap.prefetch(childOf(state));
      coder.intervalLow = high - freq;
      coder.intervalHigh = high;
      found = state;
      freq += 4;
      setFreq(state, freq);
      setFreqSum(ctx, sum + 4);
      if (freq > freqOf(state - 6)) {
        swapStates(state, state - 6);
        found = state - 6;
        if (freq > 124) halveCounts();
      }
      return true;
    }
  }
  // Escape: every symbol of this context is excluded from the shorter ones.
  highBits = highSymbolFlag[symbolOf(found)];
  coder.intervalLow = high;
  coder.intervalHigh = sum;
  maskedCount = count;
  found = 0;
  for (uint32_t i = 0, s = statesOf(ctx); i < count; ++i, s += 6) symbolMask[symbolOf(s)] = maskTag;
  return true;
}

// A context with one state: a binary decision with an adaptive 14-bit probability.
template <class Coder>
bool PpmModel::codeInBinaryContext(Coder& coder) QIZ_PPM_RESTRICT {
  uint32_t ctx = curContext;
  uint32_t parent = parentOf(ctx);
  if (found == 0 || !isLiveContext(parent)) return false;
  uint32_t state = SingleOf(ctx);
  highBits = highSymbolFlag[symbolOf(found)];
  uint8_t symbol = symbolOf(state);
  uint32_t freq = freqOf(state);
  uint16_t& prob = binProb[(freq - 1) & 127][lastHit + binCountClass[(stateCountOf(parent) - 1) & 255] +
                                             highBits + 2 * highSymbolFlag[symbol] + (runCount < 0 ? 32 : 0)];
  uint32_t b = prob;
  coder.beginBinary();
  if (coder.selectsBinary(b, symbol)) {
    heap.prefetch(childOf(state));
    found = state;
    if (freq < 128) setFreq(state, freq + 1);
    coder.intervalLow = 0;
    coder.intervalHigh = b;
    prob = static_cast<uint16_t>(b - ((b + 32) >> 7) + 128);
    lastHit = 1;
    runCount = static_cast<int32_t>(static_cast<uint32_t>(runCount) + 1);
  } else {
    coder.intervalLow = b;
    coder.intervalHigh = 0x4000;
    b = static_cast<uint16_t>(b - ((b + 32) >> 7));
    prob = static_cast<uint16_t>(b);
    static const uint8_t EscapeInitTable[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
    escInit = EscapeInitTable[(b >> 10) & 15];
    maskedCount = 1;
    symbolMask[symbol] = maskTag;
    lastHit = 0;
    found = 0;
  }
  return true;
}

// Coding in a shorter context after an escape: the symbols already excluded are skipped and the
// escape frequency comes from secondary estimation.
template <class Coder>
bool PpmModel::codeAfterEscape(Coder& coder) QIZ_PPM_RESTRICT {
  uint32_t ctx = curContext;
  uint32_t count = stateCountOf(ctx);
  if (count <= maskedCount) return false;
  uint32_t unmasked = count - maskedCount;
  uint32_t states = statesOf(ctx);
  if (count == 1 || !isLiveStates(states, count)) return false;
  SeeContext* see;
  uint32_t scale;
  if (count == 256) {
    see = &seeDummy;
    scale = 1;
  } else {
    uint32_t parent = parentOf(ctx);
    if (!isLiveContext(parent)) return false;
    int32_t wider = static_cast<int32_t>(stateCountOf(parent)) - static_cast<int32_t>(count);
    see = &seeTable[countClass[unmasked - 1]][(static_cast<int32_t>(unmasked) < wider) +
                                               2 * (freqSumOf(ctx) < 11 * count) +
                                               4 * (maskedCount > unmasked) + highBits];
    scale = see->mean();
  }
  // The walk reads the state array directly: it is the inner loop of every escape.
  uint32_t sum = 0;
  uint32_t taken = 0;
  const uint8_t* const base = heap.heapBase;
  const uint8_t tag = maskTag;
  // Branch-free: whether a state is masked follows no pattern the processor could predict. Each
  // state is written to the next free slot and kept by advancing `taken`; the slot stays inside
  // `collected` since taken < unmasked <= 255 while the walk goes on.
  for (uint32_t s = states, end = states + 6 * count; s != end; s += 6) {
    const uint8_t* state = base + s;
    const uint32_t keep = symbolMask[state[0]] != tag;
    collected[taken] = s;
    sum += state[1] & (0u - keep);
    taken += keep;
    if (taken == unmasked) break;
  }
  if (taken < unmasked) return false;
  scale += sum;
  if (!coder.beginCount(scale)) return false;
  uint32_t high = 0;
  for (uint32_t i = 0; i < taken; ++i) {
    uint32_t state = collected[i];
    uint32_t freq = freqOf(state);
    high += freq;
    if (coder.selects(high, symbolOf(state))) {
      coder.intervalLow = high - freq;
      coder.intervalHigh = high;
      see->update();
      found = state;
      freq += 4;
      setFreq(state, freq);
      setFreqSum(ctx, freqSumOf(ctx) + 4);
      if (freq > 124) halveCounts();
      ++maskTag;
      runCount = runInit;
      return true;
    }
  }
  coder.intervalLow = sum;
  coder.intervalHigh = scale;
  for (uint32_t i = 0; i < taken; ++i) symbolMask[symbolOf(collected[i])] = maskTag;
  see->total = static_cast<uint16_t>(see->total + scale);
  maskedCount = count;
  return true;
}

}  // namespace qiz
