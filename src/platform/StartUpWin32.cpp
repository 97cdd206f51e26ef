// Start-up on Windows: a process started without a console or standard handles
// gets no handle in their place from the files it opens, and a broken pipe
// raises no signal, so there is nothing to mend.
#include "platform/StartUp.hpp"

namespace Platform {

bool SecureStandardStreams() { return true; }

// A write to a pipe without a reader fails with an error here; there is no signal.
void IgnoreBrokenPipes() {}

} // namespace Platform
