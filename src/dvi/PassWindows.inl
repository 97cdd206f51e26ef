// The window algorithm of the pass over unchanged commands, written once for
// every vector method. UnchangedPass.cpp includes it once for each method,
// inside the namespace and the region of processor features of that method's
// Kernel, so that the kernel's primitives are inlined into it.
//
// A Kernel gives:
//   Width: the bytes of a window; Reach(WithSpecials): the bytes from a
//     window's start that its commands may read, without or with the specials
//     passed in the window;
//   SpecialsInWindows: whether the table lets the windows pass specials;
//   Start(Offset): where the window's first command starts, held as the
//     kernel holds it;
//   Exits(Bytes, At, WithSpecials): for every byte of the window at
//     Bytes + At, where the commands from it lead: out of the window, or
//     onto a stop;
//   Follow(Exits, Start): where the window's first command leads;
//   IntoNext(Exit): whether that is into the next window, and Carry(Exit),
//     where the next window's first command then starts;
//   Offset(Exit): otherwise where it is from the window's start: a stop in
//     the window, or past the next window (after a long special);
//   Stepper(Exits): the exits at hand to step over the stops one at a time,
//     with ExitFrom(Offset): where the commands from Offset lead, a stop in
//     the window or Width and beyond;
//   StartOffset(Start): the offset that Start holds;
//   CarriedAfterStop: how far into the next window Start may hold the
//     command after the stops of a window (0: the next window starts there).

// The longest run from Bytes[0] of commands that go unchanged by Table, as far
// as the windows go; the caller passes the rest command by command. A
// function of its own for each kernel, as the compiler keeps the kernel's
// constants in registers best there.
template <typename Kernel>
[[gnu::noinline]] std::int64_t PassWindows(const std::uint8_t* Bytes, std::int64_t n,
                                           const PassTable& Table, const Kernel& K) {
  std::int64_t Base = 0;
  auto Start = K.Start(0);
  // First with the specials passed in the windows, then without, near the
  // end of the bytes.
  for (const bool WithSpecials : {K.SpecialsInWindows, false}) {
    const std::int64_t Last = n - K.Reach(WithSpecials); // the last start of a window
    while (Base <= Last) {
      const auto Exits = K.Exits(Bytes, Base, WithSpecials);
      const auto Exit = K.Follow(Exits, Start);
      if (K.IntoNext(Exit)) [[likely]] {
        Start = K.Carry(Exit);
        Base += Kernel::Width;
        continue;
      }
      std::int64_t Offset = K.Offset(Exit);
      if (Offset < Kernel::Width) {
        // A stop: after a command that goes unchanged all the same (a
        // special or an fnt1 that the table lets through), the window's
        // exits still tell where the commands after it lead.
        const auto Steps = K.Stepper(Exits);
        do {
          const std::int64_t Len = CommandLength(Bytes, Base + Offset, n, Table);
          if (Len == 0)
            return Base + Offset;
          Offset += Len;
          if (Offset < Kernel::Width)
            Offset = Steps.ExitFrom(Offset);
        } while (Offset < Kernel::Width);
      }
      // The next window starts where the kernel can carry the next command
      // into it, else at that command.
      if (Offset < Kernel::Width + Kernel::CarriedAfterStop) {
        Start = K.Start(Offset - Kernel::Width);
        Base += Kernel::Width;
      } else {
        Base += Offset;
        Start = K.Start(0);
      }
    }
  }
  return Base + K.StartOffset(Start);
}
