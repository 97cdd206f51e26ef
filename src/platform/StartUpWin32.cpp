// Start-up on Windows: a process started without a console or standard handles
// gets no handle in their place from the files it opens, so there is nothing to
// mend.
#include "platform/StartUp.hpp"

namespace Platform {

bool SecureStandardStreams() { return true; }

} // namespace Platform
