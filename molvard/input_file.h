// Files named on the command line, opened for reading. Every way a FILE can
// fail to open (missing, a directory, not readable) is the same usage error,
// exit status 2, with a message that names it and says why.
#ifndef MOLVARD_INPUT_FILE_H
#define MOLVARD_INPUT_FILE_H

#include <cstdio>
#include <string>

namespace molvard {

// Opens NAME for reading in binary. Throws UsageError ("cannot read 'NAME':
// no such file", "...: it is a directory", "...: Permission denied").
std::FILE* open_input(const std::string& name);

// The whole content of NAME ("-": standard input); the same errors, and one
// for a failed read.
std::string read_whole_file(const std::string& name);

}  // namespace molvard

#endif
