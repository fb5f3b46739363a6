#include "pack/ppm_encoder.h"

namespace qiz {

int PpmNearestOrder(int order) {
  if (order < PpmMinOrder) return PpmMinOrder;
  if (order <= 16) return order;
  if (order >= PpmMaxOrder) return PpmMaxOrder;
  return 16 + ((order - 16) / 3) * 3;
}

bool PpmEncoder::startBlock(std::vector<uint8_t>& sink, bool reset, int order, uint32_t heapMb, int escape) {
  if (open) closeBlock();
  out = &sink;
  uint8_t flags = 0x80;
  if (reset) {
    order = PpmNearestOrder(order);
    if (heapMb < 1) heapMb = 1;
    if (heapMb > 256) heapMb = 256;
    flags |= 0x20;
    flags |= static_cast<uint8_t>(order <= 16 ? order - 1 : 16 + (order - 16) / 3 - 1);
    if (!model.openModel(order, heapMb << 20)) return false;
  } else if (!model.hasModel()) {
    return false;
  }
  if (escape >= 0) flags |= 0x40;
  sink.push_back(flags);
  if (reset) sink.push_back(static_cast<uint8_t>(heapMb - 1));
  if (escape >= 0) {
    escapeSymbol = escape & 0xFF;
    sink.push_back(static_cast<uint8_t>(escapeSymbol));
  }
  coder.start(out);
  open = true;
  return true;
}

void PpmEncoder::putSymbol(uint8_t symbol) {
  coder.target = symbol;
  model.codeSymbol(coder);
}

void PpmEncoder::putByte(uint8_t c) {
  putSymbol(c);
  if (c == escapeSymbol) putSymbol(1);
}

void PpmEncoder::putRun(uint32_t length) {
  putSymbol(static_cast<uint8_t>(escapeSymbol));
  putSymbol(5);
  putSymbol(static_cast<uint8_t>(length - 4));
}

void PpmEncoder::putMatch(uint32_t distance, uint32_t length) {
  uint32_t d = distance - 2;
  putSymbol(static_cast<uint8_t>(escapeSymbol));
  putSymbol(4);
  putSymbol(static_cast<uint8_t>(d >> 16));
  putSymbol(static_cast<uint8_t>(d >> 8));
  putSymbol(static_cast<uint8_t>(d));
  putSymbol(static_cast<uint8_t>(length - 32));
}

void PpmEncoder::endEntry() {
  putSymbol(static_cast<uint8_t>(escapeSymbol));
  putSymbol(2);
  closeBlock();
}

void PpmEncoder::switchToLz() {
  putSymbol(static_cast<uint8_t>(escapeSymbol));
  putSymbol(0);
  closeBlock();
}

void PpmEncoder::closeBlock() {
  if (!open) return;
  coder.flush();
  open = false;
}

}  // namespace qiz
