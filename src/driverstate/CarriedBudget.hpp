// The bound on the bytes that carrying the drivers' state writes again before
// placed pages and sheets (colour, links, backgrounds, page code, paper) and
// the document's own specials written at the end: at most Factor times the
// input's size plus Allowance. Definitions and forms are not counted: what
// they add grows with the input and the output alike. Pages placed in file order
// pay for what they carry with the pages passed over and the placed pages
// themselves; out of file order the bytes are counted before the preamble, and
// a job that would pass the bound is refused before anything is written.
#pragma once

#include <cstdint>

class CarriedBudget {
public:
  static constexpr std::int64_t Factor = 4;
  static constexpr std::int64_t Allowance = 65536;

  void Start(std::int64_t InputSize) { Limit = Factor * InputSize + Allowance; }
  void Charge(std::int64_t Bytes) { Carried += Bytes; }
  [[nodiscard]] bool PastLimit() const { return Carried > Limit; }
  [[nodiscard]] std::int64_t Counted() const { return Carried; }

private:
  std::int64_t Carried = 0;
  std::int64_t Limit = Allowance;
};
