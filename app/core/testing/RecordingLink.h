// A block link that records what the area driver asks of it and answers from a memory of
// its own: for tests of the area walks and steps without any adapter.
//
//   RecordingLink link(engine, LinkKind::Usb);
//   link.Memory.assign(0x10000, 0xFF);      // what block reads return
//   ProgramArea(link, 'M');
//   link.Writes[0].Address, link.Writes[0].Data, link.Writes[0].Trailing ...
#pragma once

#include <string>
#include <vector>

#include "core/BlockLink.h"

namespace burnix::testing {

struct RecordedWrite {
  uint16_t Address;
  std::vector<uint8_t> Data;
  uint8_t Trailing;
};

struct RecordedRead {
  uint16_t Address;
  uint16_t Count;
};

class RecordingLink : public BlockLink {
 public:
  RecordingLink(Engine& engine, LinkKind kind) : BlockLink(engine), kind_(kind) {}

  LinkKind Kind() const override { return kind_; }
  void SelectArea(char area) override;
  bool WriteBlock(const uint8_t* data, uint16_t address, uint16_t length,
                  uint8_t trailing) override;
  bool ReadBlock(uint16_t address, uint16_t count) override;
  bool EraseArea(char area) override;
  void InfoBlock(bool on) override;
  void WriteMark(uint16_t address, const uint8_t* bytes, uint16_t count) override;
  IicResult Transaction(const IicScript& script) override;
  bool GaveUp() const override { return gaveUp_; }
  QStringList FailureLines() const override { return Failure; }

  // What was asked, in order: "select M", "erase O", "info on", "mark FF60+151" ...
  std::vector<std::string> Calls;
  std::vector<RecordedWrite> Writes;
  std::vector<RecordedRead> Reads;
  // What block reads return, by area address (0xFF past its end).
  std::vector<uint8_t> Memory;
  // Erases succeed unless set.
  bool EraseFails = false;
  // The link gives up after this many block writes (never when negative), with these lines.
  int GiveUpAfterWrites = -1;
  QStringList Failure{QStringLiteral("The link gave up.")};

 private:
  LinkKind kind_;
  bool gaveUp_ = false;
};

}  // namespace burnix::testing
