// Reading a catalogue's bytes: a file, a gzip file (streamed through zlib),
// or standard input ("-").
#ifndef ENGINE_INPUT_H
#define ENGINE_INPUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct InputStream;

// Opens NAME to read its content: "-" is standard input, a name ending in
// .gz is decompressed as it is read (several gzip members one after the
// other make one stream), anything else is read as it is. Throws an io
// Error naming NAME when it cannot be opened.
std::unique_ptr<InputStream, void (*)(InputStream*)> open_input(const std::string& name);

// Reads content into TO, up to its size. Returns the count of bytes read,
// 0 only at the end of the content (or for an empty TO). Throws an io Error
// (or a data Error for a damaged gzip stream) naming the input.
std::size_t read_input(InputStream& in, std::span<char> to);

// Bytes read so far from the file itself (the compressed bytes for .gz),
// and their checksum (see checksum.h), for an input read to its end.
std::uint64_t input_raw_size(const InputStream& in);
std::string input_raw_checksum(const InputStream& in);

// Reads the whole of the file PATH into OUT, which keeps its capacity from
// one file to the next; no checksum is kept. False (OUT empty) when there
// is no such file; throws an io Error naming PATH when it cannot be opened
// or read.
bool read_whole_file(const std::string& path, std::string& out);

// The same for a file that must be a regular file (a store's): one that is
// not (a FIFO, a device, a socket) is not read, never waited on, and sets
// NOT_REGULAR (false returned, OUT empty).
bool read_whole_regular_file(const std::string& path, std::string& out, bool& not_regular);

// Reads the file at PATH through, in order, in pieces of at most PIECE
// bytes: PIECES(data, size) for each. Throws an io Error naming PATH when
// it cannot be opened or read.
void read_file_in_pieces(const std::string& path, std::size_t piece,
                         const std::function<void(const char* data, std::size_t size)>& pieces);

// Refuses (a usage Error naming both) two inputs that are one file, under
// one name or two (./cat.csv and cat.csv, a link): its rows would be stored
// twice.
void check_distinct_inputs(const std::vector<std::string>& inputs);

// True for a name that open_input decompresses.
bool is_gzip_name(const std::string& name);

}  // namespace engine

#endif
