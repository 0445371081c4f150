#pragma once
// The tool's terminal: whether there is one, and a prompt that does not echo.

#include <string>
#include <string_view>
#include <vector>

namespace zav::platform {

bool StdinIsTerminal();
bool StderrIsTerminal();

// Writes the prompt to standard error, reads one line from the terminal with
// echo off and restores the terminal (also when interrupted, and while the
// program is stopped: continued, it shows the prompt again and a new line
// starts). The line comes back in UTF-8 without its line end; false at end of
// input or when the terminal has gone.
bool ReadSecretLine(std::string_view prompt, std::string& line);

// Raw bytes of standard input up to its first line end (included), its end
// or `limit` bytes, whichever comes first; nothing after the line end is
// waited for.
std::string ReadStdinLine(std::size_t limit);

// The program's arguments after its name: UTF-8 on Windows (whatever the
// console's code page), the system's bytes elsewhere.
std::vector<std::string> Arguments(int argc, char** argv);

// Writes UTF-8 text to standard error / standard output; the output's write
// tells whether all of it went (not to a full disk, say). Elsewhere the bytes
// go as they stand. On Windows a console is given the text itself; a pipe or
// a file gets it as the program reading it expects: in the console's output
// code page where there is a console, else in the ANSI code page, as the
// system converts it, with CR LF line ends.
void WriteError(std::string_view text);
bool WriteOutput(std::string_view text);

// Whether a character written to standard error reaches its reader as itself:
// on Windows through a pipe or into a file, only where that code page has a
// code of its own for it (no look-alike, no "?"); always elsewhere.
bool ErrorCanShow(char32_t character);

}  // namespace zav::platform
