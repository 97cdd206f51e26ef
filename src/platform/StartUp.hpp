// What the program settles with the operating system before it opens any file.
#pragma once

namespace Platform {

// Opens each of the standard input, output and error that the program was
// started without on the null device, so that no file the program opens takes
// their place and console text can never land in it. False when the null
// device cannot be opened; the run must not go on then.
[[nodiscard]] bool SecureStandardStreams();

// Makes a write to a pipe that nobody reads any more (standard output piped
// into a reader that ended early) fail with an error that the program reports,
// instead of ending the process at once without a word and with its output
// file unfinished.
void IgnoreBrokenPipes();

} // namespace Platform
