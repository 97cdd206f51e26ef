// What the program settles with the operating system before it opens any file.
#pragma once

namespace Platform {

// Opens each of the standard input, output and error that the program was
// started without on the null device, so that no file the program opens takes
// their place and console text can never land in it. False when the null
// device cannot be opened; the run must not go on then.
[[nodiscard]] bool SecureStandardStreams();

} // namespace Platform
