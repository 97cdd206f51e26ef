// Where the driver state writes what it carries into the output: the page
// copier implements it, since the DVI of a form written again needs the
// copier's fonts. The state itself knows nothing of the output file.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/Dvi.hpp"

class StateOutput {
public:
  virtual void PutBytes(const std::uint8_t* From, std::int64_t n) = 0;
  virtual void CopyInputBytes(InputPos p, std::int64_t Count) = 0;
  // The commands from Begin up to End, whole commands of one page, copied as
  // they stand: nothing in them is followed or left out; each font is defined
  // before its first use and selected in its shortest form.
  virtual void CopyCommandsAsTheyStand(InputPos Begin, InputPos End) = 0;
  // The shortest selection of font k, its definition first where the output
  // has none yet.
  virtual void SelectFont(std::int64_t k) = 0;

  void PutByte(std::uint8_t b) { PutBytes(&b, 1); }
  void PutQuad(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    const std::uint8_t Bytes[4] = {static_cast<std::uint8_t>(u >> 24),
                                   static_cast<std::uint8_t>(u >> 16),
                                   static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
    PutBytes(Bytes, 4);
  }
  // The opcode and length of a special of Length bytes of text: an xxx1, or
  // an xxx4 when it is longer than 255 bytes.
  void WriteSpecialStart(std::int64_t Length) {
    if (Length <= 255) {
      PutByte(Dvi::xxx1);
      PutByte(static_cast<std::uint8_t>(Length));
    } else {
      PutByte(Dvi::xxx4);
      PutQuad(static_cast<std::int32_t>(Length));
    }
  }
  // An xxx1 with the text.
  void WriteSpecialText(std::string_view Text) {
    PutByte(Dvi::xxx1);
    PutByte(static_cast<std::uint8_t>(Text.size()));
    PutBytes(reinterpret_cast<const std::uint8_t*>(Text.data()),
             static_cast<std::int64_t>(Text.size()));
  }
  // A move right (Op right4) or down (down4) by Amount taken to 32 bits, as
  // the drivers hold positions; nothing for no movement.
  void WriteMove(std::uint8_t Op, std::int64_t Amount) {
    const auto Part = static_cast<std::int32_t>(static_cast<std::uint32_t>(Amount));
    if (Part != 0) {
      PutByte(Op);
      PutQuad(Part);
    }
  }

protected:
  ~StateOutput() = default;
};

// An output that counts what is written to it and writes nothing: what
// carrying state will write is counted before the preamble by running the
// same writing code into it, never by a second copy of the rule. It counts
// what goes out byte for byte; the writing counted through it copies no
// commands of a page and selects no font, whose bytes depend on the fonts the
// output has defined when it is written.
class ByteCounter final : public StateOutput {
public:
  void PutBytes(const std::uint8_t*, std::int64_t n) override { Count += n; }
  void CopyInputBytes(InputPos, std::int64_t n) override { Count += n; }
  void CopyCommandsAsTheyStand(InputPos Begin, InputPos End) override { Count += End - Begin; }
  void SelectFont(std::int64_t) override { Count += 5; }
  [[nodiscard]] std::int64_t Counted() const { return Count; }

private:
  std::int64_t Count = 0;
};
