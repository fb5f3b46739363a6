/*
 * Decodes blocks with an adaptive PPM model whose contexts and 6-byte states live in a PpmHeap.
 * startBlock reads a block's header and either continues the previous model or opens a heap and
 * builds a fresh one of the given order; decodeSymbol then hands the range decoder to codeSymbol
 * for each symbol. After a symbol, updateAfterSymbol credits it in the parent, adds it to every
 * context from topContext up to curContext, and moves to the next context, calling buildSuccessors
 * when a successor is still a text offset. Whenever an allocation or the text area runs out,
 * restart rebuilds the model with the same order and heap.
 */
#include "unpack/ppm_model.h"

namespace qiz {

namespace {
constexpr uint16_t BinEscapeInit[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint32_t MaxFreq = 124;
}  // namespace

bool PpmModel::startBlock(PpmByteSource& source, int32_t& escape) {
  // Bit 0x20 asks for a fresh model and is followed by a heap size byte; without it the block
  // continues the previous model, whose heap must still be open. Bit 0x40 brings a new escape
  // byte.
  uint32_t flags = source.getChar();
  bool reset = (flags & 0x20) != 0;
  uint32_t heapMb = 0;
  if (reset) {
    heapMb = source.getChar();
  } else if (!heap.isOpen()) {
    return false;
  }
  if (flags & 0x40) escape = source.getChar();
  decoder.start(&source);
  if (reset) {
    int order = static_cast<int>(flags & 0x1F) + 1;
    // Orders above 16 advance in steps of three: low bits 20 give 21, then 16 + 5 * 3 = 31.
    if (order > 16) order = 16 + (order - 16) * 3;
    // Order 1 (low bits 0) drops the model and its heap, and the block is refused.
    if (order == 1) {
      freeModel();
      return false;
    }
    // The size byte counts megabytes minus one: 0 asks for 1 MB, 255 for 256 MB.
    if (!openModel(order, (heapMb + 1) << 20)) return false;
  }
  return curContext != 0;
}

int PpmModel::decodeSymbol() { return codeSymbol(decoder); }

bool PpmModel::openModel(int order, uint32_t heapBytes) {
  if (order < PpmMinOrder || order > PpmMaxOrder) return false;
  // A failed open also closes the heap, so a later block without the reset bit is refused at the
  // isOpen check.
  heapUnavailable = !heap.open(heapBytes);
  if (heapUnavailable) {
    curContext = topContext = found = 0;
    return false;
  }
  restartCount = 0;
  initModel(order);
  return true;
}

void PpmModel::freeModel() {
  heap.close();
  curContext = topContext = found = 0;
}

void PpmModel::initModel(int order) {
  maskTag = 1;
  orderLimit = static_cast<uint32_t>(order);
  resetModel();
  binCountClass[0] = 0;
  binCountClass[1] = 2;
  for (int i = 2; i < 11; ++i) binCountClass[i] = 4;
  for (int i = 11; i < 256; ++i) binCountClass[i] = 6;
  for (int i = 0; i < 3; ++i) countClass[i] = static_cast<uint8_t>(i);
  // countClass rises in runs one longer each time: 3 once, 4 twice, 5 three times, and so on.
  for (int i = 3, m = 3, step = 1, left = 1; i < 256; ++i) {
    countClass[i] = static_cast<uint8_t>(m);
    if (--left == 0) {
      ++m;
      left = ++step;
    }
  }
  for (int i = 0; i < 256; ++i) highSymbolFlag[i] = i < 0x40 ? 0 : 8;
  seeDummy.shift = 7;
}

void PpmModel::resetModel() {
  std::memset(symbolMask, 0, sizeof symbolMask);
  heap.layout();
  // Minus the order capped at 12, minus one: order 6 gives -7, order 20 gives -13.
  runInit = -static_cast<int32_t>(orderLimit < 12 ? orderLimit : 12) - 1;
  uint32_t root = heap.allocContext();
  setParent(root, 0);
  curContext = topContext = root;
  orderDrop = orderLimit;
  setStateCount(root, 256);
  setFreqSum(root, 257);
  // 256 states of 6 bytes fill exactly 128 units of 12 bytes, the largest size class; each starts
  // at frequency 1, so the sum 257 is one above their total.
  uint32_t states = heap.allocUnits(128);
  setStates(root, states);
  found = states;
  for (uint32_t i = 0; i < 256; ++i) setState(states + 6 * i, static_cast<uint8_t>(i), 1, 0);
  runCount = runInit;
  lastHit = 0;
  for (int i = 0; i < 128; ++i)
    for (int k = 0; k < 8; ++k)
      for (int m = 0; m < 64; m += 8) binProb[i][k + m] = static_cast<uint16_t>(0x4000 - BinEscapeInit[k] / (i + 2));
  for (int i = 0; i < 25; ++i)
    for (int k = 0; k < 16; ++k) seeTable[i][k] = SeeContext{static_cast<uint16_t>((5 * i + 10) << 3), 3, 4};
}

// The heap ran out: start over with the same order and heap.
void PpmModel::restart() {
  resetModel();
  maskTag = 0;
  ++restartCount;
}

uint32_t PpmModel::findState(uint32_t ctx, uint8_t symbol) const {
  uint32_t state = statesOf(ctx);
  // Linear scan over the state array; 0 means absent, since offset 0 never names an object.
  for (uint32_t i = stateCountOf(ctx); i != 0; --i, state += 6)
    if (symbolOf(state) == symbol) return state;
  return 0;
}

void PpmModel::halveCounts() QIZ_PPM_RESTRICT {
  uint32_t ctx = curContext;
  uint32_t oldCount = stateCountOf(ctx);
  uint32_t states = statesOf(ctx);
  // Bubbles the found state to the front and raises it by 4; esc starts as the context's sum less
  // that first frequency.
  for (uint32_t s = found; s != states; s -= 6) swapStates(s, s - 6);
  setFreq(states, freqOf(states) + 4);
  uint32_t sum = freqSumOf(ctx) + 4;
  int32_t esc = static_cast<int32_t>(sum - freqOf(states));
  // Below the top order counts halve rounding up, so 1 stays 1; at the top order (orderDrop 0)
  // they round down and a count of 1 falls to 0.
  uint32_t adder = orderDrop != 0;
  uint32_t freq = (freqOf(states) + adder) >> 1;
  setFreq(states, freq);
  sum = freq;
  uint32_t s = states;
  for (uint32_t i = oldCount - 1; i != 0; --i) {
    s += 6;
    esc -= static_cast<int32_t>(freqOf(s));
    freq = (freqOf(s) + adder) >> 1;
    setFreq(s, freq);
    sum += freq;
    // Insertion step that keeps the array in descending frequency order.
    if (freq > freqOf(s - 6)) {
      uint8_t moving[6];
      std::memcpy(moving, heap.at(s), 6);
      uint32_t to = s;
      do {
        copyState(to, to - 6);
        to -= 6;
      } while (to != states && freq > freqOf(to - 6));
      std::memcpy(heap.at(to), moving, 6);
    }
  }
  uint32_t count = oldCount;
  // After the sort zero counts sit at the end; they are dropped and each adds one back to esc.
  if (freqOf(s) == 0) {
    uint32_t zeros = 0;
    do {
      ++zeros;
      s -= 6;
    } while (freqOf(s) == 0);
    esc += static_cast<int32_t>(zeros);
    count -= zeros;
    setStateCount(ctx, count);
    // A lone survivor moves to the context's inline single slot, its count halved (rounding up) at
    // least once and again for each halving of esc until esc is at most 1.
    if (count == 1) {
      uint8_t only[6];
      std::memcpy(only, heap.at(states), 6);
      do {
        only[1] = static_cast<uint8_t>(only[1] - (only[1] >> 1));
        esc >>= 1;
      } while (esc > 1);
      heap.freeUnits(states, (oldCount + 1) >> 1);
      std::memcpy(heap.at(SingleOf(ctx)), only, 6);
      found = SingleOf(ctx);
      return;
    }
  }
  // The escape share enters the new sum halved, rounding up.
  sum += static_cast<uint32_t>(esc - (esc >> 1));
  setFreqSum(ctx, sum);
  // Two states share a unit: 5 states take 3 units, 3 take 2, so the array is shrunk only when the
  // unit count changes.
  uint32_t oldUnits = (oldCount + 1) >> 1, newUnits = (count + 1) >> 1;
  if (oldUnits != newUnits) setStates(ctx, heap.shrinkUnits(states, oldUnits, newUnits));
  found = statesOf(ctx);
}

void PpmModel::updateAfterSymbol() QIZ_PPM_RESTRICT {
  const uint8_t fsSymbol = symbolOf(found);
  const uint32_t fsFreq = freqOf(found);
  uint32_t fsChild = childOf(found);
  heap.prefetch(fsChild);  // the next context when it exists already
  uint32_t p = 0;
  uint32_t pc = parentOf(curContext);
  // A symbol still under a quarter of MaxFreq is also credited in the parent, moved one place
  // forward when it matches or passes its predecessor.
  if (fsFreq < MaxFreq / 4 && pc != 0) {
    if (stateCountOf(pc) != 1) {
      p = statesOf(pc);
      if (symbolOf(p) != fsSymbol) {
        p = findState(pc, fsSymbol);
        if (p != 0 && freqOf(p) >= freqOf(p - 6)) {
          swapStates(p, p - 6);
          p -= 6;
        }
      }
      if (p != 0 && freqOf(p) < MaxFreq - 9) {
        setFreq(p, freqOf(p) + 2);
        setFreqSum(pc, freqSumOf(pc) + 2);
      }
    } else {
      p = SingleOf(pc);
      if (freqOf(p) < 32) setFreq(p, freqOf(p) + 1);
    }
  }
  // At the top order the found state's successor chain is built now, found itself skipped since
  // the result is stored in it here.
  if (orderDrop == 0) {
    uint32_t successor = buildSuccessors(true, p);
    setChild(found, successor);
    curContext = topContext = successor;
    if (successor == 0) restart();
    return;
  }
  // Below the top order the symbol is appended to the text area, and the offset just past it
  // serves as a provisional successor.
  heap.heapBase[heap.textTop++] = fsSymbol;
  uint32_t successor = heap.textTop;
  if (heap.textTop >= heap.textLimit) {
    restart();
    return;
  }
  if (fsChild != 0) {
    // A child at or below textTop is still a text offset, not a built context.
    if (fsChild <= heap.textTop) {
      fsChild = buildSuccessors(false, p);
      if (fsChild == 0) {
        restart();
        return;
      }
    }
    if (--orderDrop == 0) {
      successor = fsChild;
      // The byte just written is taken back unless curContext is already the longest context.
      if (topContext != curContext) --heap.textTop;
    }
  } else {
    setChild(found, successor);
    fsChild = curContext;
  }
  const uint32_t ns = stateCountOf(curContext);
  // s0 is the current context's sum above one per state, less the found symbol's own excess.
  const uint32_t s0 = freqSumOf(curContext) - ns - (fsFreq - 1);
  for (pc = topContext; pc != curContext; pc = parentOf(pc)) {
    uint32_t k = stateCountOf(pc);
    if (k != 1) {
      // An even count means the last unit is full, so the array grows first; k >> 1 is its current
      // unit count.
      if ((k & 1) == 0) {
        uint32_t grown = heap.expandUnits(statesOf(pc), k >> 1);
        if (grown == 0) {
          restart();
          return;
        }
        setStates(pc, grown);
      }
      uint32_t sum = freqSumOf(pc);
      sum += (2 * k < ns) + 2 * ((4 * k <= ns) & (sum <= 8 * k));
      setFreqSum(pc, sum);
    } else {
      uint32_t states = heap.allocUnits(1);
      if (states == 0) {
        restart();
        return;
      }
      copyState(states, SingleOf(pc));
      setStates(pc, states);
      uint32_t freq = freqOf(states);
      freq = freq < MaxFreq / 4 - 1 ? freq * 2 : MaxFreq - 4;
      setFreq(states, freq);
      setFreqSum(pc, freq + escInit + (ns > 3));
    }
    uint32_t sum = freqSumOf(pc);
    uint32_t cf = 2 * fsFreq * (sum + 6);
    uint32_t sf = s0 + sum;
    uint32_t freq;
    // The new count follows cf against sf: at most sf gives 1, below 4 * sf 2, below 6 * sf 3,
    // each adding 3 to the sum; above that 4 to 7, each adding itself.
    if (cf < 6 * sf) {
      freq = 1 + (cf > sf) + (cf >= 4 * sf);
      sum += 3;
    } else {
      freq = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      sum += freq;
    }
    setFreqSum(pc, sum);
    // The first free slot after the k existing states.
    setState(statesOf(pc) + 6 * k, fsSymbol, freq, successor);
    setStateCount(pc, k + 1);
  }
  topContext = curContext = fsChild;
}

// Creates the contexts that the last symbol opens, from the deepest existing one upwards, and
// returns the new longest context, or 0 when the heap is exhausted.
uint32_t PpmModel::buildSuccessors(bool skip, uint32_t p1) QIZ_PPM_RESTRICT {
  uint32_t pc = curContext;
  const uint32_t up = childOf(found);
  const uint8_t symbol = symbolOf(found);
  uint32_t list[PpmMaxOrder];
  uint32_t listed = 0;
  // list gathers, deepest first, the states whose child is still the text offset up.
  if (!skip) list[listed++] = found;
  if (parentOf(pc) != 0) {
    uint32_t p = p1;
    do {
      pc = parentOf(pc);
      if (p == 0) {
        p = stateCountOf(pc) != 1 ? findState(pc, symbol) : SingleOf(pc);
        if (p == 0) return 0;
      }
      // A state whose child differs from up already leads to a built context, which becomes the
      // parent of the new chain.
      if (childOf(p) != up) {
        pc = childOf(p);
        break;
      }
      if (listed == PpmMaxOrder) return 0;
      list[listed++] = p;
      p = 0;
    } while (parentOf(pc) != 0);
  }
  if (listed == 0) return pc;

  // The byte at up is the symbol that followed in the text, and up + 1 its own provisional
  // successor.
  const uint8_t upSymbol = heap.heapBase[up];
  const uint32_t upChild = up + 1;
  uint32_t upFreq;
  if (stateCountOf(pc) != 1) {
    // A pc at or below textTop is a text offset, not a context.
    if (pc <= heap.textTop) return 0;
    uint32_t p = findState(pc, upSymbol);
    if (p == 0) return 0;
    uint32_t cf = freqOf(p) - 1;
    uint32_t s0 = freqSumOf(pc) - stateCountOf(pc) - cf;
    // Initial count from pc's share of upSymbol: cf = 4, s0 = 4 gives 1 + 19 / 8 = 3; cf = 1, s0 =
    // 10 gives 1.
    if (2 * cf <= s0)
      upFreq = 1 + (5 * cf > s0);
    else  // here s0 < 2 * cf; a model never has s0 = 0 there, the guard only keeps a division safe
      upFreq = 1 + (2 * cf + 3 * s0 - 1) / (2 * (s0 != 0 ? s0 : 1));
  } else {
    upFreq = freqOf(SingleOf(pc));
  }
  // Contexts are made from the end of list, so each one parents the next and the last one made
  // hangs off list[0].
  do {
    uint32_t ctx = heap.allocContext();
    if (ctx == 0) return 0;
    setStateCount(ctx, 1);
    setState(SingleOf(ctx), upSymbol, upFreq, upChild);
    setParent(ctx, pc);
    setChild(list[--listed], ctx);
    pc = ctx;
  } while (listed != 0);
  return pc;
}

}  // namespace qiz
