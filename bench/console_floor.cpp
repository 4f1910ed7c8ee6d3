// The floor of a batch run of the console: the same system calls, in the
// same order and of the same sizes, with no work between them. Standard input
// is read in 256-byte reads and standard output gets the banner's three
// writes, then per position the two prompts and the result line.
//
// The order comes from a schedule file (argument 1), made by the benchmark
// script from the positions and the console's own output, of one record of
// two bytes per right-ascension prompt:
//   byte 0: size of the result line ("Fichier : ", path, CR LF), 0 for the
//           last prompt, answered by the sentinel;
//   byte 1: reads made while reading the right ascension (low four bits)
//           and while reading the declination (high four bits).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

namespace {

constexpr std::size_t BUFFER = 256;
constexpr std::size_t MAX_SCHEDULE = std::size_t{1} << 22;

unsigned char schedule[MAX_SCHEDULE];
char input[BUFFER];
char output[BUFFER];

void write_out(std::size_t size) {
  if (::write(STDOUT_FILENO, output, size) != static_cast<ssize_t>(size)) std::_Exit(1);
}

void read_in(unsigned count) {
  for (; count > 0; --count)
    if (::read(STDIN_FILENO, input, BUFFER) < 0) std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) return 2;
  const ssize_t n = ::read(fd, schedule, sizeof schedule);
  ::close(fd);
  if (n <= 0 || n % 2 != 0) return 2;

  // Banner: two lines and an empty line.
  write_out(31);
  write_out(26);
  write_out(2);
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); i += 2) {
    const unsigned result = schedule[i];
    const unsigned reads = schedule[i + 1];
    write_out(15);  // "R.A. (degre) : "
    read_in(reads & 0xFu);
    if (result == 0) break;
    write_out(15);  // "Dec. (degre) : "
    read_in(reads >> 4);
    write_out(result);
  }
  return 0;
}
