// The parallel-port adapter: the engine drives the IIC bus itself, transaction by
// transaction, with the bus routines it is handed (the port library's IIC_ exports in the
// program).
#pragma once

#include "IspLink.h"

namespace burnix {

class LptLink final : public IspLink {
 public:
  explicit LptLink(Engine& engine, const IicBusRoutines& bus = PortLibrary::Bus());

  LinkKind Kind() const override { return LinkKind::ParallelPort; }

  void SendWrite(const uint8_t* bytes, size_t count, bool readAnswer) override;
  void SendWriteRead(const uint8_t* bytes, size_t count, uint8_t k, uint8_t replyCount) override;
  uint8_t CheckAdapter() override;
  bool ProbeTarget() override;
  ProbeAnswer ReadProbe(uint8_t addressByte) override;
  // Whether SDA reads high while the master releases it: after a stop, eight bytes' worth
  // of clocks with SDA released (no start, so no device is addressed) must read a 1 at
  // least once. False when a device (or a short) holds the line low. SCL cannot be read
  // back through the port: a clock held low shows only as no device acknowledging.
  bool DataLineReleasedHigh();
  bool SendBlock(uint16_t busAddress, const uint8_t* data, uint16_t length) override;
  bool FetchBlock(uint16_t busAddress, uint16_t count, uint8_t dummy) override;
  const IicBusRoutines* ParallelBus() const override { return &bus_; }

  void WriteMark(uint16_t address, const uint8_t* bytes, uint16_t count) override;
  IicResult Transaction(const IicScript& script) override;

 private:
  // Start; A, the bytes; stop. True when the address byte was acknowledged.
  bool WriteTransaction(const uint8_t* bytes, size_t count);
  // Start, the address byte, the data command, the bank byte when the type carries one,
  // and the bus address; true when the address byte was acknowledged.
  bool SendBlockHeader(uint16_t busAddress);

  IicBusRoutines bus_;
};

}  // namespace burnix
